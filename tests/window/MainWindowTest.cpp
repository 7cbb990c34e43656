// The main window around the form: the form unchanged inside it, the menus and their keys, the
// key size by keyboard, the status bar, "Open Folder..." and the About box.

#include "window/MainWindow.h"

#include "TestHierarchy.h"
#include "TestSupport.h"
#include "WindowTestSupport.h"
#include "inventory/Inventory.h"
#include "widgets/StatusLabel.h"
#include "widgets/UpDown.h"
#include "window/StatusTexts.h"
#include "window/TForm1.h"
#include "window/WorkingFolder.h"

#include <QAction>
#include <QApplication>
#include <QDir>
#include <QFileDialog>
#include <QFileInfo>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QMenuBar>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QSignalSpy>
#include <QStatusBar>
#include <QTest>
#include <QTimer>
#include <QToolButton>

#include <fcntl.h>
#include <memory>
#include <optional>
#include <sys/stat.h>
#include <unistd.h>

using namespace sealbright;
using sealbright::test::Child;

namespace {

// One minute in milliseconds. It bounds operations that run openssl and the wait for the window to
// come back to rest.
constexpr int kTimeout = 60000;

// A label of the status bar, whole.
QString StatusText(const MainWindow& window, const char* name) {
    // FullText is the whole text, unlike what the label shows when it has too little room (see
    // statusBarAtStart).
    return Child<StatusLabel>(window, QString::fromLatin1(name))->FullText();
}

QString Canonical(const QString& path) {
    // canonicalFilePath resolves links and "..", so a folder reached through a symbolic link still
    // compares equal. It is empty for a path that does not exist.
    return QFileInfo(path).canonicalFilePath();
}

} // namespace

class MainWindowTest : public QObject {
    Q_OBJECT

private slots:
    void init();
    void cleanup();

    void window();
    void formUnchangedInside();
    void focusAndTabOrderInside();
    void menus_data();
    void menus();
    void quit();
    void keySizeByKeyboard_data();
    void keySizeByKeyboard();
    void keySizeMenuKeepsTheStepperLimits();
    void keySizeMenuAndArrowsShareThePosition();
    void statusBarAtStart();
    void optionsSummaryFollowsTheKeySize();
    void statusBarKeepsTheVerdictWhole();
    void statusBarPartsWhole_data();
    void statusBarPartsWhole();
    void expiringCertificatesInTheStatusBar();
    void optionsPlace();
    void outcomeAfterEachOperation_data();
    void outcomeAfterEachOperation();
    void openFolderThroughItsDialog();
    void openFolderCancelled();
    void openFolderThatCannotBeEntered();
    void folderItemsDisabledWhileRunning();
    void menuOperationCancelled_data();
    void menuOperationCancelled();
    void about_data();
    void about();

private:
    // Tests that need focus or keyboard shortcuts call this first; the others work on the window
    // without showing it.
    void Show() {
        window_->show();
        QVERIFY(QTest::qWaitForWindowActive(window_.get()));
    }
    QAction* Action(const char* name) {
        return Child<QAction>(*window_, QString::fromLatin1(name));
    }
    QLineEdit* Edit(const char* name) {
        return Child<QLineEdit>(*window_, QString::fromLatin1(name));
    }
    QString KeySize() { return Edit("eKeySize")->text(); }
    // The form's operation buttons being at rest is the test's sign that no operation is running.
    bool Idle() { return test::ButtonsAtRest(window_->Form()); }

    // cleanup resets the window before the working folder it works in.
    std::unique_ptr<test::WorkingFolder> folder_;
    std::unique_ptr<MainWindow> window_;
};

void MainWindowTest::init() {
    folder_ = std::make_unique<test::WorkingFolder>();
    window_ = std::make_unique<MainWindow>(&test::English);
}

void MainWindowTest::cleanup() {
    window_.reset();
    folder_.reset();
}

void MainWindowTest::window() {
    Show();
    QCOMPARE(window_->windowTitle(), QStringLiteral("Sealbright"));
    QVERIFY(!window_->windowIcon().isNull());
    // The form is the central widget, reached by reference through Form().
    QCOMPARE(window_->centralWidget(), &window_->Form());
    QCOMPARE(window_->Form().objectName(), QStringLiteral("Form1"));
    // The form keeps the client area it was laid out for; the bars come on top of it.
    QCOMPARE(window_->Form().size(), QSize(578, 552));
    // The form starts on the pixel row right after the menu bar, and the status bar right after
    // the form: no gap and no overlap.
    QCOMPARE(window_->Form().geometry().top(), window_->menuBar()->geometry().bottom() + 1);
    QCOMPARE(window_->statusBar()->geometry().top(), window_->Form().geometry().bottom() + 1);
}

