// The key-size and validity inputs through the real widgets: the two steppers, the digit
// filter, pasted text, the years label and the conversion error.

#include "WindowTestSupport.h"
#include "widgets/UpDown.h"
#include "window/TForm1.h"

#include <QApplication>
#include <QClipboard>
#include <QLabel>
#include <QLineEdit>
#include <QSignalSpy>
#include <QTest>
#include <QToolButton>

#include <memory>

using namespace sealbright;
using sealbright::test::Child;

class ParametersTest : public QObject {
    Q_OBJECT

private slots:
    void init();
    void cleanup();

    void keySizeRangeEndToEnd();
    void validityDownToZero();
    void validityDownFrom400();
    void validityDownBelow365StillUsesAStep();
    void validityHundredUps();
    void validityUpBeyondTheRange();
    void filterDiscards_data();
    void filterDiscards();
    void filterPasses_data();
    void filterPasses();
    void pastedText_data();
    void pastedText();
    void pastedHexThenUp();
    void yearsLabelUntilFirstChange();
    void deletingTheLastDigit();
    void rejectedPasteKeepsCaption();
    void yearsInLocale_data();
    void yearsInLocale();
    void localeReadAgainOnChange();

private:
    // Finds the named UpDown under the form, then its QToolButton child called "up" or "down", and
    // clicks it.
    void Press(const char* stepper, const char* arrow);
    QLineEdit* Validity() { return Child<QLineEdit>(*form_, "eValidityCA"); }
    QString KeySize() { return Child<QLineEdit>(*form_, "eKeySize")->text(); }
    QString Years() { return Child<QLabel>(*form_, "lYears")->text(); }
    // Replaces the validity text by what the clipboard holds, as the context menu's Paste does.
    void PasteValidity(const QString& text);

    std::unique_ptr<test::WorkingFolder> folder_;
    // The form's locale callable reads this field, so assigning it changes what the form gets the
    // next time it asks.
    QLocale locale_;
    std::unique_ptr<TForm1> form_;
};

void ParametersTest::init() {
    folder_ = std::make_unique<test::WorkingFolder>();
    locale_ = test::English();
    // The lambda captures this and returns locale_ each time it is called, not a copy taken at
    // construction.
    form_ = std::make_unique<TForm1>([this] { return locale_; });
    form_->show();
    // The window has to be active so that the key events and focus used by the filter tests reach
    // the line edit.
    QVERIFY(QTest::qWaitForWindowActive(form_.get()));
}

void ParametersTest::cleanup() {
    form_.reset();
    folder_.reset();
}

void ParametersTest::Press(const char* stepper, const char* arrow) {
    auto* button = Child<QToolButton>(*Child<UpDown>(*form_, QString::fromLatin1(stepper)),
                                      QString::fromLatin1(arrow));
    QTest::mouseClick(button, Qt::LeftButton);
}

// Selecting everything first makes the paste replace the whole text; the clipboard is shared and
// its old content is overwritten.
void ParametersTest::PasteValidity(const QString& text) {
    QApplication::clipboard()->setText(text);
    Validity()->selectAll();
    Validity()->paste();
}

// Each press up doubles the text, so after n presses it is 2048 << n; ten presses reach 2048 << 10
// = 2097152.
void ParametersTest::keySizeRangeEndToEnd() {
    QCOMPARE(KeySize(), QStringLiteral("2048"));
    for (int press = 1; press <= 10; ++press) {
        Press("UpDown_KeySize", "up");
        QCOMPARE(KeySize(), QString::number(2048 << press));
    }
    QCOMPARE(KeySize(), QStringLiteral("2097152"));
    Press("UpDown_KeySize", "up"); // past the upper end
    QCOMPARE(KeySize(), QStringLiteral("2097152"));

    for (int press = 1; press <= 20; ++press) {
        Press("UpDown_KeySize", "down");
        // Going down halves the text, so twenty presses from 2097152 give 2097152 >> 20 = 2, which
        // is 2048 >> 10.
        QCOMPARE(KeySize(), QString::number(2097152 >> press));
    }
    QCOMPARE(KeySize(), QStringLiteral("2"));
    Press("UpDown_KeySize", "down"); // past the lower end
    QCOMPARE(KeySize(), QStringLiteral("2"));
    QCOMPARE(Child<UpDown>(*form_, "UpDown_KeySize")->Position(), -10);
}

