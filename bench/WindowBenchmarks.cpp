// What the window adds: appending output to the log pane, and keeping the event loop turning
// while the OpenSSL program works.

#include "WindowBenchmarks.h"

#include "TestSupport.h"
#include "widgets/MemoLog.h"
#include "window/TForm1.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QTimer>
#include <benchmark/benchmark.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <stdexcept>
#include <string>

namespace sealbright::bench {
namespace {

// The two piece counts BM_LogAppend runs with. WindowRows builds the names "BM_LogAppend/<count>"
// from these same constants, so registration and lookup stay in step when one changes.
constexpr int kSmallLog = 1'000;
constexpr int kLargeLog = 100'000;
// Both the key benchmark's iteration count and the divisor that turns its summed times into a
// mean: runs of 900, 1200 and 1500 ms add 300 + 400 + 500 = 1200 ms to generationMs.
constexpr int kKeyGenerations = 3;

// Appends `state.range(0)` pieces of output to a shown log pane and lets it lay them out.
void BM_LogAppend(benchmark::State& state) {
    const int pieces = static_cast<int>(state.range(0));
    for (auto _ : state) {
        // A new pane each iteration, so no text carries over. Creating, showing and laying out the
        // pane are timed together with the appends.
        QPlainTextEdit memo;
        memo.resize(330, 161);
        memo.show();
        MemoLog log(memo);
        log.SetHeading("Generate key ...");
        for (int i = 0; i < pieces; ++i) {
            log.Append("Generating RSA private key, 2048 bit long modulus (2 primes)\n");
        }
        // Lets the shown pane handle the pending layout of everything appended before the block
        // count is read.
        QApplication::processEvents();
        benchmark::DoNotOptimize(memo.document()->blockCount());
    }
    // Items are appends: 3 iterations of 100,000 pieces give 300,000.
    state.SetItemsProcessed(state.iterations() * pieces);
}

// Kept outside the benchmark so that WindowRows can read it after the run. longestStallMs is the
// largest gap over all iterations, and generationMs is the mean generation time.
struct StallFigures {
    double longestStallMs = 0;
    double generationMs = 0;
};

// A function-local static, so the figures start at zero on first use and outlive each benchmark
// call.
StallFigures& Stalls() {
    static StallFigures figures;
    return figures;
}

// Throws a runtime_error naming the missing child instead of returning null, so a renamed widget
// stops the benchmark with a message.
template <typename Widget> Widget* Find(QWidget& window, const char* name) {
    auto* widget = window.findChild<Widget*>(name);
    if (widget == nullptr) {
        throw std::runtime_error(std::string("the window has no ") + name);
    }
    return widget;
}

// Generates a 4096-bit key through the window's button while a 1 ms timer measures the longest
// time the event loop goes without handling it.
void BM_WindowDuringKeyGeneration(benchmark::State& state) {
    StallFigures& figures = Stalls();
    for (auto _ : state) {
        test::ScopedWorkingFolder folder;
        TForm1 window;
        window.show();
        Find<QLineEdit>(window, "eKeySize")->setText("4096");
        Find<QLineEdit>(window, "eKeyName")->setText("bench");
        QPushButton* button = Find<QPushButton>(window, "generateKey");
        // The caption before the click. Generation counts as finished at the first tick where the
        // button shows this text again.
        const QString caption = button->text();
        QApplication::processEvents();

        QEventLoop loop;
        QElapsedTimer sinceLastTick;
        QElapsedTimer generation;
        double longest = 0;
        QTimer ticker;
        ticker.setTimerType(Qt::PreciseTimer);
        ticker.setInterval(1);
        // Each 1 ms tick records the gap since the last tick in ms (12,500,000 ns is 12.5 ms); a
        // long gap means the event loop was not turning. The loop quits once the caption is back,
        // so a button whose text never changed ends the loop at the first tick.
        QObject::connect(&ticker, &QTimer::timeout, [&] {
            longest = std::max(longest, static_cast<double>(sinceLastTick.nsecsElapsed()) / 1e6);
            sinceLastTick.restart();
            if (button->text() == caption) {
                loop.quit();
            }
        });
        generation.start();
        // Both clocks start before the click, so time spent inside click() counts toward the
        // generation and toward the first gap.
        sinceLastTick.start();
        button->click();
        // Started after the click; its timeouts are only handled once loop.exec() turns the event
        // loop.
        ticker.start();
        loop.exec();
        const double generationMs = static_cast<double>(generation.nsecsElapsed()) / 1e6;
        // The relative path resolves inside the scoped working folder. A missing key marks the run
        // as an error, yet its figures are still added below.
        if (!std::filesystem::exists("Certs/bench.key")) {
            state.SkipWithError("the key was not generated");
        }
        figures.longestStallMs = std::max(figures.longestStallMs, longest);
        figures.generationMs += generationMs / kKeyGenerations;
    }
}

} // namespace

void RegisterWindowBenchmarks() {
    BENCHMARK(BM_LogAppend)
        ->Arg(kSmallLog)
        ->Arg(kLargeLog)
        ->Unit(benchmark::kMillisecond)
        ->UseRealTime()
        ->Iterations(3);
    BENCHMARK(BM_WindowDuringKeyGeneration)
        ->Unit(benchmark::kMillisecond)
        ->UseRealTime()
        ->Iterations(kKeyGenerations);
}

std::vector<Row> WindowRows(const RecordingReporter& results) {
    // Converts mean seconds per iteration to microseconds per piece: 0.5 s for 1,000 pieces is 500
    // us.
    const auto perPieceUs = [&](int pieces) {
        return results.Seconds("BM_LogAppend/" + std::to_string(pieces)) * 1e6 / pieces;
    };
    std::vector<Row> rows;
    rows.push_back({"log pane: cost per appended piece, 100,000 vs 1,000 pieces",
                    perPieceUs(kLargeLog), perPieceUs(kSmallLog), "us", 2.0});
    const StallFigures& figures = Stalls();
    // When the key benchmark did not run, the figure is NaN rather than the default zero, so the
    // row shows no measured stall instead of 0.
    const bool ran = results.Has("BM_WindowDuringKeyGeneration");
    Row stall{"window during a 4096-bit key: longest event-loop stall vs the generation",
              ran ? figures.longestStallMs : std::nan(""), figures.generationMs, "ms", 0};
    // The stall row also gets a figure limit of 50 in the row's unit, ms.
    stall.figureLimit = 50.0;
    rows.push_back(stall);
    return rows;
}

} // namespace sealbright::bench