void MainWindowTest::formUnchangedInside() {
    // Every control of the form sits where it sits in a form of its own, in the same container.
    const TForm1 alone(&test::English);
    Show();
    // The controls of the form's tables: its own children and those of its group boxes.
    QList<const QWidget*> controls;
    // Only two levels are gathered: the form's direct children, and the direct children of its
    // group boxes.
    for (const QWidget* control : alone.findChildren<QWidget*>(Qt::FindDirectChildrenOnly)) {
        controls << control;
        if (qobject_cast<const QGroupBox*>(control) != nullptr) {
            for (const QWidget* inner :
                 control->findChildren<QWidget*>(Qt::FindDirectChildrenOnly)) {
                controls << inner;
            }
        }
    }
    QCOMPARE(controls.size(), 50); // the 11 on the form and the 39 in its groups
    for (const QWidget* control : controls) {
        const QString name = control->objectName();
        const auto* inside = Child<QWidget>(window_->Form(), name);
        // Containers are compared by name, not by pointer, because the two forms are separate
        // objects.
        QCOMPARE(inside->parentWidget()->objectName(), control->parentWidget()->objectName());
        QVERIFY2(inside->geometry() == control->geometry(), qPrintable(name));
        // mapTo gives each control's top-left in its own form's coordinates. A container that
        // moved fails here even when the control's own geometry is unchanged.
        QVERIFY2(inside->mapTo(&window_->Form(), QPoint()) == control->mapTo(&alone, QPoint()),
                 qPrintable(name));
    }

    // Resizing the window moves nothing.
    const QPoint before =
        Child<QWidget>(window_->Form(), "eUserName")->mapTo(window_.get(), QPoint());
    // The new size is smaller than the form's 578 by 552.
    window_->resize(300, 200);
    // qWait(0) lets the resize and layout events run before positions are read again.
    QTest::qWait(0);
    QCOMPARE(Child<QWidget>(window_->Form(), "eUserName")->mapTo(window_.get(), QPoint()), before);
    // This is the same geometry the LayoutTest table lists for eUserName.
    QCOMPARE(Child<QWidget>(window_->Form(), "eUserName")->geometry(), QRect(13, 28, 121, 21));
}

void MainWindowTest::focusAndTabOrderInside() {
    Show();
    // It is the same order as the tab round of the form on its own.
    const QStringList order = {
        "Memo1",         "GenerateCA",          "eCAName",
        "eKeyPasswd",    "eValidityCA",         "eCommonName",
        "eCountry",      "eEmailAddress",       "eLocation",
        "eOrganisation", "eOrganisationalUnit", "eState",
        "bGenSubCA",     "eSubCAName",          "generateKey",
        "eKeyName",      "getVersion",          "checkRootCA",
        "Button1",       "eUserName",           "Memo2",
    };
    QCOMPARE(QApplication::focusWidget()->objectName(), order.front());
    // The menu bar and the status bar take no place in the round.
    for (qsizetype step = 1; step <= order.size(); ++step) {
        QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab);
        // After order.size() presses the modulo gives index 0, so the focus must be back on Memo1.
        QCOMPARE(QApplication::focusWidget()->objectName(), order.at(step % order.size()));
    }
    // Shift+Tab then walks the round backwards from Memo1: the first press lands on Memo2, the
    // last entry, and the last press on Memo1 again.
    for (qsizetype step = order.size() - 1; step >= 0; --step) {
        QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab, Qt::ShiftModifier);
        QCOMPARE(QApplication::focusWidget()->objectName(), order.at(step));
    }
}

void MainWindowTest::menus_data() {
    QTest::addColumn<QString>("menu");
    QTest::addColumn<QStringList>("items"); // without their mnemonics
    QTest::addColumn<QStringList>("keys");
    // Separators are skipped, and an item with no shortcut gives an empty string, so the two lists
    // line up one to one with the items.
    QTest::newRow("File") << "menuFile" << QStringList{"Open Folder...", "Import...", "Quit"}
                          << QStringList{"Ctrl+O", "", "Ctrl+Q"};
    QTest::newRow("Certificate")
        << "menuCertificate"
        << QStringList{"Double Key Size",    "Halve Key Size",   "Verify Chain",
                       "Test TLS Handshake", "Show Commands...", "Export...",
                       "Sign Request...",    "Trust Root...",    "Remove Root from Trust Stores...",
                       "Publish CRL...",     "Serve OCSP...",    "Certificates..."}
        << QStringList{"Ctrl+Shift+Up", "Ctrl+Shift+Down", "", "", "", "", "", "", "", "", "", ""};
    QTest::newRow("Help") << "menuHelp" << QStringList{"About Sealbright"} << QStringList{""};
}

