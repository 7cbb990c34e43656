// The log pane as the operations' log: the Append rule on the memo's text, output shown as it
// arrives, and the memo showing its end.

#include "widgets/MemoLog.h"

#include "report/OperationLog.h"

#include <QPlainTextEdit>
#include <QScrollBar>
#include <QTest>

#include <string>

using namespace sealbright;

// Qt Test fixture; each private slot runs as a test case on a fresh QPlainTextEdit with a MemoLog
// attached, and QTEST_MAIN at the end runs them all.
class MemoLogTest : public QObject {
    Q_OBJECT

private slots:
    void appendFollowsTheRule_data();
    void appendFollowsTheRule();
    void rootOperationWithProgress();
    void headingReplacesEverything();
    void userTextStaysAndCountsForTheRule();
    void showsItsEnd();
    void outputIsNotUndone();
};

namespace {

// Converts with QString::toStdString, which yields UTF-8, so rows such as "Müller €" reach MemoLog
// as multi-byte UTF-8.
std::string Utf8(const QString& text) {
    return text.toStdString();
}

} // namespace

void MemoLogTest::appendFollowsTheRule_data() {
    QTest::addColumn<QString>("before");       // the log's text before the command
    QTest::addColumn<QStringList>("progress"); // pieces shown while the command runs
    QTest::addColumn<QString>("output");       // what the following Append receives
    QTest::addColumn<QString>("shownEarly");   // the log while the command runs

    // The last column pins the Progress rule. With no progress the log is untouched. The first
    // piece after text not ending in a line feed is preceded by one ("h" then "a\n" shows
    // "h\na\n"). None is added on an empty log ("a", "b" shows "ab") or after a line feed ("h\n"
    // then "x\n" shows "h\nx\n").
    QTest::newRow("empty log") << "" << QStringList{} << "a\n"
                               << "";
    QTest::newRow("after a heading") << "Generate key ..." << QStringList{} << "out\n"
                                     << "Generate key ...";
    QTest::newRow("no output after a heading")
        << "Get Version of OpenSSL ..." << QStringList{} << ""
        << "Get Version of OpenSSL ...";
    QTest::newRow("log ending with a line feed") << "x\n"
                                                 << QStringList{} << "y\n"
                                                 << "x\n";
    QTest::newRow("no output after a line feed") << "x\n"
                                                 << QStringList{} << ""
                                                 << "x\n";
    QTest::newRow("output without a line feed") << "h" << QStringList{} << "abc"
                                                << "h";
    QTest::newRow("output of several lines") << "h" << QStringList{} << "a\nb\n\nc\n"
                                             << "h";

    QTest::newRow("progress, the whole output at once") << "h" << QStringList{"a\n"} << "a\n"
                                                        << "h\na\n";
    QTest::newRow("progress marks in pieces")
        << "Generate key ..." << QStringList{"..", "+++", "++\n", "e is 65537\n"}
        << "..+++++\ne is 65537\n"
        << "Generate key ...\n..+++++\ne is 65537\n";
    QTest::newRow("progress on an empty log") << "" << QStringList{"a", "b"} << "ab"
                                              << "ab";
    QTest::newRow("progress after a line feed") << "h\n"
                                                << QStringList{"x\n"} << "x\n"
                                                << "h\nx\n";
    QTest::newRow("progress without a final line feed") << "h" << QStringList{"ab"} << "ab"
                                                        << "h\nab";
    QTest::newRow("progress of multi-byte text")
        << "h" << QStringList{"Mü", "ller €\n"} << "Müller €\n"
        << "h\nMüller €\n";
    // The final text depends on the output alone, so pieces that differ from it ("partial" against
    // "whole\n") are replaced, not kept.
    QTest::newRow("progress that is not the output") << "h" << QStringList{"partial"} << "whole\n"
                                                     << "h\npartial";
    QTest::newRow("progress, then no output") << "h" << QStringList{"x"} << ""
                                              << "h\nx";
    QTest::newRow("progress, then a longer output") << "h\n"
                                                    << QStringList{"ab"} << "abc\n"
                                                    << "h\nab";
}

