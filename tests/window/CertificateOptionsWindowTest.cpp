// The certificate options in the window: the "Options..." item and its dialog, the options kept
// in the working folder's sealbright.ini, the status bar's summary, and the key-size field for
// key types other than RSA.

#include "WindowTestSupport.h"
#include "dialogs/CertificateOptionsDialog.h"
#include "storage/OptionsFile.h"
#include "widgets/StatusLabel.h"
#include "widgets/UpDown.h"
#include "window/CertificateOptionsControl.h"
#include "window/MainWindow.h"

#include <QAction>
#include <QApplication>
#include <QComboBox>
#include <QDialogButtonBox>
#include <QDir>
#include <QFileInfo>
#include <QLineEdit>
#include <QMenu>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>

#include <functional>
#include <memory>

using namespace sealbright;
using sealbright::test::Child;

// Each test gets a new working folder and window from init(), so options written by one test never
// reach the next. What the window shows is checked through the status bar's summary text.
class CertificateOptionsWindowTest : public QObject {
    Q_OBJECT

private slots:
    void init();
    void cleanup();

    void optionsItemFirstInTheCertificateMenu();
    void okKeepsTheOptionsInTheFolder();
    void cancelKeepsNothing();
    void optionsOfTheFolderAtStartAndOnChange();
    void keySizeFieldForOtherKeyTypes_data();
    void keySizeFieldForOtherKeyTypes();

private:
    // Triggers "Options...", lets `fill` change the dialog, and presses OK or Cancel.
    void EditInDialog(const std::function<void(CertificateOptionsDialog&)>& fill, bool ok);
    // Builds the window and its options control anew; calling it again after writing the folder's
    // options file is how a test sees the options read at start.
    void Make() {
        window_ = std::make_unique<MainWindow>(&test::English);
        // No module of the machine's is listed.
        control_ = new CertificateOptionsControl(*window_, {});
    }
    QString Summary() const { return Child<StatusLabel>(*window_, "optionsSummary")->FullText(); }
    QAction* Action(const char* name) {
        return Child<QAction>(*window_, QString::fromLatin1(name));
    }

    std::unique_ptr<test::WorkingFolder> folder_;
    std::unique_ptr<MainWindow> window_;
    // Not held by a smart pointer here; it is replaced along with the window each time Make()
    // runs.
    CertificateOptionsControl* control_ = nullptr;
};

void CertificateOptionsWindowTest::init() {
    folder_ = std::make_unique<test::WorkingFolder>();
    Make();
}

// The window goes before the folder it was opened on.
void CertificateOptionsWindowTest::cleanup() {
    window_.reset();
    folder_.reset();
}

void CertificateOptionsWindowTest::EditInDialog(
    const std::function<void(CertificateOptionsDialog&)>& fill, bool ok) {
    bool seen = false;
    // Armed before trigger(): the zero-delay timer fires from the event loop that runs while the
    // dialog is open, finds it as the active modal widget, lets fill change it, then closes it
    // with OK or Cancel; if no options dialog is active then, seen stays false and the test fails.
    QTimer::singleShot(0, this, [&] {
        auto* dialog = qobject_cast<CertificateOptionsDialog*>(QApplication::activeModalWidget());
        if (dialog == nullptr) {
            return;
        }
        seen = true;
        fill(*dialog);
        auto* buttons = Child<QDialogButtonBox>(*dialog, "buttons");
        buttons->button(ok ? QDialogButtonBox::Ok : QDialogButtonBox::Cancel)->click();
    });
    Action("actionCertificateOptions")->trigger();
    QVERIFY(seen);
}

void CertificateOptionsWindowTest::optionsItemFirstInTheCertificateMenu() {
    const QList<QAction*> items = Child<QMenu>(*window_, "menuCertificate")->actions();
    QCOMPARE(items.value(0), Action("actionCertificateOptions"));
    QCOMPARE(items.value(0)->text(), QStringLiteral("&Options..."));
    // The defaults before any edit: RSA 2048, server use, names taken from the common name.
    QCOMPARE(Summary(),
             QStringLiteral("RSA 2048 \u00b7 TLS server \u00b7 names from the common name"));
}

void CertificateOptionsWindowTest::okKeepsTheOptionsInTheFolder() {
    EditInDialog(
        [](CertificateOptionsDialog& dialog) {
            Child<QComboBox>(dialog, "cbKeyType")->setCurrentIndex(1); // ECDSA P-256
            Child<QComboBox>(dialog, "cbPurpose")->setCurrentIndex(2); // server and client
            Child<QPlainTextEdit>(dialog, "mSubjectAltNames")
                ->setPlainText(QStringLiteral("localhost\n127.0.0.1"));
        },
        true);
    // Only the changed fields are set and the rest keep CertificateOptions' defaults, so equality
    // also proves the dialog changed nothing else.
    CertificateOptions expected;
    expected.Key = KeyType::EcdsaP256;
    expected.Purpose = CertificatePurpose::TlsServerAndClient;
    expected.SubjectAltNames = {"localhost", "127.0.0.1"};
    QCOMPARE(control_->Options(), expected);
    // OK must both update the control and leave a file in the working folder that reads back to
    // the same options.
    QCOMPARE(ReadOptionsFile(folder_->Path().toStdString()), expected);
    // Two listed names make the summary say "2 names" instead of "names from the common name".
    QCOMPARE(Summary(), QStringLiteral("ECDSA P-256 \u00b7 TLS server and client \u00b7 2 names"));
    QCOMPARE(window_->Form().Options(), expected);
}

