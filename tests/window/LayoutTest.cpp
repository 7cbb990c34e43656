// The window as it opens: every control in its container at its place with its caption and
// state, the pictures, the help text, the tab order and the certificate folder made at start.

#include "WindowTestSupport.h"
#include "widgets/UpDown.h"
#include "window/TForm1.h"

#include <QApplication>
#include <QDir>
#include <QFileInfo>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QTest>
#include <QToolButton>

#include <memory>

using namespace sealbright;
using sealbright::test::Child;

// Each test builds its own form inside a fresh working folder. The form is shown only where focus
// or keys need an active window.
class LayoutTest : public QObject {
    Q_OBJECT

private slots:
    void init();
    void cleanup();

    void window();
    void controls_data();
    void controls();
    void settings();
    void noButtonReactsToEnterOrEsc();
    void pictures_data();
    void pictures();
    void picturesLieUnderTheControls();
    void helpText();
    void focusStartsInTheLog();
    void tabOrder_data();
    void tabOrder();
    void certificateFolder_data();
    void certificateFolder();

private:
    // Made in init and removed in cleanup, so whatever the form creates at start, such as "Certs",
    // lands in a new folder for each test function and data row.
    std::unique_ptr<test::WorkingFolder> folder_;
};

void LayoutTest::init() {
    folder_ = std::make_unique<test::WorkingFolder>();
}
void LayoutTest::cleanup() {
    folder_.reset();
}

void LayoutTest::window() {
    TForm1 form(&test::English);
    QCOMPARE(form.objectName(), QStringLiteral("Form1"));
    QCOMPARE(form.windowTitle(), QStringLiteral("Sealbright"));
    QCOMPARE(form.size(), QSize(578, 552));
    QCOMPARE(form.font().families().value(0), QStringLiteral("Tahoma"));
    QCOMPARE(form.font().pointSize(), 8);
    QVERIFY(!form.windowIcon().isNull());
    // A 256 by 256 image must be among the icon's sizes; being non-null is not enough.
    QVERIFY(form.windowIcon().availableSizes().contains(QSize(256, 256)));
}

