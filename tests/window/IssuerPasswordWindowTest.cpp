// "Gen User Cert" below a sub CA whose key has a password of its own: the window asks for it only
// when the key password field does not open the sub CA's key, signs with the password given, and
// changes nothing on Cancel or a wrong password.

#include "WindowTestSupport.h"
#include "operations/ChainOperations.h"
#include "parameters/DefaultParameters.h"
#include "report/OperationLog.h"
#include "window/TForm1.h"

#include <QApplication>
#include <QDir>
#include <QDirIterator>
#include <QInputDialog>
#include <QLineEdit>
#include <QMap>
#include <QPlainTextEdit>
#include <QProcess>
#include <QPushButton>
#include <QTest>
#include <QTimer>

#include <memory>
#include <optional>

using namespace sealbright;
using sealbright::test::Child;
using sealbright::test::PasswordBoxWatcher;

namespace {

// Two minutes in milliseconds. It bounds each wait for an openssl run and for the window to come
// back to rest, since signing and key checks go through external processes.
constexpr int kOperationTimeout = 120000;
// The password that init gives every key of the chain. The checks at the end require that it never
// appears in the log widget or in the command log file.
const QString kIssuerPassword = QStringLiteral("issuer pass phrase");

// Every file under the working folder and what it holds.
QMap<QString, QByteArray> Files() {
    // Paths are those QDirIterator gives, relative to ".". Two snapshots compare equal only when
    // no file was added, removed or changed in content.
    QMap<QString, QByteArray> files;
    QDirIterator it(QStringLiteral("."), QDir::Files | QDir::Hidden, QDirIterator::Subdirectories);
    while (it.hasNext()) {
        const QString path = it.next();
        QFile file(path);
        // A file that cannot be opened is recorded with a fixed marker instead of its contents, so
        // it still counts in the comparison.
        files[path] = file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray("unreadable");
    }
    return files;
}

// Runs openssl pkey on the key with the password on stdin. Because of -noout nothing is printed,
// so only the exit decides the result.
bool KeyOpensWith(const QString& key, const QString& password) {
    QProcess pkey;
    pkey.start("openssl", {"pkey", "-in", key, "-passin", "stdin", "-noout"});
    // The password goes through stdin rather than the command line. The newline ends the line
    // openssl reads, and closing the write channel gives it end of input.
    pkey.write((password + u'\n').toUtf8());
    pkey.closeWriteChannel();
    // True only if openssl finished within the timeout, was not killed and exited with 0. A
    // timeout or a crash counts as the key not opening.
    return pkey.waitForFinished(kOperationTimeout) && pkey.exitStatus() == QProcess::NormalExit &&
           pkey.exitCode() == 0;
}

} // namespace

// Each data row of userCertificate runs against a fresh working folder and window made in init.
class IssuerPasswordWindowTest : public QObject {
    Q_OBJECT

private slots:
    void init();
    void cleanup();

    void userCertificate_data();
    void userCertificate();

private:
    // cleanup resets form_ before folder_, so the window goes away before its working folder does.
    std::unique_ptr<test::WorkingFolder> folder_;
    std::unique_ptr<TForm1> form_;
};

void IssuerPasswordWindowTest::init() {
    // The working folder comes first, so the window and GenerateChain both act inside it.
    folder_ = std::make_unique<test::WorkingFolder>();
    form_ = std::make_unique<TForm1>(&test::English);
    form_->show();
    QVERIFY(QTest::qWaitForWindowExposed(form_.get()));
    // The chain, every key under the issuer's password.
    CertParameters parameters = DefaultParameters();
    parameters.CommonName = "lab.test";
    parameters.KeyPasswd = kIssuerPassword.toStdString();
    // The chain and the window's options below both use P-256 keys, so the user key is of the same
    // type as its issuer's key.
    parameters.Options.Key = KeyType::EcdsaP256;
    TextLog log;
    test::ScriptedDialogs dialogs;
    // The chain is made without the window, with scripted dialogs and a text log. Its success is a
    // precondition of every row.
    QVERIFY(GenerateChain(parameters, ChainChoice{}, log, dialogs).succeeded);
    // The options are copied from the form, changed and set back, so only the key type differs
    // from the window's own settings.
    CertificateOptions options = form_->Options();
    options.Key = KeyType::EcdsaP256;
    form_->SetCertificateOptions(options);
}

void IssuerPasswordWindowTest::cleanup() {
    form_.reset();
    folder_.reset();
}

