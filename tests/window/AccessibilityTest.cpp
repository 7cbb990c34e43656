// What a screen reader and a keyboard get: every control's accessible name (through Qt's
// accessibility interface), the labels as buddies of their edits, and a whole chain made by key
// presses alone with the real OpenSSL program.

#include "WindowTestSupport.h"
#include "widgets/StatusLabel.h"
#include "window/MainWindow.h"

#include <QAccessible>
#include <QApplication>
#include <QDir>
#include <QFileInfo>
#include <QLabel>
#include <QLineEdit>
#include <QProcess>
#include <QPushButton>
#include <QTest>

#include <memory>

using namespace sealbright;
using sealbright::test::Child;

namespace {

// Generous: a 2048-bit key on a busy two-core machine takes seconds, not minutes.
constexpr int kOperationTimeout = 120000;

// "UpDown_KeySize/up": a control inside a named control.
QWidget* Control(const QWidget& root, const QString& path) {
    const QWidget* parent = &root;
    QWidget* control = nullptr;
    for (const QString& name : path.split(u'/')) {
        control = Child<QWidget>(*parent, name);
        parent = control;
    }
    return control;
}

QAccessibleInterface* Accessible(QObject* object) {
    QAccessibleInterface* interface = QAccessible::queryAccessibleInterface(object);
    if (interface == nullptr) {
        throw std::runtime_error("no accessible interface for " +
                                 object->objectName().toStdString());
    }
    return interface;
}

} // namespace

class AccessibilityTest : public QObject {
    Q_OBJECT

private slots:
    void init();
    void cleanup();

    void names_data();
    void names();
    void decorativePicturesHaveNoName();
    void everyControlHasAName();
    void chainByKeyPressesAlone();

private:
    // Presses Tab (or Shift+Tab) `count` times where the focus is; returns where it is then.
    QString Tab(int count, bool forwards = true);
    void Press(Qt::Key key, Qt::KeyboardModifiers modifiers = Qt::NoModifier) {
        QTest::keyClick(QApplication::focusWidget(), key, modifiers);
    }
    bool Idle() { return test::ButtonsAtRest(window_->Form()); }
    QString Outcome() { return Child<StatusLabel>(*window_, "operationOutcome")->FullText(); }

    std::unique_ptr<test::WorkingFolder> folder_;
    std::unique_ptr<MainWindow> window_;
};

void AccessibilityTest::init() {
    folder_ = std::make_unique<test::WorkingFolder>();
    window_ = std::make_unique<MainWindow>(&test::English);
    window_->show();
    QVERIFY(QTest::qWaitForWindowActive(window_.get()));
}

void AccessibilityTest::cleanup() {
    window_.reset();
    folder_.reset();
}

void AccessibilityTest::names_data() {
    QTest::addColumn<QString>("name");
    QTest::addColumn<QString>("label"); // the label that is the control's buddy, or empty
    QTest::addColumn<bool>("described");

    struct Row {
        const char* control;
        const char* name;
        const char* label;
        bool described;
    };
    const Row rows[] = {
        {"Memo1", "Log", "", true},
        {"Memo2", "How to create certificates", "", false},
        {"Image2", "Certificate hierarchy", "", true},

        {"eCAName", "Root CA Name", "Label1", true},
        {"GenerateCA", "Gen Root CA", "", true},

        {"eKeySize", "Key Size", "lKeySize", true},
        {"UpDown_KeySize", "Key size stepper", "", false},
        {"UpDown_KeySize/up", "Double key size", "", false},
        {"UpDown_KeySize/down", "Halve key size", "", false},
        {"eKeyPasswd", "Password", "Label4", true},
        {"eValidityCA", "Validity Time (in days)", "Label3", true},
        {"UpDown_ValidityCA", "Validity stepper", "", false},
        {"UpDown_ValidityCA/up", "One year more", "", false},
        {"UpDown_ValidityCA/down", "One year less", "", false},
        {"lYears", "1 Year", "", true},

        {"eCommonName", "Common Name", "lCommonName", true},
        {"eCountry", "Country", "lCountry", false},
        {"eEmailAddress", "Email Address", "lEmailAddress", false},
        {"eLocation", "Location", "lLocation", false},
        {"eOrganisation", "Organisation", "lOrganisation", false},
        {"eOrganisationalUnit", "Organisational Unit", "lOrganisationalUnit", false},
        {"eState", "State", "lState", false},

        {"eSubCAName", "Sub CA Name", "Label2", true},
        {"bGenSubCA", "Gen Sub CA", "", true},

        {"eKeyName", "Key Name", "FileName", true},
        {"generateKey", "Generate Key", "", true},
        {"getVersion", "get version", "Label6", true},
        {"checkRootCA", "checkRootCA", "Label10", true},

        {"eUserName", "User Cert Name", "Label5", true},
        {"Button1", "Gen User Cert", "", true},

        {"gbKeyParameters", "1 - Set Key Parameters", "", false},
        {"GroupBox1", "2 - Set Distinguished Name", "", false},
    };
    for (const Row& row : rows) {
        QTest::newRow(row.control) << row.name << row.label << row.described;
    }
}

