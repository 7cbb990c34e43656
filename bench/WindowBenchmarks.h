#pragma once

#include "RatioTable.h"

#include <vector>

namespace sealbright::bench {

// The log pane's appends and the window's event loop while a key generates. Need a
// QApplication.
void RegisterWindowBenchmarks();
std::vector<Row> WindowRows(const RecordingReporter& results);

} // namespace sealbright::bench
