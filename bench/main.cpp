// Runs every benchmark and closes with one table: each figure, its baseline from the same run,
// their ratio and the target.

#include "CommandLineBenchmarks.h"
#include "ProofBenchmarks.h"
#include "RatioTable.h"
#include "ToolingBenchmarks.h"
#include "WindowBenchmarks.h"

#include <QApplication>
#include <benchmark/benchmark.h>

#include <cstdio>
#include <exception>

int main(int argc, char** argv) {
    using namespace sealbright::bench;
    // Created before benchmark::Initialize, so Qt takes its own arguments out of argc and argv
    // first. It is also created before any benchmark runs, because the window benchmarks need a
    // QApplication.
    QApplication application(argc, argv);
    benchmark::Initialize(&argc, argv);
    RegisterToolingBenchmarks();
    RegisterCommandLineBenchmarks();
    RegisterProofBenchmarks();
    RegisterWindowBenchmarks();
    // Keeps the results that each *Rows function reads, so the rows can only be built after
    // RunSpecifiedBenchmarks returns.
    RecordingReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    try {
        std::vector<Row> rows = ToolingRows(reporter);
        for (Row& row : CommandLineRows(reporter)) {
            rows.push_back(std::move(row));
        }
        for (Row& row : ProofRows(reporter)) {
            rows.push_back(std::move(row));
        }
        for (Row& row : WindowRows(reporter)) {
            rows.push_back(std::move(row));
        }
        // Status 0 when PrintTable reports success, 1 when it does not, and 2 when building a row
        // throws.
        return PrintTable(rows) ? 0 : 1;
    } catch (const std::exception& error) {
        std::fprintf(stderr, "benchmark failed: %s\n", error.what());
        return 2;
    }
}
