// The chain's proof in the window: the status bar's verdict after a chain operation, and the
// "Certificate" menu's "Verify Chain" in the log.

#include "WindowTestSupport.h"
#include "dialogs/CommandsView.h"
#include "widgets/StatusLabel.h"
#include "window/MainWindow.h"
#include "window/TForm1.h"

#include <QAction>
#include <QApplication>
#include <QClipboard>
#include <QFile>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QTest>
#include <QTimer>

#include <memory>

using namespace sealbright;
using sealbright::test::Child;

namespace {

// Drives a real MainWindow through its certificate buttons and its Certificate menu, then checks
// the status bar, the log memo and the commands view that result. Each test starts from init,
// which makes a fresh working folder and an English window whose common name is localhost. cleanup
// tears both down again. Click presses a form button, waits until test::ButtonsAtRest reports the
// form idle, and counts the message boxes that appeared; ClickWithCommonName first sets the common
// name field. The two-minute kTimeout bounds every wait for the form to come to rest or for a
// verdict to show.
constexpr int kTimeout = 120000;

// What the status bar says of the last operation, and the chain's verdict after it.
QString StatusText(const MainWindow& window) {
    // Joins the two labels with "; " only when the verdict is non-empty. After a root alone, the
    // text is therefore exactly the operation outcome, as the first comparison in the test
    // expects.
    const QString verdict = Child<StatusLabel>(window, QStringLiteral("chainVerdict"))->FullText();
    return Child<StatusLabel>(window, QStringLiteral("operationOutcome"))->FullText() +
           (verdict.isEmpty() ? QString() : QStringLiteral("; ") + verdict);
}

} // namespace

class ChainProofTest : public QObject {
    Q_OBJECT

private slots:
    void init() {
        folder_ = std::make_unique<test::WorkingFolder>();
        window_ = std::make_unique<MainWindow>(&test::English);
        Child<QLineEdit>(*window_, "eCommonName")->setText("localhost");
        window_->show();
        // The tests' clicks and focus need a shown, active window, so init waits for activation
        // before any test runs.
        QVERIFY(QTest::qWaitForWindowActive(window_.get()));
    }
    void cleanup() {
        // Resets the window before the folder, the reverse of the order init made them in.
        window_.reset();
        folder_.reset();
    }

    void statusBarShowsTheVerdictAfterAChainOperation() {
        Click("GenerateCA");
        // The root alone is no chain: nothing is checked.
        QCOMPARE(StatusText(*window_), QStringLiteral("Wrote Certs/CA.key, Certs/CA.crt"));
        ClickWithCommonName("bGenSubCA", "localhost Sub CA");
        QCOMPARE(StatusText(*window_), QStringLiteral("Wrote Certs/sub_CA.key, Certs/sub_CA.crt"));
        ClickWithCommonName("Button1", "localhost");
        // The verdict may come after the buttons are at rest, so the comparison is retried until
        // it matches or kTimeout passes.
        QTRY_COMPARE_WITH_TIMEOUT(StatusText(*window_),
                                  QStringLiteral("Wrote Certs/User.key, Certs/User.crt; Chain "
                                                 "verified by OpenSSL, GnuTLS and NSS"),
                                  kTimeout);
        // The log is the operation's alone.
        QVERIFY(!Log().contains(QStringLiteral("Verify chain")));

        // A new root breaks the chain of the old sub CA and user certificate.
        Click("GenerateCA", true);
        // Only the start is compared: the text after "Chain rejected by OpenSSL" is left open, and
        // the retry waits for the verdict as above.
        QTRY_VERIFY_WITH_TIMEOUT(
            StatusText(*window_).startsWith(
                QStringLiteral("Wrote Certs/CA.key, Certs/CA.crt; Chain rejected by OpenSSL")),
            kTimeout);
    }

