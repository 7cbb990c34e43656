// The window's text conversions: the integer reading of the validity and key size, the years
// caption and the error box's text.

#include "WindowTestSupport.h"
#include "dialogs/Dialogs.h"
#include "window/IntegerText.h"
#include "window/YearsCaption.h"

#include <QTest>

#include <climits>

using namespace sealbright;

// Table-driven checks of functions from the window code: StrToInt reads decimal and prefixed
// hexadecimal text; InvalidInteger gives the message for text that fails; YearsCaption gives a
// one-decimal year count under English and German locales; ErrorBoxText decides on a closing
// period. Each *_data slot builds named rows, and Qt Test runs the matching slot once per row,
// fetching its columns by name. No window is created, so the GUI-less main is enough.
class ConversionsTest : public QObject {
    Q_OBJECT

private slots:
    void readsIntegers_data();
    void readsIntegers();
    void rejectsWhatIsNoInteger_data();
    void rejectsWhatIsNoInteger();
    void formatsYears_data();
    void formatsYears();
    void appendsPeriodToErrors_data();
    void appendsPeriodToErrors();
};

void ConversionsTest::readsIntegers_data() {
    QTest::addColumn<QString>("text");
    QTest::addColumn<int>("value");
    QTest::newRow("zero") << "0" << 0;
    QTest::newRow("days") << "365" << 365;
    // Spaces before the number are accepted. The other table shows that a tab, a no-break space or
    // any blank after the number or after the sign is refused.
    QTest::newRow("leading blanks") << "   42" << 42;
    QTest::newRow("plus sign") << "+7" << 7;
    QTest::newRow("minus sign") << "-365" << -365;
    QTest::newRow("minus zero") << "-0" << 0;
    QTest::newRow("leading zeros") << "000123" << 123;
    // Both ends of a 32-bit int are read exactly; the values just beyond them are refused in the
    // other table.
    QTest::newRow("upper end") << "2147483647" << INT_MAX;
    QTest::newRow("lower end") << "-2147483648" << INT_MIN;
    // Hexadecimal needs one of the prefixes $, x, X, 0x or 0X, in any letter case. For example,
    // $16D is 1*256 + 6*16 + 13 = 365.
    QTest::newRow("hex with $") << "$16D" << 365;
    QTest::newRow("hex with x") << "x1f" << 31;
    QTest::newRow("hex with X") << "XFF" << 255;
    QTest::newRow("hex with 0x") << "0x10" << 16;
    QTest::newRow("hex with 0X, mixed case") << "0XaBc" << 0xabc;
    // Leading zeros do not count toward the eight-digit limit, while $100000000, with nine
    // significant digits, is refused.
    QTest::newRow("hex, leading zeros beyond eight digits") << "$000000001" << 1;
    // Eight hex digits are taken as a 32-bit pattern, so all ones reads as -1 and $80000000 as
    // INT_MIN instead of overflowing.
    QTest::newRow("eight F digits") << "$FFFFFFFF" << -1;
    QTest::newRow("hex top bit") << "$80000000" << INT_MIN;
    QTest::newRow("largest positive hex") << "$7FFFFFFF" << INT_MAX;
    QTest::newRow("minus before hex") << "-$10" << -16;
    // The minus applies to the pattern once it is read: -$FFFFFFFF is -(-1) = 1, and -$80000000 is
    // expected as INT_MIN.
    QTest::newRow("minus before eight F digits") << "-$FFFFFFFF" << 1;
    QTest::newRow("minus before hex top bit") << "-$80000000" << INT_MIN;
    // The order is fixed: blanks first, then the sign, then the prefix, then the digits.
    QTest::newRow("blanks, sign, hex") << "  -0x1" << -1;
}

void ConversionsTest::readsIntegers() {
    QFETCH(QString, text);
    QFETCH(int, value);
    QCOMPARE(StrToInt(text), value);
}

void ConversionsTest::rejectsWhatIsNoInteger_data() {
    QTest::addColumn<QString>("text");
    QTest::newRow("empty") << "";
    QTest::newRow("blanks alone") << "   ";
    QTest::newRow("lone plus") << "+";
    QTest::newRow("lone minus") << "-";
    QTest::newRow("lone $") << "$";
    QTest::newRow("lone x") << "x";
    QTest::newRow("lone 0x") << "0x";
    QTest::newRow("sign and lone prefix") << "-$";
    QTest::newRow("trailing blank") << "12 ";
    QTest::newRow("blank after sign") << "- 1";
    QTest::newRow("tab before") << "\t1";
    QTest::newRow("no-break space before") << QString(QChar(0xa0)) + "1";
    QTest::newRow("beyond upper end") << "2147483648";
    QTest::newRow("beyond lower end") << "-2147483649";
    QTest::newRow("far beyond upper end") << "99999999999999999999";
    QTest::newRow("nine significant hex digits") << "$100000000";
    QTest::newRow("letter after digits") << "12a";
    QTest::newRow("hex digit without prefix") << "1F";
    QTest::newRow("letter beyond F") << "$1G";
    QTest::newRow("two signs") << "--1";
    QTest::newRow("sign after prefix") << "$-1";
    QTest::newRow("prefix twice") << "0x0x1";
    // "00x1" has no valid prefix: only one zero may stand before x.
    QTest::newRow("zero before x prefix twice") << "00x1";
    QTest::newRow("decimal point") << "1.5";
    QTest::newRow("group separator") << "1,000";
    // Only ASCII digits count; a full-width digit is refused like any other character.
    QTest::newRow("full-width digit") << QString(QChar(0xff11));
}

