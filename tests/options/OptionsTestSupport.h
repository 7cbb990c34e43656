#pragma once

#include "process/RunAndCapture.h"

#include <filesystem>
#include <optional>
#include <string>
#include <vector>

namespace sealbright::test {

// Runs the OpenSSL program that the build found, in the working folder.
RunResult RunOpenSSL(std::vector<std::string> arguments,
                     std::optional<std::string> standardInput = std::nullopt);
// The output of an OpenSSL command that must succeed; a failure is reported as a test failure.
std::string OpenSSLOutput(std::vector<std::string> arguments,
                          std::optional<std::string> standardInput = std::nullopt);

} // namespace sealbright::test