void MainWindowTest::menus() {
    QFETCH(QString, menu);
    QFETCH(QStringList, items);
    QFETCH(QStringList, keys);
    QStringList titles;
    for (QAction* action : window_->menuBar()->actions()) {
        // Ampersands mark mnemonics and are removed before comparing.
        titles << action->text().remove(u'&');
    }
    QCOMPARE(titles, (QStringList{"File", "Certificate", "Help"}));

    auto* shown = Child<QMenu>(*window_, menu);
    // The menu's title must equal the row's data tag, so the tag doubles as the expected title.
    QCOMPARE(shown->title().remove(u'&'), QString::fromLatin1(QTest::currentDataTag()));
    QStringList texts;
    QStringList shortcuts;
    for (QAction* action : shown->actions()) {
        if (!action->isSeparator()) {
            texts << action->text().remove(u'&');
            // PortableText gives the same spelling on every platform, such as "Ctrl+Shift+Up".
            shortcuts << action->shortcut().toString(QKeySequence::PortableText);
        }
    }
    QCOMPARE(texts, items);
    QCOMPARE(shortcuts, keys);
}

void MainWindowTest::quit() {
    Show();
    // Ctrl+Q is sent to the focused control, so the shortcut must work from inside the form.
    QTest::keyClick(QApplication::focusWidget(), Qt::Key_Q, Qt::ControlModifier);
    // QTRY_VERIFY retries until the window is hidden or its default timeout passes.
    QTRY_VERIFY(!window_->isVisible());
}

void MainWindowTest::keySizeByKeyboard_data() {
    QTest::addColumn<QString>("focus"); // where the keyboard focus is when the keys are pressed
    // These are edits, a button and both memos, each of which could take arrow keys for itself.
    for (const char* name :
         {"Memo1", "GenerateCA", "eKeyPasswd", "eValidityCA", "eCommonName", "Memo2"}) {
        QTest::newRow(name) << name;
    }
}

void MainWindowTest::keySizeByKeyboard() {
    QFETCH(QString, focus);
    Show();
    auto* focused = Child<QWidget>(window_->Form(), focus);
    focused->setFocus();
    QTRY_COMPARE(QApplication::focusWidget(), focused);
    const auto text = [&]() -> QString {
        if (auto* edit = qobject_cast<QLineEdit*>(focused)) {
            return edit->text();
        }
        if (auto* memo = qobject_cast<QPlainTextEdit*>(focused)) {
            return memo->toPlainText();
        }
        return {};
    };
    // The focused control's contents are kept to show afterwards that it did not take the keys.
    // For the button the text is empty both times.
    const QString before = text();

    QTest::keyClick(focused, Qt::Key_Up, Qt::ControlModifier | Qt::ShiftModifier);
    // One Ctrl+Shift+Up doubles the starting 2048 to 4096; two Ctrl+Shift+Down then halve it to
    // 1024.
    QCOMPARE(KeySize(), QStringLiteral("4096"));
    QTest::keyClick(focused, Qt::Key_Down, Qt::ControlModifier | Qt::ShiftModifier);
    QTest::keyClick(focused, Qt::Key_Down, Qt::ControlModifier | Qt::ShiftModifier);
    QCOMPARE(KeySize(), QStringLiteral("1024"));
    // The focused control neither moved the focus nor took the keys as its own.
    QCOMPARE(QApplication::focusWidget(), focused);
    QCOMPARE(text(), before);
}

void MainWindowTest::keySizeMenuKeepsTheStepperLimits() {
    QAction* doubleKeySize = Action("actionDoubleKeySize");
    QAction* halveKeySize = Action("actionHalveKeySize");
    // Ten doublings from 2048 give 2048 × 2^10 = 2097152.
    for (int press = 0; press < 10; ++press) {
        doubleKeySize->trigger();
    }
    QCOMPARE(KeySize(), QStringLiteral("2097152"));
    doubleKeySize->trigger(); // the stepper is at its upper end
    QCOMPARE(KeySize(), QStringLiteral("2097152"));
    // Twenty halvings from 2097152 (2^21) give 2^1 = 2.
    for (int press = 0; press < 20; ++press) {
        halveKeySize->trigger();
    }
    QCOMPARE(KeySize(), QStringLiteral("2"));
    halveKeySize->trigger(); // and at its lower end
    QCOMPARE(KeySize(), QStringLiteral("2"));
    // Starting at position 0 with 2048, the stepper spans -10 to 10. The menu actions move the
    // same position as the arrows.
    QCOMPARE(Child<UpDown>(window_->Form(), "UpDown_KeySize")->Position(), -10);
}

