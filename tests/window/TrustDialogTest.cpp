// "Trust Root..." and "Remove Root from Trust Stores...": the rows of the stores, their states
// read without blocking the window, the default checks, what the dialog hands to the operation,
// and the whole way through the window into a temporary home's NSS database.

#include "dialogs/TrustDialog.h"

#include "WaitUntil.h"
#include "WindowTestSupport.h"
#include "dialogs/TrustDialog.h"
#include "openssl/OpenSSLProgram.h"
#include "process/RunAndCapture.h"
#include "widgets/StatusLabel.h"
#include "window/MainWindow.h"
#include "window/TForm1.h"

#include <QAction>
#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QDialogButtonBox>
#include <QDir>
#include <QFile>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QTest>
#include <QTimer>

#include <atomic>
#include <chrono>
#include <functional>
#include <memory>

namespace sealbright::test {
namespace {

constexpr int kTimeout = 60000;

const char* const kNss = "This user's NSS database (Chromium, Chrome and other programs)";
const char* const kFirefox = "Firefox profiles";
const char* const kSystem = "System store (administrator rights)";
const char* const kJava = "Java (keytool)";

// Where a fake store's Check waits until the test opens it, or the check is cancelled.
struct Gate {
    std::atomic<bool> open{false};
    std::atomic<int> arrived{0};
    std::atomic<int> cancelled{0};
};

// What a fake store says about a root.
using States = std::function<std::vector<StoreReport>(const RootIdentity& root)>;

States Says(const char* place, const char* state) {
    return [=](const RootIdentity&) { return std::vector<StoreReport>{{place, state}}; };
}

class FakeStore : public TrustStore {
public:
    FakeStore(std::string key, std::string caption, std::string missing, States states,
              std::shared_ptr<Gate> gate = nullptr)
        : key_(std::move(key)), caption_(std::move(caption)), missing_(std::move(missing)),
          states_(std::move(states)), gate_(std::move(gate)) {}

