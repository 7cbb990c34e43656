#include "RatioTable.h"

#include <cstdio>
#include <stdexcept>

namespace sealbright::bench {

void RecordingReporter::ReportRuns(const std::vector<Run>& runs) {
    ConsoleReporter::ReportRuns(runs);
    for (const Run& run : runs) {
        if (run.run_type == Run::RT_Iteration && run.iterations > 0) {
            seconds_[run.run_name.function_name] =
                run.real_accumulated_time / static_cast<double>(run.iterations);
        }
    }
}

double RecordingReporter::Seconds(const std::string& name) const {
    const auto found = seconds_.find(name);
    if (found == seconds_.end()) {
        throw std::runtime_error("no result for benchmark " + name);
    }
    return found->second;
}

bool PrintTable(const std::vector<Row>& rows) {
    bool met = true;
    std::printf("\n| benchmark | figure | baseline | ratio | target | met |\n");
    std::printf("|---|---|---|---|---|---|\n");
    for (const Row& row : rows) {
        const double ratio = row.baseline > 0 ? row.figure / row.baseline : 0;
        const bool ok = ratio <= row.target;
        met = met && ok;
        std::printf("| %s | %.4g %s | %.4g %s | %.3f | <= %.2f | %s |\n", row.name.c_str(),
                    row.figure, row.unit.c_str(), row.baseline, row.unit.c_str(), ratio, row.target,
                    ok ? "yes" : "NO");
    }
    return met;
}

} // namespace sealbright::bench