void AccessibilityTest::names() {
    QFETCH(QString, name);
    QFETCH(QString, label);
    QFETCH(bool, described);
    QWidget* control = Control(window_->Form(), QString::fromLatin1(QTest::currentDataTag()));
    QAccessibleInterface* accessible = Accessible(control);
    QCOMPARE(accessible->text(QAccessible::Name), name);
    QCOMPARE(!accessible->text(QAccessible::Description).isEmpty(), described);
    if (label.isEmpty()) {
        return;
    }

    // The label is the control's buddy, and a screen reader hears it as its label; its caption
    // is as it was, with no mnemonic.
    auto* caption = Child<QLabel>(window_->Form(), label);
    QCOMPARE(caption->buddy(), control);
    QVERIFY(!caption->text().contains(u'&'));
    QStringList labelledBy; // the label, and the group box the control is in
    for (const auto& [related, relation] : accessible->relations(QAccessible::Label)) {
        labelledBy << related->object()->objectName();
    }
    QVERIFY2(labelledBy.contains(label), qPrintable(labelledBy.join(", ")));
}

void AccessibilityTest::decorativePicturesHaveNoName() {
    for (const char* picture : {"Image1", "Image3"}) {
        QAccessibleInterface* accessible = Accessible(Child<QWidget>(window_->Form(), picture));
        QCOMPARE(accessible->role(), QAccessible::Graphic);
        QCOMPARE(accessible->text(QAccessible::Name), QString());
    }
}

void AccessibilityTest::everyControlHasAName() {
    // Walks the window as a screen reader sees it: every control of the form, every menu item
    // and the status bar's folder and options have a name. Left out: the decorative pictures,
    // the insides of Qt's own widgets (scroll bars of the two text panes) and the form itself.
    const QStringList decorative = {"Image1", "Image3"};
    QStringList unnamed;
    int named = 0;
    std::function<void(QAccessibleInterface*)> walk = [&](QAccessibleInterface* node) {
        QObject* object = node->object();
        const QString objectName = object != nullptr ? object->objectName() : QString();
        const bool isControl = !objectName.isEmpty() && !objectName.startsWith("qt_") &&
                               objectName != "Form1" && !decorative.contains(objectName);
        const bool isMenuItem = node->role() == QAccessible::MenuItem;
        if (isControl || isMenuItem) {
            if (node->text(QAccessible::Name).isEmpty()) {
                unnamed << (objectName.isEmpty() ? QStringLiteral("a menu item") : objectName);
            } else {
                ++named;
            }
        }
        for (int child = 0; child < node->childCount(); ++child) {
            walk(node->child(child));
        }
    };
    walk(Accessible(window_.get()));
    QVERIFY2(unnamed.isEmpty(), qPrintable(unnamed.join(", ")));
    // The walk reached them all: the form's 48 named controls and the steppers' 4 arrows, the
    // menu bar's 3 entries, their 3 menus and 16 items, the window, 5 parts of the status bar
    // (folder, outcome, verdict, expiring certificates, options) and its Cancel button for the
    // operations of the menu.
    QCOMPARE(named, 48 + 4 + 3 + 3 + 16 + 1 + 5 + 1);
}