    std::string Key() const override { return key_; }
    std::string Caption() const override { return caption_; }
    std::string Missing() const override { return missing_; }
    std::vector<StoreReport> Check(const RootIdentity& root,
                                   const CancelToken* cancel) const override {
        if (gate_ != nullptr) {
            ++gate_->arrived;
            const auto cancelled = [cancel] { return cancel != nullptr && cancel->IsCancelled(); };
            // No deadline of its own: the test's time limit ends a check that is never let go.
            WaitUntil([&] { return gate_->open || cancelled(); },
                      std::chrono::steady_clock::time_point::max());
            if (!gate_->open && cancelled()) {
                ++gate_->cancelled;
                return {{caption_, "failed: cancelled"}};
            }
        }
        return states_(root);
    }
    std::vector<StoreReport> Install(const std::string&, const RootIdentity&,
                                     const CancelToken*) const override {
        return {{caption_, "failed: a fake store changes nothing"}};
    }
    std::vector<StoreReport> Remove(const RootIdentity&, const CancelToken*) const override {
        return {{caption_, "failed: a fake store changes nothing"}};
    }
    std::vector<ListedRoot> List(std::string&, const CancelToken*) const override { return {}; }

private:
    std::string key_;
    std::string caption_;
    std::string missing_;
    States states_;
    std::shared_ptr<Gate> gate_;
};

// The four stores; each says "not trusted" unless given its own states or what is missing.
struct StoreSetup {
    States nss = Says(kNss, "not trusted");
    States firefox = Says("Firefox profile default-release", "not trusted");
    States system = Says(kSystem, "not trusted");
    States java = Says(kJava, "not trusted");
    std::string firefoxMissing;
    std::string javaMissing;
    std::shared_ptr<Gate> nssGate;
    std::shared_ptr<Gate> systemGate;
};

std::shared_ptr<const TrustStores> Stores(const StoreSetup& setup) {
    auto stores = std::make_shared<TrustStores>();
    stores->push_back(std::make_unique<FakeStore>("nss", kNss, "", setup.nss, setup.nssGate));
    stores->push_back(
        std::make_unique<FakeStore>("firefox", kFirefox, setup.firefoxMissing, setup.firefox));
    stores->push_back(
        std::make_unique<FakeStore>("system", kSystem, "", setup.system, setup.systemGate));
    stores->push_back(std::make_unique<FakeStore>("java", kJava, setup.javaMissing, setup.java));
    return stores;
}

// A self-signed certificate in Certs, made by the OpenSSL program; what went wrong, or nothing.
QString MakeCertificate(const QString& name, const std::vector<std::string>& extensions) {
    std::vector<std::string> arguments = {OpenSSLProgram(),
                                          "req",
                                          "-x509",
                                          "-newkey",
                                          "ec",
                                          "-pkeyopt",
                                          "ec_paramgen_curve:P-256",
                                          "-nodes",
                                          "-keyout",
                                          "Certs/" + name.toStdString() + ".key",
                                          "-out",
                                          "Certs/" + name.toStdString() + ".crt",
                                          "-subj",
                                          "/CN=" + name.toStdString() + " Root",
                                          "-days",
                                          "30"};
    for (const std::string& extension : extensions) {
        arguments.push_back("-addext");
        arguments.push_back(extension);
    }
    const RunResult result = RunAndCapture({arguments, std::nullopt});
    return result.Succeeded() ? QString() : QString::fromStdString(result.output);
}

QStringList Checked(const TrustDialog& dialog) {
    QStringList keys;
    for (const std::string& key : dialog.Choice().stores) {
        keys << QString::fromStdString(key);
    }
    return keys;
}

QString State(const QWidget& dialog, const char* key) {
    return Child<QLabel>(dialog, QStringLiteral("trustState_") + QLatin1String(key))->text();
}

QCheckBox* Box(const QWidget& dialog, const char* key) {
    return Child<QCheckBox>(dialog, QStringLiteral("trustStore_") + QLatin1String(key));
}

QPushButton* Ok(const QWidget& dialog) {
    return Child<QDialogButtonBox>(dialog, {})->button(QDialogButtonBox::Ok);
}

// Calls `act` with the trust dialog once it is open and has read the states.
void WhenTrustDialogIsReady(std::function<void(TrustDialog&)> act) {
    auto* poll = new QTimer;
    QObject::connect(poll, &QTimer::timeout, poll, [poll, act = std::move(act)] {
        auto* dialog = qobject_cast<TrustDialog*>(QApplication::activeModalWidget());
        if (dialog != nullptr && !dialog->Checking()) {
            poll->deleteLater();
            poll->stop();
            act(*dialog);
        }
    });
    poll->start(20);
}

} // namespace

class TrustDialogTest : public QObject {
    Q_OBJECT

private slots:
    void initTestCase() {
        // The stores of the real engine stay in the temporary home folder as well.
        const QByteArray home = qgetenv("HOME");
        qputenv("SEALBRIGHT_SYSTEM_STORE_PREFIX", home + "/system");
        qputenv("SEALBRIGHT_JAVA_KEYSTORE", home + "/java/cacerts");
        folder_ = std::make_unique<WorkingFolder>();
        QVERIFY(QDir().mkdir(QStringLiteral("Certs")));
        // The OpenSSL program reads the working folder's configuration, as the operations write it.
        QFile configuration(QStringLiteral("openssl.cfg"));
        QVERIFY(configuration.open(QIODevice::WriteOnly));
        configuration.close();
        const std::string authority = "basicConstraints=critical,CA:TRUE";
        QCOMPARE(MakeCertificate(QStringLiteral("CA"), {authority}), QString());
        QCOMPARE(MakeCertificate(QStringLiteral("Lab"),
                                 {authority, "nameConstraints=critical,permitted;DNS:.test"}),
                 QString());
        QCOMPARE(MakeCertificate(QStringLiteral("www"), {"basicConstraints=critical,CA:FALSE"}),
                 QString());
        QFile broken(QStringLiteral("Certs/broken.crt"));
        QVERIFY(broken.open(QIODevice::WriteOnly));
        broken.write("not a certificate\n");
    }
    void cleanupTestCase() { folder_.reset(); }