void LayoutTest::controls_data() {
    QTest::addColumn<QString>("container");
    QTest::addColumn<QString>("kind");
    QTest::addColumn<QRect>("geometry");
    QTest::addColumn<QString>("text");
    QTest::addColumn<bool>("enabled");

    // There is one row per control. Its object name becomes the data tag that controls() uses to
    // look up the widget.
    struct Row {
        const char* name;
        const char* container;
        const char* kind;
        QRect geometry;
        const char* text; // nullptr: not a text of its own (pictures, help text)
        // Only eKeySize sets this to false. Every other row keeps the enabled default.
        bool enabled = true;
    };
    // The first eleven rows are the form's direct children. The rest come in blocks under the
    // group box each row names.
    const Row rows[] = {
        {"Image1", "Form1", "QLabel", {423, 452, 155, 98}, nullptr},
        {"Image3", "Form1", "QLabel", {128, 32, 134, 123}, nullptr},
        {"Image2", "Form1", "QLabel", {0, 0, 153, 97}, nullptr},
        {"Memo1", "Form1", "QPlainTextEdit", {248, 0, 330, 161}, ""},
        {"gbRootCA", "Form1", "QGroupBox", {168, 161, 143, 80}, "3 - Generate Root CA"},
        {"gbKeyParameters", "Form1", "QGroupBox", {0, 161, 162, 123}, "1 - Set Key Parameters"},
        {"GroupBox1", "Form1", "QGroupBox", {0, 288, 162, 262}, "2 - Set Distinguished Name"},
        {"GroupBox2", "Form1", "QGroupBox", {168, 242, 143, 88}, "4 - Generate Sub CA"},
        {"gbTestAndVerify", "Form1", "QGroupBox", {168, 447, 249, 101}, "Tests and Verifications"},
        {"GroupBox3", "Form1", "QGroupBox", {168, 336, 143, 105}, "5 - Generate User Cert"},
        {"Memo2", "Form1", "QPlainTextEdit", {317, 167, 261, 274}, nullptr},

        {"Label1", "gbRootCA", "QLabel", {3, 16, 70, 13}, "Root CA Name"},
        {"GenerateCA", "gbRootCA", "QPushButton", {3, 50, 75, 25}, "Gen Root CA"},
        {"eCAName", "gbRootCA", "QLineEdit", {16, 30, 121, 21}, "CA"},

        {"lKeySize", "gbKeyParameters", "QLabel", {3, 17, 40, 13}, "Key Size"},
        {"Label4", "gbKeyParameters", "QLabel", {3, 50, 46, 13}, "Password"},
        {"lYears", "gbKeyParameters", "QLabel", {94, 103, 31, 13}, "1 Year"},
        {"Label3", "gbKeyParameters", "QLabel", {3, 84, 104, 13}, "Validity Time (in days)"},
        {"UpDown_KeySize", "gbKeyParameters", "sealbright::UpDown", {91, 27, 17, 25}, nullptr},
        {"eKeySize", "gbKeyParameters", "QLineEdit", {15, 29, 75, 21}, "2048", false},
        {"eKeyPasswd", "gbKeyParameters", "QLineEdit", {15, 62, 103, 21}, ""},
        {"UpDown_ValidityCA", "gbKeyParameters", "sealbright::UpDown", {71, 98, 17, 20}, nullptr},
        {"eValidityCA", "gbKeyParameters", "QLineEdit", {16, 98, 49, 21}, "365"},

        {"lCommonName", "GroupBox1", "QLabel", {3, 188, 85, 13}, "Common Name"},
        {"lCountry", "GroupBox1", "QLabel", {3, 19, 39, 13}, "Country"},
        {"lEmailAddress", "GroupBox1", "QLabel", {3, 221, 66, 13}, "Email Address"},
        {"lLocation", "GroupBox1", "QLabel", {3, 87, 40, 13}, "Location"},
        {"lOrganisation", "GroupBox1", "QLabel", {3, 120, 61, 13}, "Organisation"},
        {"lOrganisationalUnit", "GroupBox1", "QLabel", {3, 155, 91, 13}, "Organisational Unit"},
        {"lState", "GroupBox1", "QLabel", {3, 51, 26, 13}, "State"},
        {"eCommonName", "GroupBox1", "QLineEdit", {16, 200, 137, 21}, ""},
        {"eCountry", "GroupBox1", "QLineEdit", {16, 31, 137, 18}, ""},
        {"eEmailAddress", "GroupBox1", "QLineEdit", {16, 232, 137, 21}, ""},
        {"eLocation", "GroupBox1", "QLineEdit", {16, 100, 137, 21}, ""},
        {"eOrganisation", "GroupBox1", "QLineEdit", {16, 134, 137, 21}, ""},
        {"eOrganisationalUnit", "GroupBox1", "QLineEdit", {16, 167, 137, 21}, ""},
        {"eState", "GroupBox1", "QLineEdit", {16, 65, 137, 21}, ""},

        {"Label2", "GroupBox2", "QLabel", {0, 14, 65, 13}, "Sub CA Name"},
        {"bGenSubCA", "GroupBox2", "QPushButton", {3, 57, 75, 25}, "Gen Sub CA"},
        {"eSubCAName", "GroupBox2", "QLineEdit", {13, 33, 121, 21}, "sub_CA"},

        {"FileName", "gbTestAndVerify", "QLabel", {3, 14, 48, 13}, "Key Name"},
        {"Label6", "gbTestAndVerify", "QLabel", {149, 14, 96, 13}, "Show OpenSSL Vers"},
        {"Label10", "gbTestAndVerify", "QLabel", {149, 54, 69, 13}, "Show Root CA"},
        {"generateKey", "gbTestAndVerify", "QPushButton", {3, 55, 75, 25}, "Generate Key"},
        {"eKeyName", "gbTestAndVerify", "QLineEdit", {13, 33, 103, 21}, "key"},
        {"getVersion", "gbTestAndVerify", "QPushButton", {165, 30, 75, 23}, "get version"},
        {"checkRootCA", "gbTestAndVerify", "QPushButton", {165, 70, 75, 25}, "checkRootCA"},

        {"Label5", "GroupBox3", "QLabel", {0, 14, 76, 13}, "User Cert Name"},
        {"Button1", "GroupBox3", "QPushButton", {0, 48, 75, 25}, "Gen User Cert"},
        {"eUserName", "GroupBox3", "QLineEdit", {13, 28, 121, 21}, "User"},
    };
    for (const Row& row : rows) {
        // A null text pointer becomes a null QString, which controls() takes as "no text to
        // check". "" becomes an empty but non-null QString, so Memo1 and the empty edits are
        // checked to be empty.
        QTest::newRow(row.name) << row.container << row.kind << row.geometry
                                << (row.text != nullptr ? QString::fromUtf8(row.text) : QString())
                                << row.enabled;
    }
}

