#pragma once

#include "RatioTable.h"

#include <vector>

namespace sealbright::bench {

// The command line program as a script runs it: its start, and the whole chain.
void RegisterCommandLineBenchmarks();
std::vector<Row> CommandLineRows(const RecordingReporter& results);

} // namespace sealbright::bench