    void rowsAndMissingTools() {
        StoreSetup setup;
        setup.firefoxMissing = "no Firefox profile found";
        setup.javaMissing = "keytool is missing (install default-jre)";
        setup.system = Says(kSystem, "trusted");
        TrustDialog dialog(true, QStringLiteral("CA"), Stores(setup));
        QCOMPARE(dialog.objectName(), QStringLiteral("trustDialog"));
        QCOMPARE(dialog.windowTitle(), QStringLiteral("Trust Root"));
        auto* certificate = Child<QComboBox>(dialog, QStringLiteral("trustCertificate"));
        QCOMPARE(certificate->currentText(), QStringLiteral("CA"));
        QCOMPARE(certificate->count(), 4);

        const QList<QCheckBox*> boxes = dialog.findChildren<QCheckBox*>();
        QStringList captions;
        for (const QCheckBox* box : boxes) {
            captions << box->objectName() + QStringLiteral(" ") + box->text();
        }
        QCOMPARE(captions, (QStringList{QStringLiteral("trustStore_nss ") + kNss,
                                        QStringLiteral("trustStore_firefox ") + kFirefox,
                                        QStringLiteral("trustStore_system ") + kSystem,
                                        QStringLiteral("trustStore_java ") + kJava}));

        QTRY_VERIFY_WITH_TIMEOUT(!dialog.Checking(), kTimeout);
        QCOMPARE(State(dialog, "nss"), QStringLiteral("not trusted"));
        QCOMPARE(State(dialog, "firefox"), QStringLiteral("no Firefox profile found"));
        QCOMPARE(State(dialog, "system"), QStringLiteral("trusted"));
        QCOMPARE(State(dialog, "java"), QStringLiteral("keytool is missing (install default-jre)"));
        QVERIFY(Box(dialog, "nss")->isEnabled() && Box(dialog, "system")->isEnabled());
        QVERIFY(!Box(dialog, "firefox")->isEnabled() && !Box(dialog, "java")->isEnabled());
    }

    void defaultChecks_data() {
        QTest::addColumn<bool>("install");
        QTest::addColumn<bool>("firefoxMissing");
        QTest::addColumn<QStringList>("checked");
        // nss and system say "not trusted"; Firefox's second profile and Java say "trusted".
        QTest::newRow("installing: this user's own stores")
            << true << false << QStringList{"nss", "firefox"};
        QTest::newRow("installing without Firefox") << true << true << QStringList{"nss"};
        QTest::newRow("removing: the stores that trust it")
            << false << false << QStringList{"firefox", "java"};
        QTest::newRow("removing without Firefox") << false << true << QStringList{"java"};
    }
    void defaultChecks() {
        QFETCH(bool, install);
        QFETCH(bool, firefoxMissing);
        QFETCH(QStringList, checked);
        StoreSetup setup;
        setup.firefox = [](const RootIdentity&) {
            return std::vector<StoreReport>{{"Firefox profile a", "not trusted"},
                                            {"Firefox profile b", "trusted"}};
        };
        setup.java = Says(kJava, "trusted");
        if (firefoxMissing) {
            setup.firefoxMissing = "no Firefox profile found";
        }
        TrustDialog dialog(install, QStringLiteral("CA"), Stores(setup));
        QCOMPARE(dialog.windowTitle(), install ? QStringLiteral("Trust Root")
                                               : QStringLiteral("Remove Root from Trust Stores"));
        QTRY_VERIFY_WITH_TIMEOUT(!dialog.Checking(), kTimeout);
        QCOMPARE(Checked(dialog), checked);
        if (!firefoxMissing) {
            QCOMPARE(State(dialog, "firefox"),
                     QStringLiteral("Firefox profile a: not trusted\nFirefox profile b: trusted"));
        }
        QVERIFY(Ok(dialog)->isEnabled());

        // Nothing to do; then what the operation gets: the root's file, the direction, the
        // checked stores in their order.
        for (const char* key : {"nss", "firefox", "system", "java"}) {
            Box(dialog, key)->setChecked(false);
        }
        QVERIFY(!Ok(dialog)->isEnabled());
        Box(dialog, "system")->setChecked(true);
        Box(dialog, "nss")->setChecked(true);
        QVERIFY(Ok(dialog)->isEnabled());
        const TrustChoice choice = dialog.Choice();
        QCOMPARE(choice.certificate, std::string("./Certs/CA.crt"));
        QCOMPARE(choice.install, install);
        QCOMPARE(Checked(dialog), (QStringList{"nss", "system"}));
    }