void ConversionsTest::rejectsWhatIsNoInteger() {
    QFETCH(QString, text);
    try {
        const int value = StrToInt(text);
        QFAIL(qPrintable(QStringLiteral("read as %1").arg(value)));
    } catch (const InvalidInteger& error) {
        // The message quotes the text just as it was given, in the form '<text>' is not a valid
        // integer value.
        QCOMPARE(QString::fromUtf8(error.what()),
                 QStringLiteral("'%1' is not a valid integer value").arg(text));
    }
}

void ConversionsTest::formatsYears_data() {
    QTest::addColumn<QLocale>("locale");
    QTest::addColumn<int>("days");
    QTest::addColumn<QString>("caption");
    const QLocale english = test::English();
    const QLocale german = test::German();
    // A year is counted as 365 days and rounded to one decimal. For example, 30/365 is about
    // 0.082, which shows as 0.1.
    QTest::newRow("one year") << english << 365 << "1.0 years";
    QTest::newRow("two years") << english << 730 << "2.0 years";
    QTest::newRow("a month") << english << 30 << "0.1 years";
    QTest::newRow("nothing") << english << 0 << "0.0 years";
    QTest::newRow("one day") << english << 1 << "0.0 years";
    // 18/365 is about 0.0493 and rounds down, while 19/365 is about 0.0521 and rounds up; this
    // places the boundary near half a tenth.
    QTest::newRow("18 days round down") << english << 18 << "0.0 years";
    QTest::newRow("19 days round up") << english << 19 << "0.1 years";
    QTest::newRow("thousands grouped") << english << 400000 << "1,095.9 years";
    // INT_MAX/365 is about 5,883,516.84, which shows grouped by the locale.
    QTest::newRow("upper end, two groups") << english << INT_MAX << "5,883,516.8 years";
    QTest::newRow("minus one year") << english << -365 << "-1.0 years";
    // A negative count that rounds to zero is shown without a minus sign; -19 days, at about
    // -0.052, keeps it.
    QTest::newRow("small negative shown without sign") << english << -5 << "0.0 years";
    QTest::newRow("-18 days without sign") << english << -18 << "0.0 years";
    QTest::newRow("-19 days with sign") << english << -19 << "-0.1 years";
    QTest::newRow("lower end") << english << INT_MIN << "-5,883,516.8 years";
    // The German locale swaps the group and decimal separators, while the word "years" stays
    // English.
    QTest::newRow("German separators") << german << 400000 << "1.095,9 years";
    QTest::newRow("German one year") << german << 365 << "1,0 years";
    QTest::newRow("German negative") << german << -400000 << "-1.095,9 years";
}

void ConversionsTest::formatsYears() {
    QFETCH(QLocale, locale);
    QFETCH(int, days);
    QFETCH(QString, caption);
    QCOMPARE(YearsCaption(days, locale), caption);
}

void ConversionsTest::appendsPeriodToErrors_data() {
    QTest::addColumn<QString>("message");
    QTest::addColumn<QString>("shown");
    QTest::newRow("ends with a letter") << "File access denied"
                                        << "File access denied.";
    QTest::newRow("ends with a digit") << "I/O error 21"
                                       << "I/O error 21.";
    QTest::newRow("ends with a quote") << "'' is not a valid integer value"
                                       << "'' is not a valid integer value.";
    QTest::newRow("ends with a period") << "Done."
                                        << "Done.";
    // These rows agree with a period being added only when the last character's code is above that
    // of '.'. A hyphen, blank or exclamation mark lies below it and gets none; a slash, digit or
    // letter, including ü, gets one. An empty message stays empty.
    QTest::newRow("ends with a hyphen (below the period)") << "a -"
                                                           << "a -";
    QTest::newRow("ends with a blank") << "a "
                                       << "a ";
    QTest::newRow("ends with an exclamation mark") << "Stop!"
                                                   << "Stop!";
    QTest::newRow("ends with a slash (above the period)") << "a/"
                                                          << "a/.";
    QTest::newRow("ends with a non-ASCII letter") << "Müll"
                                                  << "Müll.";
    QTest::newRow("empty") << ""
                           << "";
}

void ConversionsTest::appendsPeriodToErrors() {
    QFETCH(QString, message);
    QFETCH(QString, shown);
    QCOMPARE(ErrorBoxText(message), shown);
}

QTEST_GUILESS_MAIN(ConversionsTest)
#include "ConversionsTest.moc"