void LayoutTest::controls() {
    QFETCH(QString, container);
    QFETCH(QString, kind);
    QFETCH(QRect, geometry);
    QFETCH(QString, text);
    QFETCH(bool, enabled);
    TForm1 form(&test::English);
    // The data tag is the control's object name, as set in controls_data.
    const QString name = QString::fromLatin1(QTest::currentDataTag());
    auto* widget = Child<QWidget>(form, name);

    // The direct parent must be the named container. A control moved into another group fails here
    // even if its place on screen is unchanged.
    QCOMPARE(widget->parentWidget()->objectName(), container);
    // className gives the most derived class, so the kind must match exactly; a QLabel subclass
    // would not pass as "QLabel".
    QCOMPARE(QString::fromLatin1(widget->metaObject()->className()), kind);
    QCOMPARE(widget->isEnabled(), enabled);
    // No control listed here may carry a tool tip.
    QVERIFY(widget->toolTip().isEmpty());

    auto* label = qobject_cast<QLabel*>(widget);
    // Text labels are checked loosely. Labels showing a pixmap, and all other kinds, need the
    // exact geometry.
    if (label != nullptr && label->pixmap().isNull()) {
        // A label keeps its place and grows only where its text needs more room.
        QCOMPARE(widget->pos(), geometry.topLeft());
        QVERIFY(widget->width() >= geometry.width());
        QVERIFY(widget->height() >= geometry.height());
        // For example, a label listed 70 wide whose text needs 80 pixels must be at least 80 wide,
        // and its top-left must still sit at the listed point.
        QVERIFY(widget->width() >= label->sizeHint().width());
        QVERIFY(widget->height() >= label->sizeHint().height());
    } else {
        QCOMPARE(widget->geometry(), geometry);
    }

    // A null text means the row checks no text: the pictures, the steppers and the help memo.
    if (text.isNull()) {
        return;
    }
    if (label != nullptr) {
        QCOMPARE(label->text(), text);
    } else if (auto* button = qobject_cast<QPushButton*>(widget)) {
        QCOMPARE(button->text(), text);
    } else if (auto* edit = qobject_cast<QLineEdit*>(widget)) {
        QCOMPARE(edit->text(), text);
    } else if (auto* group = qobject_cast<QGroupBox*>(widget)) {
        QCOMPARE(group->title(), text);
    } else if (auto* memo = qobject_cast<QPlainTextEdit*>(widget)) {
        QCOMPARE(memo->toPlainText(), text);
    } else {
        // A row with a text for any other kind of widget fails, so a new kind needs its own branch
        // here.
        QFAIL("a text for a control that has none");
    }
}