void MainWindowTest::keySizeMenuAndArrowsShareThePosition() {
    auto* stepper = Child<UpDown>(window_->Form(), "UpDown_KeySize");
    auto* up = Child<QToolButton>(*stepper, "up");
    // Nine clicks take the size to 1048576, and the menu's doubling is the tenth step. Arrows and
    // menu share one count, so an eleventh step stops at the limit.
    for (int press = 0; press < 9; ++press) {
        QTest::mouseClick(up, Qt::LeftButton);
    }
    Action("actionDoubleKeySize")->trigger(); // the tenth press
    QCOMPARE(KeySize(), QStringLiteral("2097152"));
    QTest::mouseClick(up, Qt::LeftButton); // the eleventh does nothing
    QCOMPARE(KeySize(), QStringLiteral("2097152"));
    QCOMPARE(stepper->Position(), 10);

    // A key size that is no number gives the stepper's error box, and the field keeps its text.
    Edit("eKeySize")->setText("20 48");
    test::MessageBoxWatcher boxes;
    Action("actionHalveKeySize")->trigger();
    QTRY_COMPARE(boxes.Count(), 1);
    // Halving reads the field as an integer. "20 48" is not one, and the error box quotes the text
    // as it stands.
    QCOMPARE(boxes.LastText(), QStringLiteral("'20 48' is not a valid integer value."));
    QCOMPARE(boxes.Boxes().back().icon, QMessageBox::Critical);
    QCOMPARE(KeySize(), QStringLiteral("20 48"));
}

void MainWindowTest::statusBarAtStart() {
    Show();
    // The status bar starts on the test's working folder.
    QCOMPARE(Canonical(StatusText(*window_, "workingFolder")), Canonical(folder_->Path()));
    QCOMPARE(StatusText(*window_, "optionsSummary"),
             QStringLiteral("RSA 2048 \u00b7 TLS server \u00b7 names from the common name"));
    // No operation has run yet, so the outcome part is empty.
    QCOMPARE(StatusText(*window_, "operationOutcome"), QString());
    // The status bar does not widen the window: a long folder is shortened on screen.
    auto* folder = Child<StatusLabel>(*window_, "workingFolder");
    // The 400 characters are far more than fits beside the 578-pixel form.
    folder->SetFullText(QString(400, u'x'));
    QTest::qWait(0);
    QCOMPARE(window_->Form().width(), 578);
    // The label shows a shortened text while the tool tip keeps all 400 characters.
    QVERIFY(folder->text().size() < 400);
    QCOMPARE(folder->toolTip(), QString(400, u'x'));
}

// However narrow the window, the chain's verdict is shown whole; every part of the status bar
// keeps its whole text as its tool tip and accessible description.
void MainWindowTest::statusBarKeepsTheVerdictWhole() {
    Show();
    auto* outcome = Child<StatusLabel>(*window_, "operationOutcome");
    auto* verdict = Child<StatusLabel>(*window_, "chainVerdict");
    const QString written = QStringLiteral("Wrote Certs/User.key, Certs/User.crt, and more");
    const QString summary = QStringLiteral("Chain rejected by NSS; 1 rule broken");
    outcome->SetFullText(written);
    verdict->SetFullText(summary);
    Child<StatusLabel>(*window_, "workingFolder")->SetFullText(QString(300, u'f'));
    // At 300 pixels the window is much narrower than the form, so the status bar parts have to
    // give up room.
    window_->resize(300, window_->height());
    QTest::qWait(0);
    // The verdict is still shown in full; other parts may shorten.
    QCOMPARE(verdict->text(), summary);
    for (const char* part : {"workingFolder", "operationOutcome", "chainVerdict",
                             "expiringCertificates", "optionsSummary"}) {
        auto* label = Child<StatusLabel>(*window_, part);
        QCOMPARE(label->toolTip(), label->FullText());
        QCOMPARE(label->accessibleDescription(), label->FullText());
        // Each part also needs a non-empty accessible name.
        QVERIFY2(!label->accessibleName().isEmpty(), part);
    }
    QCOMPARE(outcome->accessibleDescription(), written);
}

void MainWindowTest::statusBarPartsWhole_data() {
    QTest::addColumn<int>("width");
    QTest::newRow("at the window's own size") << 0;
    QTest::newRow("narrower") << 420;
    QTest::newRow("wide") << 1600;
}

