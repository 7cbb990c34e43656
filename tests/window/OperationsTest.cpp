// The buttons end to end with the real OpenSSL program: a chain that verifies, the messages and
// questions the operations put, and errors in the error box with the window usable after them.

#include "LogExpectations.h"
#include "WindowTestSupport.h"
#include "window/TForm1.h"

#include <QApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QProcess>
#include <QPushButton>
#include <QTest>

#include <memory>
#include <utility>

using namespace sealbright;
using sealbright::test::Child;

namespace {

// Generous: a 2048-bit key on a busy two-core machine takes seconds, not minutes.
constexpr int kOperationTimeout = 120000;

} // namespace

class OperationsTest : public QObject {
    Q_OBJECT

private slots:
    void init();
    void cleanup();

    void chainThroughClicksVerifies();
    void logTextsAreTheSharedExpectation();
    void theIssuersSubjectIsAskedAbout();
    void versionReport();
    void checkRootCAAppendsBelowTheLog();
    void replacingAKeyIsAsked();
    void emptyCommonName_data();
    void emptyCommonName();
    void configurationFileErrorInTheErrorBox();
    void userCertificateNotOverAnAuthority();

private:
    // Looks the button up under the form by its object name and clicks it with the left mouse
    // button, so the name has to match an objectName in the form.
    void Click(const char* button) {
        QTest::mouseClick(Child<QPushButton>(*form_, QString::fromLatin1(button)), Qt::LeftButton);
    }
    void SetField(const char* name, const QString& text) {
        Child<QLineEdit>(*form_, QString::fromLatin1(name))->setText(text);
    }
    // Memo1 is where the operations write; the checks below read it as one plain-text string.
    QString Log() { return Child<QPlainTextEdit>(*form_, "Memo1")->toPlainText(); }
    // Each test polls this through QTRY_VERIFY_WITH_TIMEOUT after a click, so an operation counts
    // as finished only once it holds.
    bool Idle() { return test::ButtonsAtRest(*form_); }

    // Made before form_ in init() and dropped after it in cleanup().
    std::unique_ptr<test::WorkingFolder> folder_;
    std::unique_ptr<TForm1> form_;
};

// Qt Test calls this before every test slot, so each test gets a fresh working folder and a fresh
// form; waiting for the window to be exposed lets the mouse clicks reach visible buttons.
void OperationsTest::init() {
    folder_ = std::make_unique<test::WorkingFolder>();
    // The form takes a callable that gives its locale; here it is the fixed English one.
    form_ = std::make_unique<TForm1>(&test::English);
    form_->show();
    QVERIFY(QTest::qWaitForWindowExposed(form_.get()));
}

void OperationsTest::cleanup() {
    // The reverse of the order in init(): the form goes before the working folder it wrote into.
    form_.reset();
    folder_.reset();
}

void OperationsTest::chainThroughClicksVerifies() {
    SetField("eCommonName", "localhost");
    SetField("eOrganisation", "Sealbright Tests");

    Click("GenerateCA");
    // The click can return before the operation is done; the macro keeps processing events until
    // Idle() holds or kOperationTimeout milliseconds pass.
    QTRY_VERIFY_WITH_TIMEOUT(Idle(), kOperationTimeout);
    // The log has to begin with this operation's heading, which shows that each operation replaces
    // the log rather than adding to it.
    QVERIFY2(Log().startsWith("Generate Root Certificate (CA) ...\n"), qPrintable(Log()));
    QVERIFY2(Log().endsWith("\nRoot Certificate generated\n"), qPrintable(Log()));

    // Each authority a subject of its own, so that no question comes.
    SetField("eCommonName", "localhost Sub CA");
    // This text differs from the root's "localhost", so the sub CA's subject is not its issuer's.
    Click("bGenSubCA");
    QTRY_VERIFY_WITH_TIMEOUT(Idle(), kOperationTimeout);
    QVERIFY2(Log().startsWith("Generate Sub CA ...\n"), qPrintable(Log()));
    QVERIFY2(Log().endsWith("\nSub CA Certificate generated\n"), qPrintable(Log()));

    // Back to "localhost": this matches the root but not the sub CA that issues the user
    // certificate, so again no question comes.
    SetField("eCommonName", "localhost");
    Click("Button1");
    QTRY_VERIFY_WITH_TIMEOUT(Idle(), kOperationTimeout);
    QVERIFY2(Log().startsWith("Generate User Certificate ...\n"), qPrintable(Log()));
    // The user step is checked only for the absence of "Failed", not for a closing line.
    QVERIFY2(!Log().contains("Failed"), qPrintable(Log()));

    for (const char* file :
         {"CA.key", "CA.crt", "sub_CA.key", "sub_CA.crt", "User.key", "User.crt"}) {
        QVERIFY2(QFileInfo(QDir("Certs").filePath(file)).size() > 0, file);
    }
    // The requests made on the way must not be left in Certs.
    QCOMPARE(QDir("Certs").entryList({"*.csr"}, QDir::Files), QStringList());

    QProcess verify;
    // The root is the only trust anchor and the sub CA is passed as an untrusted intermediate, so
    // the check passes only if the whole three-level chain holds under -x509_strict.
    verify.start("openssl", {"verify", "-x509_strict", "-CAfile", "Certs/CA.crt", "-untrusted",
                             "Certs/sub_CA.crt", "Certs/User.crt"});
    QVERIFY(verify.waitForFinished(kOperationTimeout));
    const QString said =
        QString::fromUtf8(verify.readAllStandardOutput() + verify.readAllStandardError());
    QVERIFY2(verify.exitCode() == 0, qPrintable(said));
    // Standard output and standard error are joined, so any warning from openssl would also make
    // this comparison fail.
    QCOMPARE(said, QStringLiteral("Certs/User.crt: OK\n"));
}