void ParametersTest::validityDownToZero() {
    // From the starting 365 days, one step of 365 down gives 0.
    Press("UpDown_ValidityCA", "down");
    QCOMPARE(Validity()->text(), QStringLiteral("0"));
    QCOMPARE(Years(), QStringLiteral("0.0 years"));

    // The spy shows that the refused press below zero does not even set the same text again.
    QSignalSpy changes(Validity(), &QLineEdit::textChanged);
    Press("UpDown_ValidityCA", "down");
    QCOMPARE(Validity()->text(), QStringLiteral("0"));
    QCOMPARE(changes.count(), 0);
    QCOMPARE(Years(), QStringLiteral("0.0 years"));
}

void ParametersTest::validityDownFrom400() {
    // Typing over the selection replaces the whole text.
    Validity()->selectAll();
    QTest::keyClicks(Validity(), "400");
    QCOMPARE(Validity()->text(), QStringLiteral("400"));
    Press("UpDown_ValidityCA", "down");
    // 400 - 365 = 35 days, and 35 / 365 ≈ 0.096, shown as 0.1.
    QCOMPARE(Validity()->text(), QStringLiteral("35"));
    QCOMPARE(Years(), QStringLiteral("0.1 years"));
}

void ParametersTest::validityDownBelow365StillUsesAStep() {
    Validity()->selectAll();
    QTest::keyClicks(Validity(), "100");
    Press("UpDown_ValidityCA", "down"); // leaves the text, moves the position to -1
    QCOMPARE(Validity()->text(), QStringLiteral("100"));
    for (int press = 0; press < 101; ++press) {
        Press("UpDown_ValidityCA", "up");
    }
    // From position -1, 101 presses reach 100, the same upper end that validityHundredUps reaches
    // from 0; the text is 100 + 36865 = 36965.
    QCOMPARE(Validity()->text(), QString::number(100 + 101 * 365));
    Press("UpDown_ValidityCA", "up");
    QCOMPARE(Validity()->text(), QString::number(100 + 101 * 365));
}

void ParametersTest::validityHundredUps() {
    for (int press = 1; press <= 100; ++press) {
        Press("UpDown_ValidityCA", "up");
        // Each press adds 365 to the starting 365.
        QCOMPARE(Validity()->text(), QString::number(365 + press * 365));
    }
    QCOMPARE(Validity()->text(), QStringLiteral("36865"));
    // 36865 / 365 = 101.0.
    QCOMPARE(Years(), QStringLiteral("101.0 years"));
    QSignalSpy changes(Validity(), &QLineEdit::textChanged);
    Press("UpDown_ValidityCA", "up");
    QCOMPARE(Validity()->text(), QStringLiteral("36865"));
    QCOMPARE(changes.count(), 0);
}

void ParametersTest::validityUpBeyondTheRange() {
    // The sum would leave the 32-bit range: the press is refused in the error box.
    PasteValidity("2147483283");
    test::MessageBoxWatcher boxes;
    Press("UpDown_ValidityCA", "up");
    QCOMPARE(boxes.Count(), 1);
    QCOMPARE(boxes.LastText(), QStringLiteral("The validity cannot exceed 2147483647 days."));
    QCOMPARE(boxes.Boxes().back().icon, QMessageBox::Critical);
    QCOMPARE(Validity()->text(), QStringLiteral("2147483283"));

    PasteValidity("2147483282"); // 2147483647 - 365: the last value that may go up
    Press("UpDown_ValidityCA", "up");
    QCOMPARE(Validity()->text(), QStringLiteral("2147483647"));
    QCOMPARE(boxes.Count(), 1);
}

// Key and modifiers are stored as int columns and turned back into Qt types when the event is
// built.
void ParametersTest::filterDiscards_data() {
    QTest::addColumn<int>("key");
    QTest::addColumn<int>("modifiers");
    QTest::addColumn<QString>("text"); // what the key event types
    QTest::newRow("letter") << int(Qt::Key_A) << int(Qt::NoModifier) << "a";
    QTest::newRow("capital letter") << int(Qt::Key_Z) << int(Qt::ShiftModifier) << "Z";
    QTest::newRow("blank") << int(Qt::Key_Space) << int(Qt::NoModifier) << " ";
    QTest::newRow("minus sign") << int(Qt::Key_Minus) << int(Qt::NoModifier) << "-";
    QTest::newRow("dollar sign") << int(Qt::Key_Dollar) << int(Qt::ShiftModifier) << "$";
    QTest::newRow("decimal point") << int(Qt::Key_Period) << int(Qt::NoModifier) << ".";
    QTest::newRow("non-ASCII digit")
        << int(Qt::Key_unknown) << int(Qt::NoModifier) << QString(QChar(0x0663));
    QTest::newRow("Enter") << int(Qt::Key_Return) << int(Qt::NoModifier) << "\r";
    // With Ctrl held, a letter types its control character, for example \x01 for A.
    QTest::newRow("Ctrl+A (select all)") << int(Qt::Key_A) << int(Qt::ControlModifier) << "\x01";
    QTest::newRow("Ctrl+C (copy)") << int(Qt::Key_C) << int(Qt::ControlModifier) << "\x03";
    QTest::newRow("Ctrl+V (paste)") << int(Qt::Key_V) << int(Qt::ControlModifier) << "\x16";
    QTest::newRow("Ctrl+X (cut)") << int(Qt::Key_X) << int(Qt::ControlModifier) << "\x18";
    QTest::newRow("Ctrl+Z (undo)") << int(Qt::Key_Z) << int(Qt::ControlModifier) << "\x1a";
    QTest::newRow("Ctrl+V without a typed character")
        << int(Qt::Key_V) << int(Qt::ControlModifier) << "";
}

