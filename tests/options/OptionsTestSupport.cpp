#include "OptionsTestSupport.h"

#include <gtest/gtest.h>

namespace sealbright::test {

RunResult RunOpenSSL(std::vector<std::string> arguments, std::optional<std::string> standardInput) {
    Command command;
    command.arguments.push_back(SEALBRIGHT_OPENSSL_PROGRAM);
    command.arguments.insert(command.arguments.end(), arguments.begin(), arguments.end());
    command.standardInput = std::move(standardInput);
    return RunAndCapture(command);
}

std::string OpenSSLOutput(std::vector<std::string> arguments,
                          std::optional<std::string> standardInput) {
    std::string line = "openssl";
    for (const std::string& argument : arguments) {
        line.append(" ").append(argument);
    }
    const RunResult result = RunOpenSSL(std::move(arguments), std::move(standardInput));
    EXPECT_TRUE(result.Succeeded()) << line << ": " << DescribeEnding(result) << "\n"
                                    << result.output;
    return result.output;
}

} // namespace sealbright::test