void MemoLogTest::appendFollowsTheRule() {
    QFETCH(QString, before);
    QFETCH(QStringList, progress);
    QFETCH(QString, output);
    QFETCH(QString, shownEarly);
    QPlainTextEdit memo;
    MemoLog log(memo);
    // SetHeading replaces the whole text, so it also sets up the empty starting log of the first
    // row.
    log.SetHeading(Utf8(before));

    for (const QString& piece : progress) {
        log.Progress(Utf8(piece));
    }
    // Checked before Append, since Append replaces what the pieces showed.
    QCOMPARE(memo.toPlainText(), shownEarly);
    log.Append(Utf8(output));

    // The expected final text is built with AppendToText on the starting text alone, so whatever
    // Progress showed must leave no trace once Append has run.
    std::string expected = Utf8(before);
    AppendToText(expected, Utf8(output));
    QCOMPARE(memo.toPlainText(), QString::fromStdString(expected));
}

void MemoLogTest::rootOperationWithProgress() {
    // A root operation whose key command prints "a" and whose self-signing command prints "b",
    // both shown as they arrive.
    QPlainTextEdit memo;
    MemoLog log(memo);
    log.SetHeading("Generate Root Certificate (CA) ...");
    log.Repaint();
    log.Progress("a\n");
    log.Append("a\n");
    log.Progress("b");
    log.Progress("\n");
    log.Append("b\n");
    // Traced by the expected text: the heading has no line feed, so "a\n" goes on after one. The
    // text then ends with a line feed, so "b\n" goes on directly and a line feed follows it. That
    // is why "Root Certificate generated" sits after an empty line and ends with its own line
    // feed.
    log.Append("Root Certificate generated");
    QCOMPARE(
        memo.toPlainText(),
        QStringLiteral("Generate Root Certificate (CA) ...\na\nb\n\nRoot Certificate generated\n"));
}

void MemoLogTest::headingReplacesEverything() {
    QPlainTextEdit memo;
    memo.setPlainText("typed by the user");
    MemoLog log(memo);
    log.Append("one\n");
    log.Progress("half a line");
    // Replaces the user's text, the earlier output and the half line of progress alike.
    log.SetHeading("Get Version of OpenSSL ...");
    QCOMPARE(memo.toPlainText(), QStringLiteral("Get Version of OpenSSL ..."));
    log.Append("OpenSSL 3\n");
    QCOMPARE(memo.toPlainText(), QStringLiteral("Get Version of OpenSSL ...\nOpenSSL 3\n"));
}

void MemoLogTest::userTextStaysAndCountsForTheRule() {
    // The log is editable; what the user left in it is where the next Append goes on.
    QPlainTextEdit memo;
    MemoLog log(memo);
    // Set after the MemoLog exists, so Append must read the memo's current text rather than
    // anything MemoLog kept.
    memo.setPlainText("notes\n");
    log.Append("certificate text\n");
    // After a final line feed the appended output gets one more, hence the empty last line.
    QCOMPARE(memo.toPlainText(), QStringLiteral("notes\ncertificate text\n\n"));
    memo.setPlainText("notes without line feed");
    // This text has no final line feed, so the output goes on after one and, unlike after
    // "notes\n", no extra line feed follows.
    log.Progress("x\n");
    log.Append("x\n");
    QCOMPARE(memo.toPlainText(), QStringLiteral("notes without line feed\nx\n"));
}

void MemoLogTest::showsItsEnd() {
    QPlainTextEdit memo;
    // Shown at a fixed small size so 200 lines overflow and the scroll bar gets a range; with a
    // maximum of 0 the comparison below would pass without proving anything.
    memo.resize(330, 161);
    memo.show();
    QVERIFY(QTest::qWaitForWindowExposed(&memo));
    MemoLog log(memo);
    log.SetHeading("Generate key ...");
    for (int line = 0; line < 200; ++line) {
        log.Append("line " + std::to_string(line) + "\n");
    }
    QScrollBar* bar = memo.verticalScrollBar();
    QVERIFY(bar->maximum() > 0);
    // Append must leave the view at the end.
    QCOMPARE(bar->value(), bar->maximum());

    for (int piece = 0; piece < 100; ++piece) {
        log.Progress("progress\n");
    }
    // Progress must keep the view at the end too.
    QCOMPARE(bar->value(), bar->maximum());
}

void MemoLogTest::outputIsNotUndone() {
    QPlainTextEdit memo;
    MemoLog log(memo);
    log.SetHeading("Generate key ...");
    log.Progress("...");
    log.Append("...");
    // Neither Progress nor Append leaves an undo step, so undoing in the editable memo cannot take
    // output away.
    QVERIFY(!memo.document()->isUndoAvailable());
    QCOMPARE(memo.toPlainText(), QStringLiteral("Generate key ...\n..."));
}

QTEST_MAIN(MemoLogTest)
#include "MemoLogTest.moc"
