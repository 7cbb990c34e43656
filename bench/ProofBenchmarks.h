#pragma once

#include "RatioTable.h"

#include <vector>

namespace sealbright::bench {

// Verify Chain against its verifiers run alone, and the handshake test against the same
// commands in a shell script.
void RegisterProofBenchmarks();
std::vector<Row> ProofRows(const RecordingReporter& results);

} // namespace sealbright::bench
