#pragma once

#include "RealOpenSSL.h"

#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace sealbright::test {

// The options tests' names for the OpenSSL program that the build found, run in the working
// folder (RealOpenSSL.h).
inline RunResult RunOpenSSL(std::vector<std::string> arguments,
                            std::optional<std::string> standardInput = std::nullopt) {
    return RunRealOpenSSL(std::move(arguments), std::move(standardInput));
}
inline std::string OpenSSLOutput(std::vector<std::string> arguments,
                                 std::optional<std::string> standardInput = std::nullopt) {
    return RealOpenSSLOutput(std::move(arguments), std::move(standardInput));
}

} // namespace sealbright::test
