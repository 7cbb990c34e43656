#pragma once

#include "RatioTable.h"

#include <vector>

namespace sealbright::bench {

// Start cost, capture and the whole chain: what the runner and the operations add.
void RegisterToolingBenchmarks();
std::vector<Row> ToolingRows(const RecordingReporter& results);

} // namespace sealbright::bench
