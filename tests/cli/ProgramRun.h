#pragma once

#include "TestSupport.h"
#include "base/UniqueFd.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <sys/types.h>
#include <vector>

namespace sealbright::test {

// How a run of a program ended and what it wrote.
struct ProgramResult {
    int exitStatus = -1; // -1 when it was killed by a signal
    std::string out;     // standard output
    std::string err;     // standard error; with a terminal, everything the terminal showed
};

struct ProgramSettings {
    // The bytes the program reads on standard input, which is then closed; typed on the
    // terminal instead when `terminal` is set.
    std::string standardInput{};
    // Standard input and standard error on a pseudo-terminal of their own.
    bool terminal = false;
    // Standard output written to this file ("/dev/full") instead of read; `out` stays empty.
    std::string standardOutputFile{};
    // Variables ("NAME=VALUE") added to the tests' own environment: a display's, for instance.
    std::vector<std::string> environment{};
    // Standard output a pipe whose reader has gone before the program starts, as when the
    // reader of `sealbright version | head` has read what it wanted; `out` stays empty.
    bool outputClosed = false;
};

// A program started in the working folder with an environment of the tests' own: HOME and
// XDG_CONFIG_HOME in the working folder, so that nothing it does can reach the real home
// folder, the system's and Java's trust stores there too, and a PATH of the system's folders.
class RunningProgram {
public:
    RunningProgram(const std::filesystem::path& program, const std::vector<std::string>& arguments,
                   const ProgramSettings& settings = {});
    ~RunningProgram(); // kills a program not yet finished
    RunningProgram(const RunningProgram&) = delete;
    RunningProgram& operator=(const RunningProgram&) = delete;

    void Signal(int signal);
    // Reads its output to the end, then waits for it.
    ProgramResult Finish();

private:
    pid_t pid_ = -1;
    UniqueFd out_;
    UniqueFd err_; // the terminal's master side when there is one
    bool terminal_ = false;
};

// The command line program as built, run to its end.
ProgramResult RunSealbright(const std::vector<std::string>& arguments,
                            const ProgramSettings& settings = {});
std::filesystem::path SealbrightProgram();

// True when a pseudo-terminal can be had here.
bool TerminalsAvailable();

// Waits, up to `seconds`, until the file exists; true when it does.
bool WaitForFile(const std::filesystem::path& path, double seconds);

// True once no process of that id runs (a zombie counts as gone), waiting up to `seconds`.
bool WaitUntilGone(pid_t pid, double seconds);

// A fresh working folder with the chain that `sealbright chain --common-name localhost` makes,
// P-256: the start of the tests of what the command line does with a hierarchy.
class CommandLineChain : public ::testing::Test {
protected:
    void SetUp() override {
        const ProgramResult chain =
            RunSealbright({"chain", "--common-name", "localhost", "--key-type", "p256", "--yes"});
        ASSERT_EQ(chain.exitStatus, 0) << chain.out << chain.err;
    }

    ScopedWorkingFolder folder_;
};

} // namespace sealbright::test
