#pragma once

#include "parameters/CertParameters.h"
#include "process/RunAndCapture.h"

#include <string>

namespace sealbright::bench {

// The chain the benchmarks make: 2048-bit keys, 365 days, the names the window starts with.
CertParameters ChainParameters();
// A command as the shell runs it: the same fixed environment, no input, output discarded.
std::string ShellLine(const Command& command);
// The OpenSSL commands of the chain (root, sub CA and user certificate as one operation), as a
// shell script that runs them in the same folder: the baseline of the chain benchmarks.
std::string ChainScript(const CertParameters& parameters);

} // namespace sealbright::bench