void LayoutTest::settings() {
    TForm1 form(&test::English);
    auto* log = Child<QPlainTextEdit>(form, "Memo1");
    // The log always shows a vertical scroll bar and never a horizontal one. Long lines wrap at
    // the widget's width instead.
    QCOMPARE(log->verticalScrollBarPolicy(), Qt::ScrollBarAlwaysOn);
    QCOMPARE(log->horizontalScrollBarPolicy(), Qt::ScrollBarAlwaysOff);
    QCOMPARE(log->lineWrapMode(), QPlainTextEdit::WidgetWidth);
    // Neither memo is read-only.
    QVERIFY(!log->isReadOnly());
    // Tab leaves the log instead of inserting a tab character. The tab order tests rely on this,
    // since Memo1 is the first stop.
    QVERIFY(log->tabChangesFocus());

    auto* help = Child<QPlainTextEdit>(form, "Memo2");
    QCOMPARE(help->verticalScrollBarPolicy(), Qt::ScrollBarAlwaysOff);
    QCOMPARE(help->horizontalScrollBarPolicy(), Qt::ScrollBarAlwaysOff);
    QCOMPARE(help->lineWrapMode(), QPlainTextEdit::WidgetWidth);
    QVERIFY(!help->isReadOnly());

    // The key password field masks what is typed.
    QCOMPARE(Child<QLineEdit>(form, "eKeyPasswd")->echoMode(), QLineEdit::Password);
    // The Common Name label is bold, while Country, another name label, is not.
    QVERIFY(Child<QLabel>(form, "lCommonName")->font().bold());
    QVERIFY(!Child<QLabel>(form, "lCountry")->font().bold());

    for (const test::OperationButton& entry : test::kOperationButtons) {
        auto* button = Child<QPushButton>(form, QString::fromLatin1(entry.name));
        // No operation button is auto-default or default, so Enter in a field presses none of
        // them. noButtonReactsToEnterOrEsc checks the same thing through keys.
        QVERIFY2(!button->autoDefault() && !button->isDefault(), entry.name);
    }
    for (const char* name : {"UpDown_KeySize", "UpDown_ValidityCA"}) {
        auto* stepper = Child<UpDown>(form, QString::fromLatin1(name));
        // The steppers and their arrows take no focus, which keeps them out of the round checked
        // in tabOrder.
        QCOMPARE(stepper->focusPolicy(), Qt::NoFocus);
        // Both steppers start at position 0.
        QCOMPARE(stepper->Position(), 0);
        const QList<QToolButton*> arrows = stepper->findChildren<QToolButton*>();
        // Each stepper holds exactly two arrow buttons, and both repeat while held down.
        QCOMPARE(arrows.size(), 2);
        for (QToolButton* arrow : arrows) {
            QCOMPARE(arrow->focusPolicy(), Qt::NoFocus);
            QVERIFY(arrow->autoRepeat());
        }
    }
    for (QGroupBox* group : form.findChildren<QGroupBox*>()) {
        // Group boxes take no focus either, so Tab passes through them to their children.
        QCOMPARE(group->focusPolicy(), Qt::NoFocus);
    }
}

void LayoutTest::noButtonReactsToEnterOrEsc() {
    TForm1 form(&test::English);
    form.show();
    QVERIFY(QTest::qWaitForWindowActive(&form));
    for (const test::OperationButton& entry : test::kOperationButtons) {
        auto* button = Child<QPushButton>(form, QString::fromLatin1(entry.name));
        // Focus goes to each operation button in turn, so the keys are delivered straight to it.
        button->setFocus();
        for (const Qt::Key key : {Qt::Key_Return, Qt::Key_Enter, Qt::Key_Escape}) {
            // Return, Enter and Escape are sent one at a time, and the check after each key runs
            // before the next.
            QTest::keyClick(button, key);
            // A click would have turned the button into "Cancel" at once.
            QVERIFY2(test::ButtonsAtRest(form), entry.name);
        }
    }
}

// Each row gives the size a picture is drawn at, in device-independent pixels. The data tag names
// the label.
void LayoutTest::pictures_data() {
    QTest::addColumn<QSize>("drawn");
    QTest::newRow("Image1") << QSize(155, 87);  // 332 x 187 fitted into 155 x 98
    QTest::newRow("Image3") << QSize(128, 128); // natural size, cut by its 134 x 123 box
    QTest::newRow("Image2") << QSize(153, 92);  // 464 x 282 fitted into 153 x 97
}

