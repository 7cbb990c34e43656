// The window while a command runs, shown without timing: a fake ./openssl prints a line and
// then waits on a FIFO until the test lets it go. Meanwhile the window handles events, shows
// the output so far, starts nothing else and can cancel the command.

#include "WindowTestSupport.h"
#include "window/TForm1.h"

#include <QApplication>
#include <QFile>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QSignalSpy>
#include <QTest>
#include <QTimer>

#include <cerrno>
#include <fcntl.h>
#include <memory>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

using namespace sealbright;
using sealbright::test::Child;

namespace {

constexpr int kTimeout = 60000;

} // namespace

class ResponsivenessTest : public QObject {
    Q_OBJECT

private slots:
    void init();
    void cleanup();

    void whileRunningThenCancelled_data();
    void whileRunningThenCancelled();
    void outputShownAsItArrivesEndsAsTheRuleGives();
    void closingTheWindowCancels();

private:
    // The fake program: notes its process, prints a line, waits for the gate, prints another.
    // The child's environment has no PATH: the script uses the shell's built-ins only.
    void WriteWaitingProgram() {
        fake_ = std::make_unique<test::FakeOpenSSL>(
            test::EveryCallRuns(QStringLiteral("echo $$ >> '%1'\n"
                                               "echo 'first line'\n"
                                               "read answer < '%2'\n"
                                               "echo 'second line'")
                                    .arg(folder_->File("started"), folder_->File("gate"))
                                    .toStdString()));
    }
    // The processes the fake program ran as, one per start.
    QList<pid_t> Started() const;
    bool Alive(pid_t pid) const { return ::kill(pid, 0) == 0 || errno != ESRCH; }
    // Lets the waiting fake program go on; false while it has not opened the FIFO yet.
    bool Release() const;
    QPushButton* Button(const QString& name) { return Child<QPushButton>(*form_, name); }
    QString Log() { return Child<QPlainTextEdit>(*form_, "Memo1")->toPlainText(); }

    std::unique_ptr<test::WorkingFolder> folder_;
    std::unique_ptr<test::FakeOpenSSL> fake_;
    std::unique_ptr<TForm1> form_;
};

void ResponsivenessTest::init() {
    folder_ = std::make_unique<test::WorkingFolder>();
    QVERIFY(::mkfifo(qPrintable(folder_->File("gate")), 0600) == 0);
    WriteWaitingProgram();
    form_ = std::make_unique<TForm1>(&test::English);
    Child<QLineEdit>(*form_, "eCommonName")->setText("localhost");
    form_->show();
    QVERIFY(QTest::qWaitForWindowExposed(form_.get()));
}

void ResponsivenessTest::cleanup() {
    Release(); // never leave a fake program waiting
    form_.reset();
    fake_.reset();
    folder_.reset();
}

QList<pid_t> ResponsivenessTest::Started() const {
    QList<pid_t> pids;
    const QStringList lines =
        test::ReadText(folder_->File("started")).split(u'\n', Qt::SkipEmptyParts);
    for (const QString& line : lines) {
        pids << static_cast<pid_t>(line.toInt());
    }
    return pids;
}

bool ResponsivenessTest::Release() const {
    const int fd = ::open(qPrintable(folder_->File("gate")), O_WRONLY | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0) {
        return false;
    }
    const bool written = ::write(fd, "go\n", 3) == 3;
    ::close(fd);
    return written;
}

void ResponsivenessTest::whileRunningThenCancelled_data() {
    QTest::addColumn<QString>("button");
    QTest::addColumn<QString>("caption");
    QTest::addColumn<QString>("log"); // when the cancelled operation has ended
    QTest::newRow("Gen Root CA")
        << "GenerateCA"
        << "Gen Root CA"
        << "Generate Root Certificate (CA) ...\nfirst line\n"
           "Operation cancelled while trying to generate the key Certs/CA.key\n";
    QTest::newRow("Gen Sub CA")
        << "bGenSubCA"
        << "Gen Sub CA"
        << "Generate Sub CA ...\nfirst line\n"
           "Operation cancelled while trying to generate the key Certs/sub_CA.key\n";
    QTest::newRow("Gen User Cert")
        << "Button1"
        << "Gen User Cert"
        << "Generate User Certificate ...\nfirst line\n"
           "Operation cancelled while trying to generate the key Certs/User.key\n";
    QTest::newRow("Generate Key")
        << "generateKey"
        << "Generate Key"
        << "Generate key ...\nfirst line\n"
           "Operation cancelled while trying to generate the key Certs/key.key\n";
    QTest::newRow("get version")
        << "getVersion"
        << "get version"
        << "Get Version of OpenSSL ...\nfirst line\n"
           "Operation cancelled while trying to report the OpenSSL version\n";
    QTest::newRow("checkRootCA")
        << "checkRootCA"
        << "checkRootCA"
        << "first line\n\nOperation cancelled while trying to show the certificate Certs/CA.crt\n";
}

