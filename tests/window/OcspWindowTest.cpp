// "Serve OCSP..." in the window: the real OpenSSL program's responder served off the window's
// thread while the dialog is open, its address shown, stopped by "Stop" and by closing the
// dialog, nothing left running. The process runs in a network namespace of its own (main below),
// since the responder listens on every interface.

#include "PrivateNetwork.h"
#include "RealOpenSSL.h"
#include "TestSupport.h"
#include "WindowTestSupport.h"
#include "window/MainWindow.h"

#include <QAction>
#include <QApplication>
#include <QComboBox>
#include <QDialog>
#include <QLabel>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QSpinBox>
#include <QTest>

#include <memory>

using namespace sealbright;
using sealbright::test::Child;

namespace {

constexpr int kTimeout = 60000;

} // namespace

class OcspWindowTest : public QObject {
    Q_OBJECT

private slots:
    void init();
    void cleanup();

    void servesUntilStoppedOrClosed();

private:
    QDialog* Dialog() { return Child<QDialog>(*window_, "ocspDialog"); }
    QString Address() { return Child<QLabel>(*Dialog(), "ocspAddress")->text(); }
    QString Log() { return Child<QPlainTextEdit>(*Dialog(), "ocspLog")->toPlainText(); }

    std::unique_ptr<test::WorkingFolder> folder_;
    std::unique_ptr<MainWindow> window_;
};

void OcspWindowTest::init() {
    if (!test::NoPrivateNetwork().empty()) {
        QSKIP(("no network namespace of the test's own: " + test::NoPrivateNetwork()).c_str());
    }
    folder_ = std::make_unique<test::WorkingFolder>();
    window_ = std::make_unique<MainWindow>(&test::English);
    QVERIFY(test::MakeChain());
    window_->show();
    QVERIFY(QTest::qWaitForWindowExposed(window_.get()));
}

void OcspWindowTest::cleanup() {
    window_.reset();
    QCOMPARE(test::ProcessesInWorkingFolder(), std::vector<std::string>());
    folder_.reset();
}

void OcspWindowTest::servesUntilStoppedOrClosed() {
    Child<QAction>(*window_, "actionServeOcsp")->trigger();
    QTRY_VERIFY(Dialog()->isVisible());
    auto* authority = Child<QComboBox>(*Dialog(), "ocspAuthority");
    authority->setCurrentIndex(authority->findText(QStringLiteral("sub_CA")));
    Child<QSpinBox>(*Dialog(), "ocspPort")->setValue(8123);
    auto* serve = Child<QPushButton>(*Dialog(), "ocspServe");
    serve->click();
    QTRY_VERIFY_WITH_TIMEOUT(Address().startsWith("http://127.0.0.1:8123/ (Certs/sub_CA.crt)\n"),
                             kTimeout);
    QVERIFY2(Address().contains("listens on every interface of this machine at that port"),
             qPrintable(Address()));
    QCOMPARE(serve->text(), QStringLiteral("&Stop"));

    const RunResult answer = test::RunRealOpenSSL(
        {"ocsp", "-issuer", "Certs/sub_CA.crt", "-cert", "Certs/User.crt", "-url",
         "http://127.0.0.1:8123/", "-CAfile", "Certs/CA.crt", "-timeout", "20"});
    QVERIFY2(answer.output.find("Certs/User.crt: good") != std::string::npos,
             answer.output.c_str());
    QTRY_VERIFY_WITH_TIMEOUT(Log().contains("(Certs/User.crt): good\n"), kTimeout);

    serve->click();
    QTRY_COMPARE_WITH_TIMEOUT(Address(), QStringLiteral("Not serving."), kTimeout);
    QCOMPARE(serve->text(), QStringLiteral("&Serve"));
    QCOMPARE(test::ProcessesInWorkingFolder(), std::vector<std::string>());

    // Serving again, then closing the dialog, stops it as well.
    serve->click();
    QTRY_VERIFY_WITH_TIMEOUT(Address().startsWith("http://127.0.0.1:8123/"), kTimeout);
    Dialog()->reject();
    QVERIFY(!Dialog()->isVisible());
    QCOMPARE(test::ProcessesInWorkingFolder(), std::vector<std::string>());
}

int main(int argc, char** argv) {
    // Before QApplication starts any thread.
    test::EnterPrivateNetwork();
    QApplication application(argc, argv);
    OcspWindowTest test;
    return QTest::qExec(&test, argc, argv);
}

#include "OcspWindowTest.moc"