    void statesArriveWithoutBlocking() {
        StoreSetup setup;
        setup.systemGate = std::make_shared<Gate>();
        TrustDialog dialog(true, QStringLiteral("CA"), Stores(setup));
        dialog.show();
        QVERIFY(QTest::qWaitForWindowExposed(&dialog));
        bool timerFired = false;
        QTimer::singleShot(0, &dialog, [&] { timerFired = true; });
        // The store is still busy while the window goes on handling events.
        QTRY_VERIFY_WITH_TIMEOUT(setup.systemGate->arrived == 1 && timerFired, kTimeout);
        QVERIFY(dialog.Checking());
        for (const char* key : {"nss", "firefox", "system", "java"}) {
            QCOMPARE(State(dialog, key), QStringLiteral("checking..."));
        }
        QVERIFY(!Ok(dialog)->isEnabled());

        setup.systemGate->open = true;
        QTRY_COMPARE_WITH_TIMEOUT(State(dialog, "system"), QStringLiteral("not trusted"), kTimeout);
        QVERIFY(Ok(dialog)->isEnabled());
    }

    void anotherCertificateIsCheckedAnew() {
        StoreSetup setup;
        setup.nssGate = std::make_shared<Gate>();
        setup.nss = [](const RootIdentity& root) {
            return std::vector<StoreReport>{
                {kNss, root.commonName == "Lab Root" ? "trusted" : "not trusted"}};
        };
        TrustDialog dialog(false, QStringLiteral("CA"), Stores(setup));
        QTRY_VERIFY_WITH_TIMEOUT(setup.nssGate->arrived == 1, kTimeout);

        Child<QComboBox>(dialog, QStringLiteral("trustCertificate"))
            ->setCurrentText(QStringLiteral("Lab"));
        // The check of CA is given up, the window not waiting for it.
        QTRY_COMPARE_WITH_TIMEOUT(setup.nssGate->cancelled.load(), 1, kTimeout);
        QCOMPARE(State(dialog, "nss"), QStringLiteral("checking..."));
        QTRY_VERIFY_WITH_TIMEOUT(setup.nssGate->arrived == 2, kTimeout);
        setup.nssGate->open = true;
        QTRY_COMPARE_WITH_TIMEOUT(State(dialog, "nss"), QStringLiteral("trusted"), kTimeout);
        QCOMPARE(Checked(dialog), QStringList{"nss"});
        QCOMPARE(dialog.Choice().certificate, std::string("./Certs/Lab.crt"));
    }

    void whatTheCertificateAllows_data() {
        QTest::addColumn<QString>("certificate");
        QTest::addColumn<bool>("trustable");
        QTest::addColumn<QString>("note"); // how it starts; empty: no note
        QTest::newRow("root without name constraints")
            << "CA" << true
            << "This root has no name constraints: once trusted, it can vouch for any name.";
        QTest::newRow("root with name constraints") << "Lab" << true << "";
        QTest::newRow("not an authority")
            << "www" << false << "Certs/www.crt is not a root certificate authority";
        QTest::newRow("not a certificate") << "broken" << false << "?";
    }
    void whatTheCertificateAllows() {
        QFETCH(QString, certificate);
        QFETCH(bool, trustable);
        QFETCH(QString, note);
        TrustDialog dialog(true, certificate, Stores({}));
        QTRY_VERIFY_WITH_TIMEOUT(!dialog.Checking(), kTimeout);
        auto* shown = Child<QLabel>(dialog, QStringLiteral("trustNote"));
        if (note.isEmpty()) {
            QVERIFY2(shown->isHidden(), qPrintable(shown->text()));
        } else {
            QVERIFY(!shown->isHidden());
            if (note != QStringLiteral("?")) { // the engine's own words
                QVERIFY2(shown->text().startsWith(note), qPrintable(shown->text()));
            }
        }
        QCOMPARE(Ok(dialog)->isEnabled(), trustable);
        QCOMPARE(Box(dialog, "nss")->isEnabled(), trustable);
    }