void ParametersTest::filterDiscards() {
    QFETCH(int, key);
    QFETCH(int, modifiers);
    QFETCH(QString, text);
    QLineEdit* validity = Validity();
    validity->setFocus();
    // With the caret after the starting "365", typing a 0 gives "3650".
    QTest::keyClicks(validity, "0"); // something for Ctrl+Z to undo: "3650"
    validity->selectAll();           // something for Ctrl+X to cut and Ctrl+C to copy
    QApplication::clipboard()->setText("7");
    QSignalSpy changes(validity, &QLineEdit::textChanged);
    const QString caption = Years();

    // The events are built and sent by hand so that they carry exactly the given text, including
    // an empty one.
    QKeyEvent press(QEvent::KeyPress, key, Qt::KeyboardModifiers(modifiers), text);
    QApplication::sendEvent(validity, &press);
    QKeyEvent release(QEvent::KeyRelease, key, Qt::KeyboardModifiers(modifiers), text);
    QApplication::sendEvent(validity, &release);

    QCOMPARE(validity->text(), QStringLiteral("3650"));
    QCOMPARE(changes.count(), 0);
    QCOMPARE(Years(), caption);
    QCOMPARE(QApplication::clipboard()->text(), QStringLiteral("7")); // nothing copied or cut
    // Ctrl+A would select again; the selection from above is still the same.
    QCOMPARE(validity->selectedText(), QStringLiteral("3650"));       // nor all selected anew
}

void ParametersTest::filterPasses_data() {
    QTest::addColumn<QString>("typed");
    QTest::addColumn<QString>("text");
    QTest::newRow("each digit, over a selection") << "0123456789"
                                                  << "0123456789";
    // Backspace with the caret at the end of "365" leaves "36".
    QTest::newRow("backspace") << "\b"
                               << "36";
}

void ParametersTest::filterPasses() {
    QFETCH(QString, typed);
    QFETCH(QString, text);
    QLineEdit* validity = Validity();
    validity->setFocus();
    // Moves the caret to the end without selecting, so Backspace removes the last digit.
    validity->end(false);
    // The digit row types over a full selection, so it replaces "365" entirely.
    if (typed.front().isDigit()) {
        validity->selectAll();
    }
    for (const QChar character : typed) {
        if (character == u'\b') {
            QTest::keyClick(validity, Qt::Key_Backspace);
        } else {
            QTest::keyClick(validity, character.toLatin1());
        }
    }
    QCOMPARE(validity->text(), text);
}

void ParametersTest::pastedText_data() {
    QTest::addColumn<QString>("pasted");
    QTest::addColumn<QString>("caption");
    // The filter turns away a typed "$" or "-", but pasted text is kept: $16D is 365 days, 1.0
    // years.
    QTest::newRow("hexadecimal $16D") << "$16D"
                                      << "1.0 years";
    QTest::newRow("minus one year") << "-365"
                                    << "-1.0 years";
    // -5 / 365 ≈ -0.014, and the caption shows "0.0", not "-0.0".
    QTest::newRow("a few days below zero") << "-5"
                                           << "0.0 years";
    // 0x2DA is 730 days, 2.0 years.
    QTest::newRow("hex with 0x") << "0x2DA"
                                 << "2.0 years";
}

void ParametersTest::pastedText() {
    QFETCH(QString, pasted);
    QFETCH(QString, caption);
    PasteValidity(pasted);
    // The field keeps the text as pasted; only the caption shows the converted value.
    QCOMPARE(Validity()->text(), pasted);
    QCOMPARE(Years(), caption);
}