void CertificateOptionsWindowTest::cancelKeepsNothing() {
    EditInDialog(
        [](CertificateOptionsDialog& dialog) {
            Child<QComboBox>(dialog, "cbKeyType")->setCurrentIndex(3);
        },
        false);
    // Cancel leaves the defaults in the control and no options file in the folder.
    QCOMPARE(control_->Options(), CertificateOptions{});
    QVERIFY(!QFileInfo::exists(folder_->File(QString::fromLatin1(kOptionsFileName))));
}

void CertificateOptionsWindowTest::optionsOfTheFolderAtStartAndOnChange() {
    CertificateOptions here;
    here.Key = KeyType::Ed25519;
    WriteOptionsFile(folder_->Path().toStdString(), here);
    // Rebuilt after the file is written, so the new window reads it at start.
    Make();
    QCOMPARE(control_->Options(), here);
    QCOMPARE(Summary(),
             QStringLiteral("Ed25519 \u00b7 TLS server \u00b7 names from the common name"));

    // Another folder, whose file sets other options; then one without a file: the defaults.
    QTemporaryDir other;
    CertificateOptions there;
    there.Purpose = CertificatePurpose::TlsClient;
    WriteOptionsFile(other.path().toStdString(), there);
    // Opening another folder replaces the options with that folder's file, and opening one without
    // a file gives the defaults.
    QVERIFY(window_->OpenFolder(other.path()));
    QCOMPARE(control_->Options(), there);
    QCOMPARE(Summary(),
             QStringLiteral("RSA 2048 \u00b7 TLS client \u00b7 names from the common name"));
    QTemporaryDir empty;
    QVERIFY(window_->OpenFolder(empty.path()));
    QCOMPARE(control_->Options(), CertificateOptions{});
    // Returns the window to the test's own folder.
    QVERIFY(window_->OpenFolder(folder_->Path()));
}

void CertificateOptionsWindowTest::keySizeFieldForOtherKeyTypes_data() {
    QTest::addColumn<int>("keyType");
    QTest::addColumn<QString>("shown");
    // The key type is passed as its enum value and set as the dialog's combo index, so these rows
    // rely on the combo listing key types in KeyType's order.
    QTest::newRow("ECDSA P-256") << int(KeyType::EcdsaP256) << QStringLiteral("P-256");
    QTest::newRow("ECDSA P-384") << int(KeyType::EcdsaP384) << QStringLiteral("P-384");
    QTest::newRow("Ed25519") << int(KeyType::Ed25519) << QStringLiteral("Ed25519");
}

void CertificateOptionsWindowTest::keySizeFieldForOtherKeyTypes() {
    QFETCH(int, keyType);
    QFETCH(QString, shown);
    auto* keySize = Child<QLineEdit>(window_->Form(), "eKeySize");
    auto* stepper = Child<UpDown>(window_->Form(), "UpDown_KeySize");
    // Kept to check that the field neither moves nor resizes when it shows a curve name instead of
    // a size.
    const QRect place = keySize->geometry();
    // Doubling the default 2048 gives 4096, the size RSA must show again once the key type goes
    // back to RSA.
    Action("actionDoubleKeySize")->trigger();
    QCOMPARE(keySize->text(), QStringLiteral("4096"));

    EditInDialog(
        [&](CertificateOptionsDialog& dialog) {
            Child<QComboBox>(dialog, "cbKeyType")->setCurrentIndex(keyType);
        },
        true);
    QCOMPARE(keySize->text(), shown);
    QVERIFY(!stepper->isEnabled());
    QVERIFY(!Action("actionDoubleKeySize")->isEnabled());
    QVERIFY(!Action("actionHalveKeySize")->isEnabled());
    QCOMPARE(keySize->geometry(), place);
    // The field shows the curve, yet the form still reports the RSA size it held.
    QCOMPARE(window_->Form().KeySize(), QStringLiteral("4096"));

    // Back to RSA: the size it had.
    EditInDialog(
        [](CertificateOptionsDialog& dialog) {
            Child<QComboBox>(dialog, "cbKeyType")->setCurrentIndex(0);
        },
        true);
    QCOMPARE(keySize->text(), QStringLiteral("4096"));
    QVERIFY(stepper->isEnabled());
    QVERIFY(Action("actionHalveKeySize")->isEnabled());
    QCOMPARE(Summary(),
             QStringLiteral("RSA 4096 \u00b7 TLS server \u00b7 names from the common name"));
}

SEALBRIGHT_TEST_MAIN_WITH_TEMPORARY_HOME(CertificateOptionsWindowTest)
#include "CertificateOptionsWindowTest.moc"