void ResponsivenessTest::whileRunningThenCancelled() {
    QFETCH(QString, button);
    QFETCH(QString, caption);
    QFETCH(QString, log);
    // The issuer a signing operation checks first, real, made by the real program; the files
    // of the clicked operation itself not there, so that no question comes first.
    const QString own = button == "bGenSubCA" ? "sub_CA" : button == "Button1" ? "User" : "";
    if (!own.isEmpty()) {
        QVERIFY(QFile::remove("openssl"));
        QVERIFY(test::MakeChain());
        for (const char* extension : {".crt", ".key"}) {
            QVERIFY(QFile::remove("Certs/" + own + extension));
        }
        WriteWaitingProgram();
    }
    QPushButton* clicked = Button(button);
    QTest::mouseClick(clicked, Qt::LeftButton);

    // The command runs and waits; the window shows what it printed so far.
    QTRY_COMPARE_WITH_TIMEOUT(Started().size(), 1, kTimeout);
    QTRY_VERIFY_WITH_TIMEOUT(Log().contains("first line\n"), kTimeout);
    QVERIFY(Alive(Started().front()));

    // Events are handled meanwhile: a timer started now fires.
    QTimer timer;
    timer.setSingleShot(true);
    QSignalSpy fired(&timer, &QTimer::timeout);
    timer.start(0);
    QVERIFY(fired.wait(kTimeout));

    // The clicked button reads "Cancel"; the others are disabled and start nothing.
    QCOMPARE(clicked->text(), QStringLiteral("Cancel"));
    QVERIFY(clicked->isEnabled());
    for (const test::OperationButton& entry : test::kOperationButtons) {
        QPushButton* other = Button(QString::fromLatin1(entry.name));
        if (other != clicked) {
            QVERIFY2(!other->isEnabled(), entry.name);
            QTest::mouseClick(other, Qt::LeftButton);
        }
    }
    QCOMPARE(Started().size(), 1);
    QVERIFY(Alive(Started().front()));

    // Cancel ends the command: nothing of it is left, the log ends with the cancel line.
    QTest::mouseClick(clicked, Qt::LeftButton);
    QTRY_VERIFY_WITH_TIMEOUT(test::ButtonsAtRest(*form_), kTimeout);
    QCOMPARE(clicked->text(), caption);
    QCOMPARE(Log(), log);
    QCOMPARE(Started().size(), 1);
    QVERIFY(!Alive(Started().front()));
    QVERIFY(::kill(-Started().front(), 0) != 0); // nor of its process group
}

void ResponsivenessTest::outputShownAsItArrivesEndsAsTheRuleGives() {
    QTest::mouseClick(Button("getVersion"), Qt::LeftButton);
    QTRY_VERIFY_WITH_TIMEOUT(Log().contains("first line"), kTimeout);
    QCOMPARE(Log(), QStringLiteral("Get Version of OpenSSL ...\nfirst line\n"));

    // QTRY checks its condition again once it holds: the program is let go once only.
    bool released = false;
    QTRY_VERIFY2_WITH_TIMEOUT((released = released || Release()), qPrintable(Log()), kTimeout);
    QTRY_VERIFY_WITH_TIMEOUT(test::ButtonsAtRest(*form_), kTimeout);
    QCOMPARE(Log(), QStringLiteral("Get Version of OpenSSL ...\nfirst line\nsecond line\n"));
    QVERIFY(!Alive(Started().front()));

    // checkRootCA adds below what is there: the output so far, then the whole of it.
    QTest::mouseClick(Button("checkRootCA"), Qt::LeftButton);
    QTRY_COMPARE_WITH_TIMEOUT(Started().size(), 2, kTimeout);
    released = false;
    QTRY_VERIFY2_WITH_TIMEOUT((released = released || Release()), qPrintable(Log()), kTimeout);
    QTRY_VERIFY_WITH_TIMEOUT(test::ButtonsAtRest(*form_), kTimeout);
    QCOMPARE(Log(), QStringLiteral("Get Version of OpenSSL ...\nfirst line\nsecond line\n"
                                   "first line\nsecond line\n\n"));
}

void ResponsivenessTest::closingTheWindowCancels() {
    QTest::mouseClick(Button("GenerateCA"), Qt::LeftButton);
    QTRY_COMPARE_WITH_TIMEOUT(Started().size(), 1, kTimeout);
    const pid_t pid = Started().front();
    QVERIFY(Alive(pid));

    // Closing returns once the worker has ended, and with it the command.
    QVERIFY(form_->close());
    QVERIFY(!Alive(pid));
    form_.reset();
    QCOMPARE(Started().size(), 1);
}

QTEST_MAIN(ResponsivenessTest)
#include "ResponsivenessTest.moc"