void IssuerPasswordWindowTest::userCertificate_data() {
    QTest::addColumn<QString>("keyPassword"); // the field
    QTest::addColumn<bool>("answered");       // OK in the password box, else Cancel
    QTest::addColumn<QString>("answer");
    QTest::addColumn<QString>("asked");   // the box's text; empty: not asked
    QTest::addColumn<QString>("message"); // the message box's text; empty: none
    QTest::addColumn<bool>("made");

    // These are the texts the window must show. One prompt is for a key password field that is set
    // but does not open the sub CA key, one is for an empty field, and the last is the message
    // after a wrong answer.
    const QString otherPassword = QStringLiteral("Certs/sub_CA.key does not open with the key "
                                                 "password. Password of Certs/sub_CA.key:");
    const QString noPassword =
        QStringLiteral("Certs/sub_CA.key needs a password. Password of Certs/sub_CA.key:");
    const QString wrong = QStringLiteral("Certs/sub_CA.key cannot be read with this password");
    // If the field already opens the issuer's key, no box appears, the OK/answer columns are
    // unused, and the certificate is made.
    QTest::newRow("the key password opens the issuer's key")
        << kIssuerPassword << true << QString() << QString() << QString() << true;
    QTest::newRow("another key password, the issuer's given")
        << QStringLiteral("server pass") << true << kIssuerPassword << otherPassword << QString()
        << true;
    QTest::newRow("no key password, the issuer's given")
        << QString() << true << kIssuerPassword << noPassword << QString() << true;
    QTest::newRow("cancelled") << QStringLiteral("server pass") << false << QString()
                               << otherPassword << QString() << false;
    QTest::newRow("a wrong one given")
        << QStringLiteral("server pass") << true << QStringLiteral("wrong") << otherPassword
        << wrong << false;
}

void IssuerPasswordWindowTest::userCertificate() {
    QFETCH(QString, keyPassword);
    QFETCH(bool, answered);
    QFETCH(QString, answer);
    QFETCH(QString, asked);
    QFETCH(QString, message);
    QFETCH(bool, made);

    // The field holds the password for the new user key. The window tries it on the sub CA key
    // before asking for another.
    Child<QLineEdit>(*form_, "eKeyPasswd")->setText(keyPassword);
    Child<QLineEdit>(*form_, "eCommonName")->setText(QStringLiteral("www.lab.test"));
    Child<QLineEdit>(*form_, "eUserName")->setText(QStringLiteral("www"));
    // The snapshot is taken after the fields are filled, so only the click's effects are compared.
    const QMap<QString, QByteArray> before = Files();

    // The watcher answers the password box with the row's answer, or cancels it when it gets
    // nullopt.
    PasswordBoxWatcher passwordBoxes(answered ? std::optional<QString>(answer) : std::nullopt);
    test::MessageBoxWatcher messageBoxes;
    QTest::mouseClick(Child<QPushButton>(*form_, "Button1"), Qt::LeftButton);
    // The operation runs after the click returns. The buttons coming back to rest marks its end.
    QTRY_VERIFY_WITH_TIMEOUT(test::ButtonsAtRest(*form_), kOperationTimeout);

    // Each row expects either exactly one password prompt with the given text or none at all.
    QCOMPARE(passwordBoxes.texts, asked.isEmpty() ? QStringList() : QStringList{asked});
    if (!asked.isEmpty()) {
        QCOMPARE(passwordBoxes.titles, QStringList{QStringLiteral("Sealbright")});
        // The prompt must mask what is typed.
        QVERIFY(passwordBoxes.masked);
    }
    QCOMPARE(messageBoxes.LastText(), message);
    const QString log = Child<QPlainTextEdit>(*form_, "Memo1")->toPlainText();
    // The issuer's password must not reach the log widget on any row, including the failing ones.
    QVERIFY2(!log.contains(kIssuerPassword), qPrintable(log));
    if (!made) {
        // Cancel and a wrong password must leave every file, contents included, as it was before
        // the click.
        QCOMPARE(Files(), before);
        return;
    }
    QProcess verify;
    // The new certificate must chain to the root through the sub CA under strict X.509 checks.
    // -untrusted makes sub_CA.crt an intermediate, not a trust anchor.
    verify.start("openssl", {"verify", "-x509_strict", "-CAfile", "Certs/CA.crt", "-untrusted",
                             "Certs/sub_CA.crt", "Certs/www.crt"});
    QVERIFY(verify.waitForFinished(kOperationTimeout));
    // stdout and stderr are joined, so any extra warning line makes the comparison fail.
    QCOMPARE(QString::fromUtf8(verify.readAllStandardOutput() + verify.readAllStandardError()),
             QStringLiteral("Certs/www.crt: OK\n"));
    // The new key must open with the field's password, not the issuer's.
    QVERIFY(KeyOpensWith("Certs/www.key", keyPassword));
    // An encrypted PEM key carries "ENCRYPTED" in its header. The key must be encrypted exactly
    // when the field is not empty.
    QCOMPARE(test::ReadText("Certs/www.key").contains("ENCRYPTED"), !keyPassword.isEmpty());
    // The file of commands run must not contain the issuer's password either.
    QVERIFY(!test::ReadText("sealbright-commands.log").contains(kIssuerPassword));
}

QTEST_MAIN(IssuerPasswordWindowTest)
#include "IssuerPasswordWindowTest.moc"