// The same texts as the command line prints for the same fields (tests/cli).
void OperationsTest::logTextsAreTheSharedExpectation() {
    // Each shared field names a window field and gives its value as UTF-8.
    for (const test::SharedField& field : test::kSharedFields) {
        SetField(field.windowField, QString::fromUtf8(field.value));
    }
    // Each pair is a button name and the whole log expected right after that button's operation.
    const std::pair<const char*, const std::string*> steps[] = {
        {"GenerateCA", &test::kSharedRootLog},
        {"bGenSubCA", &test::kSharedSubCALog},
        {"Button1", &test::kSharedUserLog},
    };
    // One subject at every level: the sub CA and the user certificate are asked about, and
    // "Yes" goes on.
    test::MessageBoxWatcher boxes(QMessageBox::Yes);
    for (const auto& [button, expected] : steps) {
        Click(button);
        QTRY_VERIFY_WITH_TIMEOUT(Idle(), kOperationTimeout);
        // Because each operation replaces the log, the comparison covers only the step just run.
        QCOMPARE(Log(), QString::fromStdString(*expected));
    }
    // The root is not asked about; the sub CA and the user certificate are.
    QCOMPARE(boxes.Count(), 2);
}

// A certificate that would get its issuer's subject counts as self-issued: asked about, and
// "No" makes nothing.
void OperationsTest::theIssuersSubjectIsAskedAbout() {
    SetField("eCommonName", "localhost");
    Click("GenerateCA");
    QTRY_VERIFY_WITH_TIMEOUT(Idle(), kOperationTimeout);
    const QString afterRoot = Log();

    test::MessageBoxWatcher boxes(QMessageBox::No);
    Click("bGenSubCA");
    // Waiting for the box first, then for the buttons, keeps the checks from running while the
    // question is still open.
    QTRY_COMPARE_WITH_TIMEOUT(boxes.Count(), 1, kOperationTimeout);
    QTRY_VERIFY_WITH_TIMEOUT(Idle(), kOperationTimeout);
    QCOMPARE(boxes.LastText(),
             QStringLiteral("Certs/sub_CA.crt would have the same subject as its issuer "
                            "Certs/CA.crt: verifiers take it for self-issued and do not count it "
                            "against path lengths (a Common Name of its own avoids this). "
                            "Generate it anyway?"));
    // After "No" the log still holds the root's text, which shows the refused operation neither
    // cleared it nor wrote to it.
    QCOMPARE(Log(), afterRoot);
    QVERIFY(!QFileInfo::exists("Certs/sub_CA.crt"));
}

void OperationsTest::versionReport() {
    // Text put there first, to show that the version report clears the log.
    Child<QPlainTextEdit>(*form_, "Memo1")->setPlainText("left from before\n");
    Click("getVersion");
    QTRY_VERIFY_WITH_TIMEOUT(Idle(), kOperationTimeout);
    // After the heading, the program's own version line begins with "OpenSSL ".
    QVERIFY2(Log().startsWith("Get Version of OpenSSL ...\nOpenSSL "), qPrintable(Log()));
    QVERIFY(!Log().contains("left from before"));
    QVERIFY(Log().endsWith(u'\n'));
}

