// Runs every benchmark and closes with one table: each figure, its baseline from the same run,
// their ratio and the target.

#include "RatioTable.h"
#include "ToolingBenchmarks.h"

#include <benchmark/benchmark.h>

#include <cstdio>
#include <exception>

int main(int argc, char** argv) {
    using namespace sealbright::bench;
    benchmark::Initialize(&argc, argv);
    RegisterToolingBenchmarks();
    RecordingReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    try {
        std::vector<Row> rows = ToolingRows(reporter);
        return PrintTable(rows) ? 0 : 1;
    } catch (const std::exception& error) {
        std::fprintf(stderr, "benchmark failed: %s\n", error.what());
        return 2;
    }
}