    // The real engine: the root of a chain made through the window into the temporary home's
    // NSS database, seen there when the dialog opens again, then removed.
    void trustAndRemoveThroughTheWindow() {
        const WorkingFolder chainFolder;
        MainWindow window(&English);
        window.show();
        QVERIFY(QTest::qWaitForWindowActive(&window));
        MessageBoxWatcher boxes(QMessageBox::Yes);
        Child<QLineEdit>(window.Form(), QStringLiteral("eCommonName"))
            ->setText(QStringLiteral("Trust Test Root"));
        QTest::mouseClick(Child<QPushButton>(window.Form(), QStringLiteral("GenerateCA")),
                          Qt::LeftButton);
        QTRY_VERIFY_WITH_TIMEOUT(ButtonsAtRest(window.Form()), kTimeout);
        QVERIFY(QFile::exists(QStringLiteral("Certs/CA.crt")));
        const auto log = [&] {
            return Child<QPlainTextEdit>(window.Form(), QStringLiteral("Memo1"))->toPlainText();
        };
        const auto outcome = [&] {
            return Child<StatusLabel>(window, QStringLiteral("operationOutcome"))->FullText();
        };
        const auto run = [&](const char* action, std::function<void(TrustDialog&)> act) {
            WhenTrustDialogIsReady(std::move(act));
            Child<QAction>(window, QLatin1String(action))->trigger();
            QTRY_VERIFY_WITH_TIMEOUT(ButtonsAtRest(window.Form()), kTimeout);
        };

        QString before;
        run("actionTrustRoot", [&](TrustDialog& dialog) {
            before = State(dialog, "nss");
            QStringList chosen = Checked(dialog);
            if (chosen.contains(QStringLiteral("nss"))) {
                dialog.accept();
            } else {
                dialog.reject();
            }
        });
        QCOMPARE(before, QStringLiteral("not trusted"));
        // The operation asked once about the missing name constraints, and did it.
        QCOMPARE(boxes.Count(), 1);
        QVERIFY2(boxes.LastText().contains(QStringLiteral("has no name constraints")),
                 qPrintable(boxes.LastText()));
        QVERIFY2(log().contains(QStringLiteral("%1: installed and verified").arg(kNss)),
                 qPrintable(log()));
        QCOMPARE(outcome(), QStringLiteral("Root trusted by the chosen stores"));

        QString again;
        QStringList toRemove;
        run("actionUntrustRoot", [&](TrustDialog& dialog) {
            again = State(dialog, "nss");
            toRemove = Checked(dialog);
            dialog.accept();
        });
        QCOMPARE(again, QStringLiteral("trusted"));
        QCOMPARE(toRemove, QStringList{"nss"});
        QVERIFY2(log().contains(QStringLiteral("%1: removed and verified").arg(kNss)),
                 qPrintable(log()));
        QCOMPARE(outcome(), QStringLiteral("Root removed from the chosen stores"));
        QCOMPARE(boxes.Count(), 1); // removing asks nothing
    }

private:
    std::unique_ptr<WorkingFolder> folder_;
};

} // namespace sealbright::test

SEALBRIGHT_TEST_MAIN_WITH_TEMPORARY_HOME(sealbright::test::TrustDialogTest)
#include "TrustDialogTest.moc"
