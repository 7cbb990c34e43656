// "Gen Root CA" and "Gen Sub CA" with the authorities' keys on a token (SoftHSM2 of the test's
// own), then "Publish CRL..." of the sub CA: the window asks for the token's PIN in a masked box,
// once, and a Cancel there changes nothing.

#include "SoftToken.h"
#include "WindowTestSupport.h"
#include "window/MainWindow.h"
#include "window/TForm1.h"

#include <QAction>
#include <QApplication>
#include <QComboBox>
#include <QDialog>
#include <QFile>
#include <QInputDialog>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QTest>
#include <QTimer>

#include <memory>
#include <optional>

using namespace sealbright;
using sealbright::test::Child;

namespace {

constexpr int kOperationTimeout = 120000;
constexpr const char* kPin = "pin-of-the-window";

} // namespace

class TokenWindowTest : public QObject {
    Q_OBJECT

private slots:
    void init();
    void cleanup();

    void rootOnTheTokenThenSubCA();

private:
    // Clicks the button with the PIN box answered so; the boxes' texts.
    QStringList Click(const char* button, std::optional<QString> pin);

    std::unique_ptr<test::SoftToken> token_;
    std::unique_ptr<test::WorkingFolder> folder_;
    std::unique_ptr<TForm1> form_;
};

void TokenWindowTest::init() {
    if (const std::string missing = test::MissingTokenTools(); !missing.empty()) {
        QSKIP(qPrintable(QString::fromStdString("Skipped: " + missing)));
    }
    token_ = std::make_unique<test::SoftToken>("rootca", kPin);
    folder_ = std::make_unique<test::WorkingFolder>();
    form_ = std::make_unique<TForm1>(&test::English);
    form_->show();
    QVERIFY(QTest::qWaitForWindowExposed(form_.get()));
    CertificateOptions options = form_->Options();
    options.Key = KeyType::EcdsaP256;
    options.Token = "rootca";
    // Named, so that no module of the machine's is loaded.
    options.Pkcs11Module = test::SoftToken::Module();
    form_->SetCertificateOptions(options);
}

void TokenWindowTest::cleanup() {
    form_.reset();
    folder_.reset();
    token_.reset();
}

QStringList TokenWindowTest::Click(const char* button, std::optional<QString> pin) {
    test::PasswordBoxWatcher boxes(std::move(pin));
    QTest::mouseClick(Child<QPushButton>(*form_, button), Qt::LeftButton);
    if (!QTest::qWaitFor([this] { return test::ButtonsAtRest(*form_); }, kOperationTimeout)) {
        return {QStringLiteral("the operation did not end")};
    }
    if (!boxes.masked) {
        return {QStringLiteral("a box was not masked")};
    }
    return boxes.texts;
}

void TokenWindowTest::rootOnTheTokenThenSubCA() {
    const QStringList asked{QStringLiteral("PIN of the token 'rootca':")};
    Child<QLineEdit>(*form_, "eCommonName")->setText(QStringLiteral("Lab Root"));
    QCOMPARE(Click("GenerateCA", QString::fromLatin1(kPin)), asked);
    QVERIFY(QFile::exists("Certs/CA.crt"));
    QVERIFY(QFile::exists("Certs/CA.keyref"));
    QVERIFY(!QFile::exists("Certs/CA.key"));

    // Cancelled at the PIN: nothing made.
    Child<QLineEdit>(*form_, "eCommonName")->setText(QStringLiteral("Lab Sub"));
    QCOMPARE(Click("bGenSubCA", std::nullopt), asked);
    QVERIFY(!QFile::exists("Certs/sub_CA.crt"));

    QCOMPARE(Click("bGenSubCA", QString::fromLatin1(kPin)), asked);
    QVERIFY(QFile::exists("Certs/sub_CA.crt"));
    QVERIFY(QFile::exists("Certs/sub_CA.keyref"));
    const QString log = Child<QPlainTextEdit>(*form_, "Memo1")->toPlainText();
    QVERIFY2(log.contains(QStringLiteral("Sub CA Certificate generated")), qPrintable(log));
    QVERIFY(!log.contains(QString::fromLatin1(kPin)));

    // The menu's "Publish CRL..." signs with the sub CA's key on the token, asking its PIN.
    MainWindow window(&test::English);
    window.show();
    QVERIFY(QTest::qWaitForWindowExposed(&window));
    QTimer::singleShot(0, this, [] {
        QWidget* dialog = QApplication::activeModalWidget();
        if (dialog != nullptr && dialog->objectName() == QStringLiteral("crlDialog")) {
            auto* authority = Child<QComboBox>(*dialog, "crlAuthority");
            authority->setCurrentIndex(authority->findText(QStringLiteral("sub_CA")));
            static_cast<QDialog*>(dialog)->accept();
        }
    });
    test::PasswordBoxWatcher boxes(QString::fromLatin1(kPin));
    Child<QAction>(window, "actionPublishCrl")->trigger();
    QVERIFY(QTest::qWaitFor([&window] { return test::ButtonsAtRest(window.Form()); },
                            kOperationTimeout));
    QCOMPARE(boxes.texts, asked);
    QVERIFY(boxes.masked);
    const QString crlLog = Child<QPlainTextEdit>(window.Form(), "Memo1")->toPlainText();
    QVERIFY2(crlLog.contains(QStringLiteral("Certs/sub_CA.crl published: 0 revoked certificates")),
             qPrintable(crlLog));
    QVERIFY(QFile::exists("Certs/sub_CA.crl"));
}

SEALBRIGHT_TEST_MAIN_WITH_TEMPORARY_HOME(TokenWindowTest)
#include "TokenWindowTest.moc"