void ParametersTest::pastedHexThenUp() {
    // Shift+Insert pastes without typing a character, so the filter lets it through.
    QApplication::clipboard()->setText("$16D");
    Validity()->setFocus();
    Validity()->selectAll();
    QTest::keyClick(Validity(), Qt::Key_Insert, Qt::ShiftModifier);
    QCOMPARE(Validity()->text(), QStringLiteral("$16D"));
    QCOMPARE(Years(), QStringLiteral("1.0 years"));
    Press("UpDown_ValidityCA", "up");
    // The stepper adds 365 to the 365 read from "$16D" and writes the sum in decimal.
    QCOMPARE(Validity()->text(), QStringLiteral("730"));
    QCOMPARE(Years(), QStringLiteral("2.0 years"));
}

void ParametersTest::yearsLabelUntilFirstChange() {
    // Before any change the caption has its own form; after the first change it follows the "N.N
    // years" pattern.
    QCOMPARE(Years(), QStringLiteral("1 Year"));
    Press("UpDown_ValidityCA", "up");
    QCOMPARE(Years(), QStringLiteral("2.0 years"));
    // The label grows with its caption, so that nothing of it is cut off.
    auto* label = Child<QLabel>(*form_, "lYears");
    QVERIFY(label->width() >= label->sizeHint().width());
}

void ParametersTest::deletingTheLastDigit() {
    // 1460 / 365 = 4.0.
    PasteValidity("1460");
    QCOMPARE(Years(), QStringLiteral("4.0 years"));
    QLineEdit* validity = Validity();
    validity->setFocus();
    validity->selectAll();

    test::MessageBoxWatcher boxes;
    // Backspace over the full selection empties the field, and the empty text fails conversion.
    QTest::keyClick(validity, Qt::Key_Backspace);
    QCOMPARE(boxes.Count(), 1);
    const test::SeenBox& box = boxes.Boxes().back();
    QCOMPARE(box.text, QStringLiteral("'' is not a valid integer value."));
    QCOMPARE(box.title, QStringLiteral("Sealbright"));
    QCOMPARE(box.icon, QMessageBox::Critical);
    QCOMPARE(validity->text(), QString());
    // The caption keeps the last valid value instead of following the empty text.
    QCOMPARE(Years(), QStringLiteral("4.0 years"));

    // Each keystroke gives "7", "73" and then "730", all of which convert, so no new box comes.
    QTest::keyClicks(validity, "730");
    QCOMPARE(Years(), QStringLiteral("2.0 years"));
    QCOMPARE(boxes.Count(), 1);
}

void ParametersTest::rejectedPasteKeepsCaption() {
    test::MessageBoxWatcher boxes;
    // Pasting gets past the key filter, so the conversion is what turns this text away.
    PasteValidity("12 days");
    QCOMPARE(boxes.LastText(), QStringLiteral("'12 days' is not a valid integer value."));
    QCOMPARE(Validity()->text(), QStringLiteral("12 days"));
    // Nothing valid has been entered yet, so the initial caption stays.
    QCOMPARE(Years(), QStringLiteral("1 Year"));

    // The stepper reads the same text and fails the same way; the text stays.
    Press("UpDown_ValidityCA", "up");
    QCOMPARE(boxes.Count(), 2);
    QCOMPARE(boxes.LastText(), QStringLiteral("'12 days' is not a valid integer value."));
    QCOMPARE(Validity()->text(), QStringLiteral("12 days"));
}

void ParametersTest::yearsInLocale_data() {
    QTest::addColumn<QLocale>("locale");
    QTest::addColumn<QString>("caption");
    // 400000 / 365 ≈ 1095.89; the locale chooses the group and decimal separators.
    QTest::newRow("English") << test::English() << "1,095.9 years";
    QTest::newRow("German") << test::German() << "1.095,9 years";
}

void ParametersTest::yearsInLocale() {
    QFETCH(QLocale, locale);
    QFETCH(QString, caption);
    // A separate form for each row, created with that row's locale and never shown.
    TForm1 form([locale] { return locale; });
    auto* validity = Child<QLineEdit>(form, "eValidityCA");
    validity->selectAll();
    QTest::keyClicks(validity, "400000");
    QCOMPARE(Child<QLabel>(form, "lYears")->text(), caption);
}

void ParametersTest::localeReadAgainOnChange() {
    PasteValidity("400000");
    QCOMPARE(Years(), QStringLiteral("1,095.9 years"));

    locale_ = test::German();
    // The form is told that the locale changed, so it reads its callable again.
    QEvent change(QEvent::LocaleChange);
    QApplication::sendEvent(form_.get(), &change);
    // Going through "0" first makes the last paste a change of text again, which the caption then
    // follows.
    PasteValidity("0");
    PasteValidity("400000");
    QCOMPARE(Years(), QStringLiteral("1.095,9 years"));
}

QTEST_MAIN(ParametersTest)
#include "ParametersTest.moc"