// After a root in a folder deep in the home folder, with a verdict and certificates that end
// soon: each part the bar shows is whole, its whole text or its whole short form ("Wrote 2
// files", the folder's own name); the verdict is always shown whole, and at a wide window every
// part is.
void MainWindowTest::statusBarPartsWhole() {
    QFETCH(int, width);
    const QString deep = folder_->File("Documents/Laboratory of the institute/Certificates");
    QVERIFY(QDir().mkpath(deep));
    // OpenFolder changes into the new folder, so the root is written under it.
    QVERIFY(window_->OpenFolder(deep));
    Edit("eCommonName")->setText("Lab Root");
    Edit("eValidityCA")->setText("10");
    Show();
    QTest::mouseClick(Child<QPushButton>(window_->Form(), "GenerateCA"), Qt::LeftButton);
    QTRY_VERIFY_WITH_TIMEOUT(Idle(), kTimeout);
    QCOMPARE(StatusText(*window_, "operationOutcome"),
             QStringLiteral("Wrote Certs/CA.key, Certs/CA.crt"));
    // QTRY is used because the count of ending certificates may appear after the buttons are back
    // at rest.
    QTRY_COMPARE(StatusText(*window_, "expiringCertificates"),
                 QStringLiteral("1 certificate ends within 30 days"));
    // As the chain's check puts it once a chain is there.
    Child<StatusLabel>(*window_, "chainVerdict")
        ->SetFullText(QStringLiteral("Chain verified by OpenSSL, GnuTLS and NSS"));
    // A width of 0 leaves the window at the size it opened with.
    if (width > 0) {
        window_->resize(width, window_->height());
    }
    QTest::qWait(0);
    if (width == 0) {
        // At its own size the window is exactly as wide as the form.
        QCOMPARE(window_->Form().width(), 578);
    }
    int shown = 0;
    for (const char* part : {"workingFolder", "operationOutcome", "chainVerdict",
                             "expiringCertificates", "optionsSummary"}) {
        auto* label = Child<StatusLabel>(*window_, part);
        QCOMPARE(label->toolTip(), label->FullText());
        // Hidden parts are allowed; only their tool tip is checked.
        if (!label->isVisible()) {
            continue;
        }
        ++shown;
        // A visible part shows either its full text or its non-empty short form, never a cut-off
        // text.
        QVERIFY2(label->text() == label->FullText() ||
                     (!label->ShortText().isEmpty() && label->text() == label->ShortText()),
                 qPrintable(QStringLiteral("%1 shows \"%2\"").arg(part, label->text())));
        // A part shows something exactly when its full text is not empty.
        QVERIFY2(!label->FullText().isEmpty() == !label->text().isEmpty(), part);
        // The drawn text must fit the label's contents rectangle, so nothing is clipped.
        QVERIFY2(label->fontMetrics().horizontalAdvance(label->text()) <=
                     label->contentsRect().width(),
                 part);
        // No visible part may reach past the status bar's right edge.
        QVERIFY2(label->geometry().right() <= window_->statusBar()->width(), part);
    }
    auto* verdict = Child<StatusLabel>(*window_, "chainVerdict");
    QVERIFY(verdict->isVisible());
    QCOMPARE(verdict->text(), verdict->FullText());
    // At least two parts stay visible even in the narrow case, and at 1600 pixels all five are.
    QVERIFY(shown >= 2);
    if (width >= 1600) {
        QCOMPARE(shown, 5);
    }
}

// The certificates of the folder that end within 30 days are counted in the status bar, read
// again when a folder is opened.
void MainWindowTest::expiringCertificatesInTheStatusBar() {
    Show();
    QVERIFY(test::MakeChain());
    const std::string made = test::MakeLeaf("soon", "10");
    // MakeLeaf returns an error text, empty on success, which becomes the failure message.
    QVERIFY2(made.empty(), made.c_str());
    // Opening a folder, even the current one, reads its certificates again.
    QVERIFY(window_->OpenFolder(folder_->Path()));
    QTRY_COMPARE(StatusText(*window_, "expiringCertificates"),
                 QStringLiteral("1 certificate ends within 30 days"));

    Inventory two;
    two.entries.resize(3);
    two.entries[0].status = Status::Expiring;
    two.entries[1].status = Status::Expiring;
    two.entries[2].status = Status::Expired;
    // Two Expiring entries are counted, and the Expired one is not. The plural switches the verb
    // from "ends" to "end".
    QCOMPARE(ExpiringText(two), QStringLiteral("2 certificates end within 30 days"));
    // An empty inventory gives an empty text, so the part shows nothing.
    QCOMPARE(ExpiringText(Inventory{}), QString());
}

void MainWindowTest::optionsSummaryFollowsTheKeySize() {
    Action("actionDoubleKeySize")->trigger();
    QCOMPARE(StatusText(*window_, "optionsSummary"),
             QStringLiteral("RSA 4096 \u00b7 TLS server \u00b7 names from the common name"));

    // The summary is built from the key size text by the given function. Setting a new one redraws
    // at once with the current size, and later size changes go through it.
    window_->SetOptionsSummary([](const QString& keySize) { return "other " + keySize; });
    QCOMPARE(StatusText(*window_, "optionsSummary"), QStringLiteral("other 4096"));
    Action("actionHalveKeySize")->trigger();
    QCOMPARE(StatusText(*window_, "optionsSummary"), QStringLiteral("other 2048"));
}