void OperationsTest::checkRootCAAppendsBelowTheLog() {
    SetField("eCommonName", "Sealbright Root");
    Click("GenerateCA");
    QTRY_VERIFY_WITH_TIMEOUT(Idle(), kOperationTimeout);
    const QString afterRoot = Log();

    Click("checkRootCA");
    QTRY_VERIFY_WITH_TIMEOUT(Idle(), kOperationTimeout);
    // Unlike the generating operations, this one keeps the root's log and adds below it.
    QVERIFY(Log().startsWith(afterRoot));
    // Only the part added by the check, for example from index 60 if the root's log was 60
    // characters long.
    const QString shown = Log().mid(afterRoot.size());
    QVERIFY2(shown.startsWith("Certificate:\n"), qPrintable(shown));
    QVERIFY(shown.contains("Subject: CN = Sealbright Root"));
}

void OperationsTest::replacingAKeyIsAsked() {
    Click("generateKey");
    QTRY_VERIFY_WITH_TIMEOUT(Idle(), kOperationTimeout);
    QVERIFY2(Log().startsWith("Generate key ...\n"), qPrintable(Log()));
    // Read as text and turned into bytes, so the later comparisons are byte for byte.
    const QByteArray firstKey = test::ReadText("Certs/key.key").toUtf8();
    QVERIFY(firstKey.contains("PRIVATE KEY"));
    const QString logAfterFirst = Log();

    // "No" leaves the key and the log as they were.
    test::MessageBoxWatcher boxes(QMessageBox::No);
    Click("generateKey");
    QTRY_COMPARE_WITH_TIMEOUT(boxes.Count(), 1, kOperationTimeout);
    QTRY_VERIFY_WITH_TIMEOUT(Idle(), kOperationTimeout);
    QCOMPARE(boxes.LastText(), QStringLiteral("Certs/key.key exists. Replace it?"));
    // The question carries the application's title and two buttons.
    QCOMPARE(boxes.Boxes().back().title, QStringLiteral("Sealbright"));
    QCOMPARE(boxes.Boxes().back().buttons.size(), 2);
    QCOMPARE(Log(), logAfterFirst);
    QCOMPARE(test::ReadText("Certs/key.key").toUtf8(), firstKey);

    // "Yes" makes a new one.
    boxes.SetAnswer(QMessageBox::Yes);
    Click("generateKey");
    QTRY_COMPARE_WITH_TIMEOUT(boxes.Count(), 2, kOperationTimeout);
    QTRY_VERIFY_WITH_TIMEOUT(Idle(), kOperationTimeout);
    QVERIFY(test::ReadText("Certs/key.key").contains("PRIVATE KEY"));
    QVERIFY(test::ReadText("Certs/key.key").toUtf8() != firstKey);
}

// One row for each generating button; the expected message names the level that lacks a Common
// Name.
void OperationsTest::emptyCommonName_data() {
    QTest::addColumn<QString>("button");
    QTest::addColumn<QString>("message");
    QTest::newRow("root") << "GenerateCA"
                          << "provide at least a CommonName for the CA";
    QTest::newRow("subordinate") << "bGenSubCA"
                                 << "provide at least a CommonName for the Sub CA";
    QTest::newRow("user") << "Button1"
                          << "provide at least a CommonName for the User Certificate";
}

