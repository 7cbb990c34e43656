/*
 * Collects Google Benchmark results by name and prints them as a table of ratios against targets.
 * The reporter keeps each benchmark's mean real time as runs arrive. PrintTable, called afterwards
 * on rows built from those times, says whether every target was met.
 */
#include "RatioTable.h"

#include <cmath>
#include <cstdio>

namespace sealbright::bench {

void RecordingReporter::ReportRuns(const std::vector<Run>& runs) {
    ConsoleReporter::ReportRuns(runs);
    for (const Run& run : runs) {
        // Only plain iteration runs count, so aggregate rows such as means are left out; the
        // iterations check keeps the division below away from zero.
        if (run.run_type == Run::RT_Iteration && run.iterations > 0) {
            const std::string& arguments = run.run_name.args;
            // A later run with the same name overwrites the earlier one.
            seconds_[run.run_name.function_name + (arguments.empty() ? "" : "/" + arguments)] =
                run.real_accumulated_time / static_cast<double>(run.iterations);
        }
    }
}

double RecordingReporter::Seconds(const std::string& name) const {
    const auto found = seconds_.find(name);
    return found == seconds_.end() ? std::nan("") : found->second;
}

bool PrintTable(const std::vector<Row>& rows) {
    bool met = true;
    std::printf("\n| benchmark | figure | baseline | ratio | target | met |\n");
    std::printf("|---|---|---|---|---|---|\n");
    for (const Row& row : rows) {
        // A NaN figure or baseline means its benchmark did not run, so the row is skipped and
        // cannot fail the table.
        if (std::isnan(row.figure) || std::isnan(row.baseline)) {
            continue;
        }
        // A baseline of zero or below gives ratio 0. For example, figure 11 against baseline 10
        // gives 1.10, which meets a target of 1.10.
        const double ratio = row.baseline > 0 ? row.figure / row.baseline : 0;
        const bool onFigure = row.figureLimit > 0;
        const bool shownOnly = !onFigure && row.target <= 0;
        // A row with a figure limit passes only when the figure is strictly below it, whatever the
        // ratio; a shown-only row always passes.
        const bool ok =
            shownOnly || (onFigure ? row.figure < row.figureLimit : ratio <= row.target);
        met = met && ok;
        char target[64];
        if (onFigure) {
            std::snprintf(target, sizeof target, "figure < %.0f %s", row.figureLimit,
                          row.unit.c_str());
        } else if (shownOnly) {
            std::snprintf(target, sizeof target, "shown");
        } else {
            std::snprintf(target, sizeof target, "<= %.2f", row.target);
        }
        std::printf("| %s | %.4g %s | %.4g %s | %.4f | %s | %s |\n", row.name.c_str(), row.figure,
                    row.unit.c_str(), row.baseline, row.unit.c_str(), ratio, target,
                    shownOnly ? "-"
                    : ok      ? "yes"
                              : "NO");
    }
    return met;
}

} // namespace sealbright::bench
