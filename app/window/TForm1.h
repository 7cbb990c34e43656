#pragma once

#include "dialogs/Dialogs.h"
#include "parameters/CertParameters.h"
#include "threads/OperationRunner.h"
#include "widgets/MemoLog.h"
#include "widgets/UpDown.h"

#include <QLocale>
#include <QWidget>

#include <array>
#include <exception>
#include <functional>
#include <memory>

class QGroupBox;
class QKeyEvent;
class QLabel;
class QLineEdit;
class QPlainTextEdit;
class QPushButton;

namespace sealbright {

// The main window: the key parameters, the distinguished name, the buttons of the three
// levels of the hierarchy and the tests, the log and the help text. Every control sits at a
// fixed place in 96-dpi logical pixels and carries its name as its objectName.
class TForm1 : public QWidget {
    Q_OBJECT

public:
    // Where the years label takes its decimal and group separators from; asked at start and
    // again whenever the system announces a change of regional settings.
    using LocaleSource = std::function<QLocale()>;

    explicit TForm1(LocaleSource localeSource = &QLocale::system, QWidget* parent = nullptr);
    ~TForm1() override;

    QSize sizeHint() const override; // the client area the controls are laid out for

    // What the main window's menu does through the form: press an arrow of the key-size stepper
    // (with the stepper's own limits), and make the certificate folder in a new working folder
    // as at start.
    void PressKeySizeArrow(UpDown::Button button);
    void EnterWorkingFolder();

    bool IsRunning() const { return runner_->IsRunning(); }
    // The fields' values, as the next operation gets them.
    CertParameters CurrentParameters() const { return Parameters(); }
    // The RSA key size, also while another key type is in force and the field shows its curve.
    QString KeySize() const;

    // The certificate options the operations use from now on. For a key type other than RSA the
    // key-size field shows the curve's name and its stepper is disabled; the RSA size comes back
    // with RSA.
    void SetCertificateOptions(const CertificateOptions& options);
    const CertificateOptions& Options() const { return options_; }
    // Cancels a running operation and returns once it has ended.
    void CancelAndWait();
    // Cancels a running operation, as its button's "Cancel" does; it then ends by itself.
    void CancelOperation();
    // True while an operation of the menu runs, which has no button to cancel it.
    bool RunningFromMenu() const { return IsRunning() && runningButton_ == nullptr; }
    // Starts an operation of the menu, which has no button of its own (the caller takes the
    // fields' values it needs from Parameters()): the operation buttons are disabled while it
    // runs. False, and nothing starts, while another operation runs.
    bool StartMenuOperation(OperationRunner::Operation operation);
    // The fields' texts, as an operation gets them.
    CertParameters Parameters() const;
    // Parameters() for an operation that signs with an authority made before it: it asks for
    // the issuer's password when the key password does not open the issuer's key.
    CertParameters SigningParameters() const;

signals:
    void OperationStarted();
    void OperationEnded(const sealbright::OperationOutcome& outcome);
    void KeySizeChanged(const QString& keySize);

protected:
    void changeEvent(QEvent* event) override;
    void closeEvent(QCloseEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void createPictures();
    void createLog();
    void createRootCAGroup();
    void createKeyParametersGroup();
    void createDistinguishedNameGroup();
    void createSubCAGroup();
    void createTestsGroup();
    void createUserCertGroup();
    void createHelpText();
    void createTabOrder();
    void createAccessibleTexts();
    void connectHandlers();

    void FormCreate();

    void GenerateCAClick();
    void bGenSubCAClick();
    void Button1Click();
    void generateKeyClick();
    void getVersionClick();
    void checkRootCAClick();
    void UpDown_KeySizeClick(UpDown::Button button);
    void UpDown_ValidityCAClick(UpDown::Button button);
    void eValidityCAChange();
    // True when the typed character is discarded.
    bool eValidityCAKeyPress(const QKeyEvent& key);

    // Runs a handler through the error box.
    template <typename... Arguments> auto Guarded(void (TForm1::*handler)(Arguments...)) {
        return [this, handler](Arguments... arguments) {
            RunHandler(this, [&] { (this->*handler)(arguments...); });
        };
    }

    // Starts an operation from `button`, which reads "Cancel" while it runs while the other
    // operation buttons are disabled; pressed again it cancels the operation.
    // Starts `operation` for `button` (null for the menu), or cancels the button's own running
    // operation; false when nothing started.
    bool StartOperation(QPushButton* button, OperationRunner::Operation operation);
    void OperationFinished(const OperationOutcome& outcome, std::exception_ptr error);

    LocaleSource localeSource_;
    QLocale numberLocale_;
    CertificateOptions options_;
    QString rsaKeySize_; // the RSA size while the field shows a curve

    QLabel* Image1 = nullptr;
    QLabel* Image3 = nullptr;
    QLabel* Image2 = nullptr;
    QPlainTextEdit* Memo1 = nullptr;
    QGroupBox* gbRootCA = nullptr;
    QLabel* Label1 = nullptr;
    QPushButton* GenerateCA = nullptr;
    QLineEdit* eCAName = nullptr;
    QGroupBox* gbKeyParameters = nullptr;
    QLabel* lKeySize = nullptr;
    QLabel* Label4 = nullptr;
    QLabel* lYears = nullptr;
    QLabel* Label3 = nullptr;
    UpDown* UpDown_KeySize = nullptr;
    QLineEdit* eKeySize = nullptr;
    QLineEdit* eKeyPasswd = nullptr;
    UpDown* UpDown_ValidityCA = nullptr;
    QLineEdit* eValidityCA = nullptr;
    QGroupBox* GroupBox1 = nullptr;
    QLabel* lCommonName = nullptr;
    QLabel* lCountry = nullptr;
    QLabel* lEmailAddress = nullptr;
    QLabel* lLocation = nullptr;
    QLabel* lOrganisation = nullptr;
    QLabel* lOrganisationalUnit = nullptr;
    QLabel* lState = nullptr;
    QLineEdit* eCommonName = nullptr;
    QLineEdit* eCountry = nullptr;
    QLineEdit* eEmailAddress = nullptr;
    QLineEdit* eLocation = nullptr;
    QLineEdit* eOrganisation = nullptr;
    QLineEdit* eOrganisationalUnit = nullptr;
    QLineEdit* eState = nullptr;
    QGroupBox* GroupBox2 = nullptr;
    QLabel* Label2 = nullptr;
    QPushButton* bGenSubCA = nullptr;
    QLineEdit* eSubCAName = nullptr;
    QGroupBox* gbTestAndVerify = nullptr;
    QLabel* FileName = nullptr;
    QLabel* Label6 = nullptr;
    QLabel* Label10 = nullptr;
    QPushButton* generateKey = nullptr;
    QLineEdit* eKeyName = nullptr;
    QPushButton* getVersion = nullptr;
    QPushButton* checkRootCA = nullptr;
    QGroupBox* GroupBox3 = nullptr;
    QLabel* Label5 = nullptr;
    QPushButton* Button1 = nullptr;
    QLineEdit* eUserName = nullptr;
    QPlainTextEdit* Memo2 = nullptr;

    std::array<QPushButton*, 6> operationButtons_{};
    QPushButton* runningButton_ = nullptr;
    QString runningCaption_;

    // Declared last: the runner's worker uses the log and the dialogs until it is destroyed.
    std::unique_ptr<MemoLog> memoLog_;
    std::unique_ptr<WindowDialogs> dialogs_;
    std::unique_ptr<OperationRunner> runner_;
};

} // namespace sealbright