void MainWindowTest::optionsPlace() {
    // The window is the QObject parent of the action and deletes it with itself.
    auto* options = new QAction(QStringLiteral("&Options..."), window_.get());
    window_->AddCertificateOptionsAction(options);
    const QList<QAction*> items = Child<QMenu>(*window_, "menuCertificate")->actions();
    // The options item comes first, then a separator, ahead of the key size items.
    QCOMPARE(items.value(0), options);
    QVERIFY(items.value(1)->isSeparator());
    QCOMPARE(items.value(2), Action("actionDoubleKeySize"));
}

void MainWindowTest::outcomeAfterEachOperation_data() {
    // What a fake ./openssl does at every call, or empty for the real program.
    QTest::addColumn<QString>("program");
    QTest::addColumn<QString>("button");
    QTest::addColumn<QString>("outcome");
    // Each row names the fake program, the button to click and the outcome text expected once the
    // buttons are at rest.
    QTest::newRow("a key") << ""
                           << "generateKey"
                           << "Wrote Certs/key.key";
    QTest::newRow("the root authority") << ""
                                        << "GenerateCA"
                                        << "Wrote Certs/CA.key, Certs/CA.crt";
    QTest::newRow("the version: nothing written") << ""
                                                  << "getVersion"
                                                  << "Nothing changed";
    QTest::newRow("a failing step") << "exit 3"
                                    << "generateKey"
                                    << "Not completed";
    // This row leaves the common name empty, so the user certificate is refused.
    QTest::newRow("refused: no common name") << ""
                                             << "Button1"
                                             << "Not completed";
}

void MainWindowTest::outcomeAfterEachOperation() {
    QFETCH(QString, program);
    QFETCH(QString, button);
    QFETCH(QString, outcome);
    std::optional<test::FakeOpenSSL> fake;
    if (!program.isEmpty()) {
        // The fake stands in for openssl only while this test function runs, because the optional
        // destroys it on leaving the function.
        fake.emplace(test::EveryCallRuns(program.toStdString()));
    }
    // Every row except the refused one gets a common name.
    if (button != "Button1") {
        Edit("eCommonName")->setText("localhost");
    }
    Show();
    test::MessageBoxWatcher boxes;
    QTest::mouseClick(Child<QPushButton>(window_->Form(), button), Qt::LeftButton);
    QTRY_VERIFY_WITH_TIMEOUT(Idle(), kTimeout);
    QCOMPARE(StatusText(*window_, "operationOutcome"), outcome);
}

void MainWindowTest::openFolderThroughItsDialog() {
    QVERIFY(QDir().mkdir("chosen"));
    const QString chosen = folder_->File("chosen");
    QSignalSpy changed(window_.get(), &MainWindow::WorkingFolderChanged);
    Show();

    bool seen = false;
    // The file dialog is modal, so the shortcut's handler blocks in it. This queued lambda runs
    // from the dialog's own event loop, picks the folder and accepts it.
    QTimer::singleShot(0, this, [&] {
        QTRY_VERIFY(qobject_cast<QFileDialog*>(QApplication::activeModalWidget()) != nullptr);
        auto* dialog = qobject_cast<QFileDialog*>(QApplication::activeModalWidget());
        seen = dialog->fileMode() == QFileDialog::Directory;
        dialog->selectFile(chosen);
        static_cast<QDialog*>(dialog)->accept();
    });
    QTest::keyClick(QApplication::focusWidget(), Qt::Key_O, Qt::ControlModifier);
    // seen becomes true only if the dialog was set to choose a directory.
    QTRY_VERIFY(seen);

    // As if started there: the certificate folder made, owner only.
    QCOMPARE(Canonical(QDir::currentPath()), Canonical(chosen));
    struct stat info {};
    // stat is used rather than QFileInfo so the raw mode bits can be read.
    QVERIFY(::stat("Certs", &info) == 0 && S_ISDIR(info.st_mode));
    // 0700 means only the owner may read, write and enter the folder.
    QCOMPARE(info.st_mode & 0777, 0700u);
    QCOMPARE(Canonical(StatusText(*window_, "workingFolder")), Canonical(chosen));
    // One change of folder emits exactly one WorkingFolderChanged signal.
    QCOMPARE(changed.size(), 1);
    QCOMPARE(Canonical(RememberedFolder()), Canonical(chosen));
    QCOMPARE(window_->windowTitle(), QStringLiteral("Sealbright"));

    // The operations work there.
    Edit("eCommonName")->setText("localhost");
    QTest::mouseClick(Child<QPushButton>(window_->Form(), "generateKey"), Qt::LeftButton);
    QTRY_VERIFY_WITH_TIMEOUT(Idle(), kTimeout);
    // The key lands in the chosen folder and not in the first one.
    QVERIFY(QFileInfo::exists(chosen + "/Certs/key.key"));
    QVERIFY(!QFileInfo::exists(folder_->File("Certs/key.key")));
}