void OperationsTest::emptyCommonName() {
    QFETCH(QString, button);
    QFETCH(QString, message);
    // A log set by hand, to show that a refused click leaves it alone.
    Child<QPlainTextEdit>(*form_, "Memo1")->setPlainText("kept");

    // No answer is given, because the box offers only "OK".
    test::MessageBoxWatcher boxes;
    Click(qPrintable(button));
    QTRY_COMPARE_WITH_TIMEOUT(boxes.Count(), 1, kOperationTimeout);
    QTRY_VERIFY_WITH_TIMEOUT(Idle(), kOperationTimeout);

    const test::SeenBox& box = boxes.Boxes().back();
    QCOMPARE(box.text, message);
    QCOMPARE(box.title, QStringLiteral("Sealbright"));
    // This box carries no icon, unlike the Critical error boxes below.
    QCOMPARE(box.icon, QMessageBox::NoIcon);
    QCOMPARE(box.buttons, QStringList{"OK"});
    // Centred on the work area of the screen, not over the window.
    QVERIFY2(qAbs(box.frame.center().x() - box.screenArea.center().x()) <= 1 &&
                 qAbs(box.frame.center().y() - box.screenArea.center().y()) <= 1,
             qPrintable(QStringLiteral("box at %1,%2 %3x%4")
                            .arg(box.frame.x())
                            .arg(box.frame.y())
                            .arg(box.frame.width())
                            .arg(box.frame.height())));
    QCOMPARE(Log(), QStringLiteral("kept"));
    // The refusal comes before anything is written: no configuration file and nothing in Certs.
    QVERIFY(!QFileInfo::exists("openssl.cfg"));
    QCOMPARE(QDir("Certs").entryList(QDir::Files), QStringList());
}

void OperationsTest::configurationFileErrorInTheErrorBox() {
    QVERIFY(QDir().mkdir("openssl.cfg")); // a folder where the file must be written
    SetField("eCommonName", "Sealbright Root");
    Child<QPlainTextEdit>(*form_, "Memo1")->setPlainText("kept");

    test::MessageBoxWatcher boxes;
    Click("GenerateCA");
    QTRY_COMPARE_WITH_TIMEOUT(boxes.Count(), 1, kOperationTimeout);
    QTRY_VERIFY_WITH_TIMEOUT(Idle(), kOperationTimeout);
    QCOMPARE(boxes.LastText(), QStringLiteral("openssl.cfg is not a regular file."));
    // A file-system failure shows the Critical icon.
    QCOMPARE(boxes.Boxes().back().icon, QMessageBox::Critical);
    QCOMPARE(boxes.Boxes().back().title, QStringLiteral("Sealbright"));
    QCOMPARE(Log(), QStringLiteral("kept"));
    // The failure stops the operation before the root key is written.
    QVERIFY(!QFileInfo::exists("Certs/CA.key"));

    // The window goes on: with the folder gone, the same click builds the root.
    QVERIFY(QDir().rmdir("openssl.cfg"));
    Click("GenerateCA");
    QTRY_VERIFY_WITH_TIMEOUT(Idle(), kOperationTimeout);
    QVERIFY2(Log().endsWith("\nRoot Certificate generated\n"), qPrintable(Log()));
    // The second run succeeds without any further box.
    QCOMPARE(boxes.Count(), 1);
}

// "Gen User Cert" under the root's name is refused in the error box, the root left as it was.
void OperationsTest::userCertificateNotOverAnAuthority() {
    SetField("eCommonName", "Sealbright Root");
    Click("GenerateCA");
    QTRY_VERIFY_WITH_TIMEOUT(Idle(), kOperationTimeout);
    QVERIFY2(Log().endsWith("\nRoot Certificate generated\n"), qPrintable(Log()));
    // The root's bytes are kept, to show afterwards that the refused user certificate left them as
    // they were.
    QFile root("Certs/CA.crt");
    QVERIFY(root.open(QIODevice::ReadOnly));
    const QByteArray before = root.readAll();
    root.close();

    SetField("eCommonName", "www.lab.test");
    // This user certificate name would take the root's file name Certs/CA.crt, as the expected
    // message says.
    SetField("eUserName", "CA");
    test::MessageBoxWatcher boxes;
    Click("Button1");
    QTRY_COMPARE_WITH_TIMEOUT(boxes.Count(), 1, kOperationTimeout);
    QTRY_VERIFY_WITH_TIMEOUT(Idle(), kOperationTimeout);
    QCOMPARE(boxes.LastText(),
             QStringLiteral("CA is the name of a certificate authority of the folder "
                            "(Certs/CA.crt is a CA certificate), and a user certificate must not "
                            "take its place: choose another User Cert Name."));
    QVERIFY(root.open(QIODevice::ReadOnly));
    QCOMPARE(root.readAll(), before);
    // Only the root's two files carry the CA name; nothing else was left beside them.
    QCOMPARE(QDir("Certs").entryList({"CA.*"}, QDir::Files), (QStringList{"CA.crt", "CA.key"}));
}

// QTEST_MAIN creates the application and runs the slots. The moc include is needed because the
// Q_OBJECT class is declared in this .cpp file.
QTEST_MAIN(OperationsTest)
#include "OperationsTest.moc"
