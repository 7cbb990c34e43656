#pragma once

#include <benchmark/benchmark.h>

#include <map>
#include <string>
#include <vector>

namespace sealbright::bench {

// One line of the closing table: a figure, the baseline measured in the same run, and the
// target for their ratio (the ratio must stay at or below it).
struct Row {
    std::string name;
    double figure = 0;
    double baseline = 0;
    std::string unit;
    double target = 0;
    // When set, the target is this limit on the figure itself rather than one on the ratio.
    double figureLimit = 0;
    // A row with neither target nor figureLimit is shown, not held to a target.
};

// Prints Google Benchmark's own lines and keeps each benchmark's mean real time (in seconds
// per iteration) by name, its argument after a "/" ("BM_LogAppend/1000").
class RecordingReporter : public benchmark::ConsoleReporter {
public:
    RecordingReporter() : ConsoleReporter(OO_Tabular) {}
    void ReportRuns(const std::vector<Run>& runs) override;
    bool Has(const std::string& name) const { return seconds_.count(name) != 0; }
    // NaN for a benchmark that did not run (left out by --benchmark_filter).
    double Seconds(const std::string& name) const;

private:
    std::map<std::string, double> seconds_;
};

// The table of figures, baselines, ratios and targets, leaving out rows whose benchmarks did not
// run; returns false when a target is missed.
bool PrintTable(const std::vector<Row>& rows);

} // namespace sealbright::bench