void MainWindowTest::openFolderCancelled() {
    const QString remembered = RememberedFolder();
    Show();
    QTimer::singleShot(0, this, [&] {
        QTRY_VERIFY(qobject_cast<QFileDialog*>(QApplication::activeModalWidget()) != nullptr);
        // Closing the dialog counts as cancelling it.
        QApplication::activeModalWidget()->close();
    });
    // trigger returns only after the modal dialog is closed, so the checks below see the final
    // state.
    Action("actionOpenFolder")->trigger();
    QCOMPARE(Canonical(QDir::currentPath()), Canonical(folder_->Path()));
    QCOMPARE(RememberedFolder(), remembered);
}

void MainWindowTest::openFolderThatCannotBeEntered() {
    QFile file("plain");
    QVERIFY(file.open(QIODevice::WriteOnly));
    file.close();
    const QString remembered = RememberedFolder();
    test::MessageBoxWatcher boxes;
    // A plain file cannot become the working folder. OpenFolder returns false and shows exactly
    // one critical box.
    QVERIFY(!window_->OpenFolder(folder_->File("plain")));
    QCOMPARE(boxes.Count(), 1);
    QCOMPARE(boxes.LastText(), QStringLiteral("Cannot work in the folder %1: Not a directory.")
                                   .arg(folder_->File("plain")));
    QCOMPARE(boxes.Boxes().back().icon, QMessageBox::Critical);
    // The working directory, the status bar and the remembered folder all stay as they were.
    QCOMPARE(Canonical(QDir::currentPath()), Canonical(folder_->Path()));
    QCOMPARE(Canonical(StatusText(*window_, "workingFolder")), Canonical(folder_->Path()));
    QCOMPARE(RememberedFolder(), remembered);
}

void MainWindowTest::folderItemsDisabledWhileRunning() {
    // A fake program that waits until the test lets it go.
    QVERIFY(::mkfifo(qPrintable(folder_->File("gate")), 0600) == 0);
    const test::FakeOpenSSL fake(test::EveryCallRuns(
        QStringLiteral("read answer < '%1'").arg(folder_->File("gate")).toStdString()));
    QVERIFY(QDir().mkdir("other"));
    Show();

    QTest::mouseClick(Child<QPushButton>(window_->Form(), "getVersion"), Qt::LeftButton);
    // The operation is still running, because the fake is blocked on the pipe.
    QVERIFY(!Idle());
    QVERIFY(!Action("actionOpenFolder")->isEnabled());
    // The folder-bound items are disabled while it runs: opening a folder, and trusting or
    // removing the root.
    QVERIFY(!Action("actionTrustRoot")->isEnabled() && !Action("actionUntrustRoot")->isEnabled());
    // The button itself reads "Cancel": the status bar's stays away.
    QVERIFY(Child<QPushButton>(*window_, "cancelMenuOperation")->isHidden());
    // OpenFolder refuses while an operation runs and leaves the working directory where it was.
    QVERIFY(!window_->OpenFolder(folder_->File("other")));
    QCOMPARE(Canonical(QDir::currentPath()), Canonical(folder_->Path()));
    // The key size is no folder matter: it stays at hand.
    QVERIFY(Action("actionDoubleKeySize")->isEnabled());

    bool released = false;
    // Opening a pipe for writing with O_NONBLOCK fails until a reader has it open, so the attempt
    // is retried. Once a write went through, released stays true and short-circuits the lambda, so
    // the gate is written only once.
    QTRY_VERIFY_WITH_TIMEOUT((released = released ||
                                         [&] {
                                             const int fd =
                                                 ::open(qPrintable(folder_->File("gate")),
                                                        O_WRONLY | O_NONBLOCK | O_CLOEXEC);
                                             const bool written =
                                                 fd >= 0 && ::write(fd, "go\n", 3) == 3;
                                             if (fd >= 0) {
                                                 ::close(fd);
                                             }
                                             return written;
                                         }()),
                             kTimeout);
    QTRY_VERIFY_WITH_TIMEOUT(Idle(), kTimeout);
    QVERIFY(Action("actionOpenFolder")->isEnabled());
    // Once everything is at rest again, opening the other folder succeeds.
    QVERIFY(window_->OpenFolder(folder_->File("other")));
}