    void verifyChainFromTheMenu() {
        Click("GenerateCA");
        ClickWithCommonName("bGenSubCA", "localhost Sub CA");
        ClickWithCommonName("Button1", "localhost");
        // The watcher is made before the trigger, so it counts any box that appears during the
        // verification.
        test::MessageBoxWatcher boxes;
        Child<QAction>(*window_, "actionVerifyChain")->trigger();
        QTRY_VERIFY_WITH_TIMEOUT(test::ButtonsAtRest(window_->Form()), kTimeout);
        // Expects a header line and then exactly three result lines, each ending in ": OK".
        // QStringList::value(0) gives an empty string on an empty list instead of failing.
        const QStringList lines = Log().split(u'\n');
        QCOMPARE(lines.value(0), QStringLiteral("Verify chain ..."));
        QCOMPARE(lines.size(), 4);
        for (int i = 1; i < 4; ++i) {
            QVERIFY2(lines[i].endsWith(QStringLiteral(": OK")), qPrintable(lines[i]));
        }
        QCOMPARE(boxes.Count(), 0);
    }

    void showCommandsInAReadOnlyViewThatSaves() {
        Click("GenerateCA");
        bool seen = false;
        // The commands view is modal, so trigger below returns only once the view has closed. The
        // zero-delay timer runs these checks inside the view's own event loop, and reject ends
        // that loop.
        QTimer::singleShot(0, this, [&] {
            QTRY_VERIFY(qobject_cast<CommandsView*>(QApplication::activeModalWidget()) != nullptr);
            auto* view = qobject_cast<CommandsView*>(QApplication::activeModalWidget());
            auto* text = Child<QPlainTextEdit>(*view, "commandsText");
            QVERIFY(text->isReadOnly());
            QVERIFY(text->toPlainText().startsWith(QStringLiteral("#!/bin/bash\n")));
            QVERIFY(text->toPlainText().contains(QStringLiteral("# Generate Root Certificate")));
            Child<QPushButton>(*view, "copyCommands")->click();
            QCOMPARE(QApplication::clipboard()->text(), text->toPlainText());
            // SaveTo writes into the working folder. The file must match the shown text exactly
            // and carry the owner's execute bit.
            QVERIFY(view->SaveTo(QStringLiteral("saved.sh")));
            QFile saved(QStringLiteral("saved.sh"));
            QVERIFY(saved.open(QIODevice::ReadOnly));
            QCOMPARE(QString::fromUtf8(saved.readAll()), text->toPlainText());
            QVERIFY(saved.permissions() & QFileDevice::ExeOwner);
            seen = true;
            view->reject();
        });
        // Opening the view from the menu starts the timer's checks. seen is set only after every
        // check inside the lambda has passed.
        Child<QAction>(*window_, "actionShowCommands")->trigger();
        QTRY_VERIFY(seen);
    }

private:
    void Click(const char* button, bool replace = false) {
        // The watcher is made with the answer to give: Yes only when replacing is asked for,
        // otherwise No.
        test::MessageBoxWatcher boxes(replace ? QMessageBox::Yes : QMessageBox::No);
        QTest::mouseClick(Child<QPushButton>(window_->Form(), QString::fromLatin1(button)),
                          Qt::LeftButton);
        // Waits for the form's buttons to come to rest, so the operation has finished before the
        // boxes are counted.
        QTRY_VERIFY_WITH_TIMEOUT(test::ButtonsAtRest(window_->Form()), kTimeout);
        // No question but the one about replacing, no error box.
        QCOMPARE(boxes.Count(), replace ? 1 : 0);
    }
    // Each authority a subject of its own, as the advice asks (a sub CA with its issuer's
    // subject counts as self-issued).
    void ClickWithCommonName(const char* button, const char* commonName) {
        Child<QLineEdit>(*window_, "eCommonName")->setText(QString::fromUtf8(commonName));
        Click(button);
    }
    // Memo1 on the form is the log that the tests read.
    QString Log() { return Child<QPlainTextEdit>(window_->Form(), "Memo1")->toPlainText(); }

    std::unique_ptr<test::WorkingFolder> folder_;
    std::unique_ptr<MainWindow> window_;
};

SEALBRIGHT_TEST_MAIN_WITH_TEMPORARY_HOME(ChainProofTest)
#include "ChainProofTest.moc"
