// With a fake ./openssl that records how it was run: the password reaches OpenSSL on standard
// input and never in an argument vector, and SIGINT and SIGTERM cancel a running step.

#include "CaseName.h"
#include "FakeOpenSSL.h"
#include "ProgramRun.h"
#include "TestHierarchy.h"
#include "TestSupport.h"

#include <gtest/gtest.h>

#include <csignal>
#include <filesystem>
#include <string>
#include <vector>

namespace sealbright::test {
namespace {

namespace fs = std::filesystem;

// The test searches for this text whole in every recorded argument. A step that reads standard
// input must receive exactly this text plus a line feed.
constexpr const char* kPassword = "Pa55 phrase!";

struct PasswordCase {
    const char* name;
    std::vector<std::string> arguments;
    // When true, the password goes into password.txt and --password-file names that file. When
    // false, the password is fed on standard input with --password-stdin.
    bool fromFile; // else on standard input
};

class PasswordPath : public testing::TestWithParam<PasswordCase> {
protected:
    ScopedWorkingFolder folder_;
};

TEST_P(PasswordPath, ReachesOpenSSLOnStandardInputOnly) {
    const FakeOpenSSL openssl;
    // A copy, so that each case can append its own password option.
    std::vector<std::string> arguments = GetParam().arguments;
    std::string standardInput;
    if (GetParam().fromFile) {
        WritePrivateFile("password.txt", std::string(kPassword) + "\n");
        arguments.insert(arguments.end(), {"--password-file", "password.txt"});
    } else {
        standardInput = std::string(kPassword) + "\n";
        arguments.emplace_back("--password-stdin");
    }
    // In the file case standard input is empty, so the program gets no input.
    RunSealbright(arguments, {standardInput});

    // Without at least one recorded call, the loop below would check nothing.
    const std::vector<RecordedCall> calls = openssl.Calls();
    ASSERT_FALSE(calls.empty());
    int givenThePassword = 0;
    for (const RecordedCall& call : calls) {
        bool readsStandardInput = false;
        for (std::size_t i = 0; i < call.arguments.size(); ++i) {
            EXPECT_EQ(call.arguments[i].find(kPassword), std::string::npos) << call.arguments[i];
            // A call counts as reading standard input only when one of its arguments is exactly
            // "stdin".
            readsStandardInput = readsStandardInput || call.arguments[i] == "stdin";
        }
        // Calls that do not read standard input must receive nothing at all.
        EXPECT_EQ(call.standardInput, readsStandardInput ? std::string(kPassword) + "\n" : "")
            << call.arguments[1];
        givenThePassword += readsStandardInput ? 1 : 0;
    }
    // At least one call must have received the password, so a run in which no step asks for it
    // fails.
    EXPECT_GT(givenThePassword, 0);
}

using sealbright::test::PrintTo;
// Each of the two commands runs with each of the two password sources, four cases in all.
INSTANTIATE_TEST_SUITE_P(
    Sources, PasswordPath,
    testing::Values(PasswordCase{"KeyFromFile", {"key"}, true},
                    PasswordCase{"KeyFromStandardInput", {"key"}, false},
                    PasswordCase{"ChainFromFile", {"chain", "--common-name", "x"}, true},
                    PasswordCase{"ChainFromStandardInput", {"chain", "--common-name", "x"}, false}),
    CaseName());

struct SignalCase {
    const char* name;
    int signal;
    // 128 plus the signal's number: SIGINT (2) gives 130 and SIGTERM (15) gives 143.
    int exitStatus;
};

class SignalDuringAStep : public testing::TestWithParam<SignalCase> {
protected:
    ScopedWorkingFolder folder_;
};

TEST_P(SignalDuringAStep, CancelsItAsTheCancelButtonDoes) {
    // The key step writes its file, then waits in a child of its own until it is stopped. The
    // second id appears whole, by a rename, as the sign that the step is under way.
    const FakeOpenSSL openssl({{"genrsa", FakeAnswer("", 0, true,
                                                     "echo $$ > ./openssl.pid\n"
                                                     "/bin/sleep 60 &\n"
                                                     "echo $! > ./sleep.pid.new\n"
                                                     "/bin/mv ./sleep.pid.new ./sleep.pid\n"
                                                     "wait")}});
    // Started without waiting, so the signal arrives while the key step is running.
    RunningProgram program(SealbrightProgram(), {"root", "--common-name", "Root", "--yes"});
    // On a timeout, Finish collects the program's output for the failure message.
    ASSERT_TRUE(WaitForFile("sleep.pid", 60)) << program.Finish().out;
    program.Signal(GetParam().signal);
    const ProgramResult result = program.Finish();

    EXPECT_EQ(result.exitStatus, GetParam().exitStatus);
    EXPECT_EQ(result.out, "Generate Root Certificate (CA) ...\n"
                          "\n"
                          "Operation cancelled while trying to generate the key Certs/CA.key\n");
    EXPECT_EQ(result.err, "");
    // The key file that the step had already written must not be left behind.
    EXPECT_EQ(CertificateFolderEntries(), std::vector<std::string>{});
    // Both the fake's shell and its backgrounded sleep must end within 10 seconds. The cancel
    // therefore has to stop the step's whole tree of processes, not only its direct child.
    for (const char* pidFile : {"openssl.pid", "sleep.pid"}) {
        const pid_t pid = std::stoi(ReadFile(pidFile));
        EXPECT_TRUE(WaitUntilGone(pid, 10)) << pidFile << " " << pid;
    }
}

INSTANTIATE_TEST_SUITE_P(Signals, SignalDuringAStep,
                         testing::Values(SignalCase{"Interrupt", SIGINT, 130},
                                         SignalCase{"Terminate", SIGTERM, 143}),
                         CaseName());

} // namespace
} // namespace sealbright::test