void MainWindowTest::menuOperationCancelled_data() {
    QTest::addColumn<bool>("byKey"); // Escape instead of a click
    QTest::newRow("Cancel clicked") << false;
    QTest::newRow("Escape pressed") << true;
}

void MainWindowTest::menuOperationCancelled() {
    // An operation of the menu has no button of its own; the status bar offers "Cancel".
    QFETCH(bool, byKey);
    // A chain that reads; then a verifier that does not answer.
    QVERIFY(test::MakeChain());
    // The fake sleeps for 600 seconds, far beyond the timeout, so only cancelling can end the run
    // in time.
    const test::FakeOpenSSL fake(test::EveryCallRuns("sleep 600"));
    Show();
    auto* cancel = Child<QPushButton>(*window_, "cancelMenuOperation");
    // Before any menu operation starts, the status bar's Cancel button is hidden.
    QVERIFY(cancel->isHidden());
    Action("actionVerifyChain")->trigger();
    QVERIFY(!Idle());
    // The status bar's Cancel button appears and is enabled for an operation started from the
    // menu.
    QVERIFY(cancel->isVisible() && cancel->isEnabled());
    QCOMPARE(cancel->text(), QStringLiteral("Cancel"));
    if (byKey) {
        // Escape goes to the window itself, not to the button.
        QTest::keyClick(window_.get(), Qt::Key_Escape);
    } else {
        QTest::mouseClick(cancel, Qt::LeftButton);
    }
    QTRY_VERIFY_WITH_TIMEOUT(Idle(), kTimeout);
    QVERIFY(cancel->isHidden());
    // The log's last line must name the operation that was cancelled.
    QVERIFY(Child<QPlainTextEdit>(window_->Form(), "Memo1")
                ->toPlainText()
                .endsWith(QStringLiteral("Operation cancelled while trying to verify the chain")));
    QCOMPARE(StatusText(*window_, "operationOutcome"), QStringLiteral("Not completed"));
}

void MainWindowTest::about_data() {
    // What a fake ./openssl does at every call, or empty for the real program.
    QTest::addColumn<QString>("program");
    QTest::addColumn<QString>("path");    // the program the box names
    QTest::addColumn<QString>("version"); // the line it shows, or its start
    // For the real program only the start of the version line is checked.
    QTest::newRow("the OpenSSL program found at build time")
        << "" << SEALBRIGHT_OPENSSL_PROGRAM << "OpenSSL version: OpenSSL ";
    QTest::newRow("a program in the working folder")
        << "echo 'OpenSSL 9.9.9 in the folder'"
        << "openssl"
        << "OpenSSL version: OpenSSL 9.9.9 in the folder\n";
    QTest::newRow("a program that fails") << "exit 2"
                                          << "openssl"
                                          << "OpenSSL version: unknown (exit status 2)\n";
    // It waits for a writer of a FIFO that never comes.
    QTest::newRow("a program that does not answer")
        << "read answer < '%1'"
        << "openssl"
        << "OpenSSL version: unknown (no answer within 3 seconds)\n";
}

void MainWindowTest::about() {
    QFETCH(QString, program);
    QFETCH(QString, path);
    QFETCH(QString, version);
    // Only the row that does not answer fills the placeholder with the gate pipe's path. Nothing
    // ever writes to that pipe, so the fake hangs and the box reports no answer.
    if (program.contains("%1")) {
        QVERIFY(::mkfifo(qPrintable(folder_->File("gate")), 0600) == 0);
        program = program.arg(folder_->File("gate"));
    }
    std::optional<test::FakeOpenSSL> fake;
    if (!program.isEmpty()) {
        fake.emplace(test::EveryCallRuns(program.toStdString()));
    }
    Show();
    test::MessageBoxWatcher boxes;
    Action("actionAbout")->trigger();
    // The About box may come after trigger returns, so the count is retried.
    QTRY_COMPARE(boxes.Count(), 1);
    const QString text = boxes.LastText();
    QCOMPARE(boxes.Boxes().back().title, QStringLiteral("About Sealbright"));
    QVERIFY2(text.startsWith(QStringLiteral("Sealbright " SEALBRIGHT_VERSION "\n")),
             qPrintable(text));
    // A relative program path is taken as relative to the working folder.
    const QString absolute = QFileInfo(path).isAbsolute() ? path : folder_->File(path);
    QVERIFY2(text.contains("OpenSSL program: " + absolute + "\n"), qPrintable(text));
    QVERIFY2(text.contains(version), qPrintable(text));
    // The box must end with the licence line.
    QVERIFY2(text.endsWith(QStringLiteral("\nLicence: Apache-2.0")), qPrintable(text));
}

SEALBRIGHT_TEST_MAIN_WITH_TEMPORARY_HOME(MainWindowTest)
#include "MainWindowTest.moc"
