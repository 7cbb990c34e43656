// The one way to work off the window's thread besides the operations: a task's result reaches
// the window's thread, a newer task's result alone counts, and neither a cancel nor the end of
// the object that started the task waits for it.

#include "threads/BackgroundTask.h"

#include "WaitUntil.h"

#include <QCoreApplication>
#include <QTest>
#include <QThread>
#include <QThreadPool>

#include <atomic>
#include <chrono>
#include <memory>

using namespace sealbright;
using namespace std::chrono_literals;

namespace {

constexpr int kTimeout = 30000;

// Where a task waits until the test lets it go (or, when it honours its token, its cancel).
struct Gate {
    std::atomic<bool> open{false};
    std::atomic<bool> ended{false};
    std::atomic<bool> sawCancel{false};
};

// Every task ended and whatever they queued for the window's thread handled: a result that should
// have been dropped would have arrived by now.
void SettleEveryTask() {
    QThreadPool::globalInstance()->waitForDone(kTimeout);
    QCoreApplication::processEvents();
}

} // namespace

class BackgroundTaskTest : public QObject {
    Q_OBJECT

private slots:
    void deliversOnTheWindowsThread();
    void aNewerTaskAloneCounts();
    void cancelNeitherWaitsNorDelivers();
    void theEndOfTheObjectDropsTheResult();
};

void BackgroundTaskTest::deliversOnTheWindowsThread() {
    BackgroundTask task;
    QThread* ranOn = nullptr;
    QThread* deliveredOn = nullptr;
    int delivered = 0;
    task.Run(
        [&ranOn](const CancelToken&) {
            ranOn = QThread::currentThread();
            return 42;
        },
        [&](int result) {
            deliveredOn = QThread::currentThread();
            delivered = result;
        });
    QVERIFY(task.IsRunning());
    QTRY_COMPARE_WITH_TIMEOUT(delivered, 42, kTimeout);
    QVERIFY(!task.IsRunning());
    QVERIFY(ranOn != nullptr && ranOn != QCoreApplication::instance()->thread());
    QCOMPARE(deliveredOn, QCoreApplication::instance()->thread());
}

// Asked again while a task runs, the newer task's result is shown, the older one's never, and
// the older task sees its token cancelled.
void BackgroundTaskTest::aNewerTaskAloneCounts() {
    BackgroundTask task;
    auto gate = std::make_shared<Gate>();
    QStringList delivered;
    task.Run(
        [gate](const CancelToken& cancel) {
            test::WaitUntil([&] { return gate->open.load(); }, 30s);
            gate->sawCancel = cancel.IsCancelled();
            gate->ended = true;
            return QStringLiteral("old");
        },
        [&delivered](const QString& result) { delivered << result; });
    task.Run([](const CancelToken&) { return QStringLiteral("new"); },
             [&delivered](const QString& result) { delivered << result; });
    QTRY_COMPARE_WITH_TIMEOUT(delivered, QStringList{"new"}, kTimeout);
    gate->open = true;
    QTRY_VERIFY_WITH_TIMEOUT(gate->ended.load(), kTimeout);
    QVERIFY(gate->sawCancel.load());
    SettleEveryTask();
    QCOMPARE(delivered, QStringList{"new"});
}

// A task that cannot honour its token (a read of the folder) still holds nothing: Cancel()
// returns while it runs, and its result is dropped.
void BackgroundTaskTest::cancelNeitherWaitsNorDelivers() {
    BackgroundTask task;
    auto gate = std::make_shared<Gate>();
    bool delivered = false;
    task.Run(
        [gate](const CancelToken&) {
            test::WaitUntil([&] { return gate->open.load(); }, 30s);
            gate->ended = true;
            return 1;
        },
        [&delivered](int) { delivered = true; });
    task.Cancel();
    QVERIFY(!gate->ended.load()); // it waits for the gate, which only opens now
    QVERIFY(!task.IsRunning());
    gate->open = true;
    QTRY_VERIFY_WITH_TIMEOUT(gate->ended.load(), kTimeout);
    SettleEveryTask();
    QVERIFY(!delivered);
}

// The window or dialog that started a task may close while it runs: the task ends on its own and
// its result goes nowhere.
void BackgroundTaskTest::theEndOfTheObjectDropsTheResult() {
    auto gate = std::make_shared<Gate>();
    auto delivered = std::make_shared<bool>(false);
    {
        BackgroundTask task;
        task.Run(
            [gate](const CancelToken& cancel) {
                test::WaitUntil([&] { return cancel.IsCancelled(); }, 30s);
                gate->sawCancel = cancel.IsCancelled();
                gate->ended = true;
                return 1;
            },
            [delivered](int) { *delivered = true; });
    }
    QTRY_VERIFY_WITH_TIMEOUT(gate->ended.load(), kTimeout);
    QVERIFY(gate->sawCancel.load());
    SettleEveryTask();
    QVERIFY(!*delivered);
}

QTEST_MAIN(BackgroundTaskTest)
#include "BackgroundTaskTest.moc"