QString AccessibilityTest::Tab(int count, bool forwards) {
    for (int press = 0; press < count; ++press) {
        Press(Qt::Key_Tab, forwards ? Qt::NoModifier : Qt::ShiftModifier);
    }
    return QApplication::focusWidget()->objectName();
}

void AccessibilityTest::chainByKeyPressesAlone() {
    // The focus starts in the log; the key size goes down and back up through the menu's keys.
    QCOMPARE(QApplication::focusWidget()->objectName(), QStringLiteral("Memo1"));
    Press(Qt::Key_Down, Qt::ControlModifier | Qt::ShiftModifier);
    QCOMPARE(Child<QLineEdit>(window_->Form(), "eKeySize")->text(), QStringLiteral("1024"));
    Press(Qt::Key_Up, Qt::ControlModifier | Qt::ShiftModifier);
    QCOMPARE(Child<QLineEdit>(window_->Form(), "eKeySize")->text(), QStringLiteral("2048"));

    QCOMPARE(Tab(3), QStringLiteral("eKeyPasswd"));
    QTest::keyClicks(QApplication::focusWidget(), "by keys alone");
    QCOMPARE(Tab(2), QStringLiteral("eCommonName"));
    QTest::keyClicks(QApplication::focusWidget(), "localhost");
    QCOMPARE(Tab(1), QStringLiteral("eCountry"));
    QTest::keyClicks(QApplication::focusWidget(), "CH");

    // Back to "Gen Root CA" and press it with Space.
    QCOMPARE(Tab(5, false), QStringLiteral("GenerateCA"));
    Press(Qt::Key_Space);
    QVERIFY(!Idle());
    QTRY_VERIFY_WITH_TIMEOUT(Idle(), kOperationTimeout);
    QCOMPARE(Outcome(), QStringLiteral("Wrote Certs/CA.key, Certs/CA.crt"));

    // The sub CA a common name of its own, typed over the old one.
    QCOMPARE(Tab(4), QStringLiteral("eCommonName"));
    Press(Qt::Key_A, Qt::ControlModifier);
    QTest::keyClicks(QApplication::focusWidget(), "localhost Sub CA");
    QCOMPARE(Tab(7), QStringLiteral("bGenSubCA"));
    Press(Qt::Key_Space);
    QTRY_VERIFY_WITH_TIMEOUT(Idle(), kOperationTimeout);
    QCOMPARE(Outcome(), QStringLiteral("Wrote Certs/sub_CA.key, Certs/sub_CA.crt"));

    QCOMPARE(Tab(7, false), QStringLiteral("eCommonName"));
    Press(Qt::Key_A, Qt::ControlModifier);
    QTest::keyClicks(QApplication::focusWidget(), "localhost");
    QCOMPARE(Tab(13), QStringLiteral("Button1"));
    Press(Qt::Key_Space);
    QTRY_VERIFY_WITH_TIMEOUT(Idle(), kOperationTimeout);
    QCOMPARE(Outcome(), QStringLiteral("Wrote Certs/User.key, Certs/User.crt"));

    for (const char* file : {"Certs/CA.crt", "Certs/sub_CA.crt", "Certs/User.crt"}) {
        QVERIFY2(QFileInfo(file).size() > 0, file);
    }
    QVERIFY(test::ReadText("Certs/User.key").contains("ENCRYPTED PRIVATE KEY"));
    QProcess verify;
    verify.start("openssl", {"verify", "-x509_strict", "-CAfile", "Certs/CA.crt", "-untrusted",
                             "Certs/sub_CA.crt", "Certs/User.crt"});
    QVERIFY(verify.waitForFinished(kOperationTimeout));
    const QString said =
        QString::fromUtf8(verify.readAllStandardOutput() + verify.readAllStandardError());
    QVERIFY2(verify.exitCode() == 0, qPrintable(said));
    QCOMPARE(said, QStringLiteral("Certs/User.crt: OK\n"));
}

SEALBRIGHT_TEST_MAIN_WITH_TEMPORARY_HOME(AccessibilityTest)
#include "AccessibilityTest.moc"