void LayoutTest::pictures() {
    QFETCH(QSize, drawn);
    TForm1 form(&test::English);
    auto* picture = Child<QLabel>(form, QString::fromLatin1(QTest::currentDataTag()));
    // deviceIndependentSize divides by the device pixel ratio, so the expected sizes also hold on
    // high-density screens.
    QCOMPARE(picture->pixmap().deviceIndependentSize().toSize(), drawn);
    QCOMPARE(picture->alignment(), Qt::AlignLeft | Qt::AlignTop);
    // The label has no margin or frame, and with top-left alignment the picture starts at its
    // corner.
    QCOMPARE(picture->contentsRect(), QRect(QPoint(), picture->size()));
}

void LayoutTest::picturesLieUnderTheControls() {
    TForm1 form(&test::English);
    // Siblings are painted in the order of this list, later ones over earlier ones.
    QList<QWidget*> stacking;
    // Non-widget children are skipped, so only painted siblings are counted.
    for (QObject* child : form.children()) {
        if (auto* widget = qobject_cast<QWidget*>(child)) {
            stacking << widget;
        }
    }
    // The form has 11 direct widgets. The three pictures come first, so every other control paints
    // over them.
    QCOMPARE(stacking.size(), 11);
    QCOMPARE(stacking.at(0)->objectName(), QStringLiteral("Image1"));
    QCOMPARE(stacking.at(1)->objectName(), QStringLiteral("Image3"));
    QCOMPARE(stacking.at(2)->objectName(), QStringLiteral("Image2"));
}

void LayoutTest::helpText() {
    TForm1 form(&test::English);
    const QStringList expected = {
        "How to Create Certificates",
        "1. Set the Key Parameters",
        "     - Key Size (normally minimum 2048 bits)",
        "     - Password for the key file",
        "     - Validity Time for the Certificate",
        "2. Set the Distinguised Name ",
        "     - information visible in the Certificate",
        "     - set at least the Common Name",
        "3. Generate the Root Certificate",
        "     - this will use all settings from 1 and 2",
        "     - set the filename and generate the certificate",
        "     - the name.key will hold the private key",
        "     - the name.crt will hold the public certificate",
        "4. Generate the Sub CA",
        "     - this will use all settings from 1 and 2",
        "     - set the filename and generate the certificate",
        "        sigend with the Root CA identified in 3",
        "5. Generate a User Certificate",
        "     - this will use all settings from 1 and 2",
        "     - set the filename and generate the certificate",
        "        signed with the Sub CA identified in 4",
    };
    // Every line is compared, trailing spaces included. The count check catches an extra or
    // missing line, including an empty last one after a final newline.
    const QStringList lines = Child<QPlainTextEdit>(form, "Memo2")->toPlainText().split(u'\n');
    QCOMPARE(lines.size(), expected.size());
    for (qsizetype i = 0; i < expected.size(); ++i) {
        QCOMPARE(lines.at(i), expected.at(i));
    }
}

void LayoutTest::focusStartsInTheLog() {
    TForm1 form(&test::English);
    form.show();
    QVERIFY(QTest::qWaitForWindowActive(&form));
    // Once the window is active and nothing has been clicked, the log has focus.
    QCOMPARE(QApplication::focusWidget(), Child<QWidget>(form, "Memo1"));
}

namespace {

// This is the round Tab follows, starting at the log. eKeySize is disabled, and the steppers and
// group boxes take no focus, so none of them is a stop.
const QStringList kTabOrder = {
    "Memo1",         "GenerateCA",          "eCAName",
    "eKeyPasswd",    "eValidityCA",         "eCommonName",
    "eCountry",      "eEmailAddress",       "eLocation",
    "eOrganisation", "eOrganisationalUnit", "eState",
    "bGenSubCA",     "eSubCAName",          "generateKey",
    "eKeyName",      "getVersion",          "checkRootCA",
    "Button1",       "eUserName",           "Memo2",
};

} // namespace

void LayoutTest::tabOrder_data() {
    QTest::addColumn<bool>("forwards");
    QTest::newRow("Tab") << true;
    QTest::newRow("Shift+Tab") << false;
}

