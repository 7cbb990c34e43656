// "File", "Import...": the dialog shows the fields of what is imported, and its choice runs the
// import with the real OpenSSL program, the root of another tool taken in.

#include "dialogs/ImportDialog.h"

#include "RealOpenSSL.h"
#include "TestSupport.h"
#include "WindowTestSupport.h"
#include "window/MainWindow.h"

#include <QAction>
#include <QApplication>
#include <QComboBox>
#include <QFile>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QTest>
#include <QTimer>

#include <memory>

using namespace sealbright;
using sealbright::test::Child;

namespace {

// Tests the import dialog on its own, then through MainWindow's File menu, using the real OpenSSL
// program to make the certificate being imported. Each test runs in a fresh working folder made by
// init and removed by cleanup. The first test checks which import kinds show a key field, and that
// the choice leaves the key out for a PKCS#12 source. The second makes a self-signed P-256 root
// and fills its paths into the modal dialog from a zero-delay timer. It then waits up to kTimeout,
// one minute, for the window's buttons to rest before reading the log.
constexpr int kTimeout = 60000;

} // namespace

class ImportWindowTest : public QObject {
    Q_OBJECT

private slots:
    void init() { folder_ = std::make_unique<test::WorkingFolder>(); }
    void cleanup() { folder_.reset(); }

    void theKeyGoesWithACertificateAlone();
    void importsARootFromTheMenu();

private:
    std::unique_ptr<test::WorkingFolder> folder_;
};

void ImportWindowTest::theKeyGoesWithACertificateAlone() {
    ImportDialog dialog;
    dialog.show();
    auto* kind = Child<QComboBox>(dialog, "importKind");
    // One flag per import kind, in combo order: the key field is visible only for the first and
    // last kinds.
    const QList<bool> keyShown = {true, false, false, true};
    for (int index = 0; index < kind->count(); ++index) {
        kind->setCurrentIndex(index);
        QCOMPARE(Child<QLineEdit>(dialog, "importKey")->isVisible(), keyShown.at(index));
    }
    // Index 1 is the kind that Choice reports as Pkcs12. A key path is typed anyway, to show that
    // Choice leaves it out for this kind.
    kind->setCurrentIndex(1);
    Child<QLineEdit>(dialog, "importSource")->setText(QStringLiteral("/srv/issuing.p12"));
    Child<QLineEdit>(dialog, "importKey")->setText(QStringLiteral("/srv/left.key"));
    Child<QLineEdit>(dialog, "importPassword")->setText(QStringLiteral("p12 pass"));
    const ImportChoice choice = dialog.Choice();
    QCOMPARE(choice.kind, ImportKind::Pkcs12);
    QCOMPARE(choice.pkcs12, std::string("/srv/issuing.p12"));
    QVERIFY(choice.key.empty());
    QCOMPARE(choice.password, std::string("p12 pass"));
}

void ImportWindowTest::importsARootFromTheMenu() {
    // A minimal config lets req run without the system one; the empty name section is enough
    // because -subj supplies the name.
    test::WriteFile("peer.cnf", "[req]\ndistinguished_name = dn\n[dn]\n");
    // Makes a self-signed root without a passphrase (-nodes). It has critical CA basic constraints
    // and a key usage for signing certificates and CRLs.
    test::RealOpenSSLOutput({"req",
                             "-x509",
                             "-config",
                             "peer.cnf",
                             "-newkey",
                             "ec",
                             "-pkeyopt",
                             "ec_paramgen_curve:P-256",
                             "-nodes",
                             "-keyout",
                             "root.key",
                             "-out",
                             "root.crt",
                             "-subj",
                             "/CN=Elsewhere Root",
                             "-days",
                             "365",
                             "-addext",
                             "basicConstraints=critical,CA:TRUE",
                             "-addext",
                             "keyUsage=critical,keyCertSign,cRLSign"});
    MainWindow window(&test::English);
    window.show();
    QVERIFY(QTest::qWaitForWindowExposed(&window));
    bool filled = false;
    // trigger runs the dialog modally, so the fields must be filled from a timer that fires inside
    // its event loop. The objectName check skips any other modal widget.
    QTimer::singleShot(0, this, [&filled] {
        QWidget* dialog = QApplication::activeModalWidget();
        if (dialog != nullptr && dialog->objectName() == QStringLiteral("importDialog")) {
            Child<QLineEdit>(*dialog, "importSource")->setText(QStringLiteral("root.crt"));
            Child<QLineEdit>(*dialog, "importKey")->setText(QStringLiteral("root.key"));
            filled = true;
            static_cast<QDialog*>(dialog)->accept();
        }
    });
    Child<QAction>(window, "actionImport")->trigger();
    // Checked right after trigger returns, since the dialog closes only once the timer has
    // accepted it.
    QVERIFY(filled);
    QTRY_VERIFY_WITH_TIMEOUT(test::ButtonsAtRest(window.Form()), kTimeout);
    const QString log = Child<QPlainTextEdit>(window.Form(), "Memo1")->toPlainText();
    // The log names the certificate and key that were taken in.
    QVERIFY2(log.contains(QStringLiteral("Certs/CA.crt taken in from root.crt, with its key "
                                         "Certs/CA.key")),
             qPrintable(log));
    // The imported certificate must match the source byte for byte.
    QCOMPARE(test::ReadFile("Certs/CA.crt"), test::ReadFile("root.crt"));
}

SEALBRIGHT_TEST_MAIN_WITH_TEMPORARY_HOME(ImportWindowTest)

#include "ImportWindowTest.moc"