void LayoutTest::tabOrder() {
    QFETCH(bool, forwards);
    TForm1 form(&test::English);
    form.show();
    QVERIFY(QTest::qWaitForWindowActive(&form));
    // Focus starts at the first entry, the log.
    QCOMPARE(QApplication::focusWidget()->objectName(), kTabOrder.front());

    // Once round and back to the start.
    const qsizetype count = kTabOrder.size();
    for (qsizetype step = 1; step <= count; ++step) {
        QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab,
                        forwards ? Qt::NoModifier : Qt::ShiftModifier);
        // With 21 entries, step 21 forwards gives index 0, back to Memo1. Backwards, step 1 gives
        // index 20 (Memo2), and step 21 gives 0 again.
        const qsizetype expected = forwards ? step % count : (count - step) % count;
        // Each press must move exactly one stop, so a skipped or extra control fails at the step
        // where it occurs.
        QCOMPARE(QApplication::focusWidget()->objectName(), kTabOrder.at(expected));
    }
}

void LayoutTest::certificateFolder_data() {
    QTest::addColumn<QString>("before"); // what "Certs" is before the window opens
    QTest::addColumn<bool>("madeFolder");
    // Only a missing "Certs" gets a folder made. A folder, a plain file or a link, dangling or
    // not, must stay as it was.
    QTest::newRow("missing: made") << "missing" << true;
    QTest::newRow("a folder: left alone") << "folder" << false;
    QTest::newRow("a link to a folder: left alone") << "link to folder" << false;
    QTest::newRow("a plain file: left alone") << "file" << false;
    QTest::newRow("a dangling link: left alone") << "dangling link" << false;
}

void LayoutTest::certificateFolder() {
    QFETCH(QString, before);
    QFETCH(bool, madeFolder);
    QDir here;
    if (before == "folder") {
        // A file inside the existing folder must survive the form's start.
        QVERIFY(here.mkdir("Certs"));
        test::WriteFile("openssl", ""); // any file: it must still be there afterwards
        QVERIFY(QFile::rename("openssl", "Certs/CA.key"));
    } else if (before == "link to folder") {
        QVERIFY(here.mkdir("elsewhere"));
        // "Certs" becomes a symbolic link to a real folder named "elsewhere".
        QVERIFY(QFile::link("elsewhere", "Certs"));
    } else if (before == "file") {
        QFile file("Certs");
        QVERIFY(file.open(QIODevice::WriteOnly));
        file.write("not a folder");
    } else if (before == "dangling link") {
        // The link's target never exists.
        QVERIFY(QFile::link("nowhere", "Certs"));
    }

    { TForm1 form(&test::English); }

    // The form was built and destroyed in the block above, so what "Certs" is now shows what the
    // form's start did to it.
    const QFileInfo certs("Certs");
    if (madeFolder) {
        // The new entry must be a real directory, not a link, and must be left empty.
        QVERIFY(certs.isDir() && !certs.isSymLink());
        QVERIFY(QDir("Certs").isEmpty());
    } else if (before == "folder") {
        QVERIFY(certs.isDir() && !certs.isSymLink());
        // The file put there before must be the only file left, so the start neither cleared nor
        // added files.
        QCOMPARE(QDir("Certs").entryList(QDir::Files), QStringList{"CA.key"});
    } else if (before == "link to folder") {
        QVERIFY(certs.isSymLink());
        // The link still points at "elsewhere", and nothing was written through it.
        QCOMPARE(certs.symLinkTarget(), QFileInfo("elsewhere").absoluteFilePath());
        QVERIFY(QDir("elsewhere").isEmpty());
    } else if (before == "file") {
        QVERIFY(certs.isFile() && !certs.isSymLink());
        // The plain file keeps its contents and is not replaced by a folder.
        QCOMPARE(test::ReadText("Certs"), QStringLiteral("not a folder"));
    } else if (before == "dangling link") {
        QVERIFY(certs.isSymLink());
        // The dangling link is not followed: its target is still not created.
        QVERIFY(!QFileInfo::exists("nowhere"));
    }
}

QTEST_MAIN(LayoutTest)
#include "LayoutTest.moc"
