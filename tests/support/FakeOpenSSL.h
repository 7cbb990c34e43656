#pragma once

#include "TestSupport.h"

#include <filesystem>
#include <map>
#include <string>
#include <vector>

namespace sealbright::test {

// How the fake program answers one call.
struct FakeAnswer {
    FakeAnswer(std::string output = "", int exitStatus = 0, bool writeOut = true,
               std::string script = "", bool unreadable = false)
        : output(std::move(output)), exitStatus(exitStatus), writeOut(writeOut),
          script(std::move(script)), unreadable(unreadable) {}

    std::string output; // printed on standard output
    int exitStatus = 0; // returned
    // The file after "-out" is made by the real program, which is given the call's arguments and
    // standard input and whose own words are dropped; or, when `unreadable`, a few bytes that are
    // no key, request or certificate.
    bool writeOut = true;
    std::string script; // shell commands run after printing, before the exit
    bool unreadable = false;
};
// Answers by the call's first argument (OpenSSL's sub-command: "genrsa", "req", "x509", "pkey"),
// or by the call's number, "#3" for the third call, which wins over the rest; "*" answers every
// call that has no answer of its own.
using FakeAnswers = std::map<std::string, FakeAnswer>;

// Every call answered by running `script` alone: nothing printed before it, no file made, exit
// status 0 unless the script ends otherwise.
FakeAnswers EveryCallRuns(std::string script);

// What one run of the fake program saw.
struct RecordedCall {
    std::vector<std::string> arguments;   // arguments[0] as the program was started
    std::vector<std::string> environment; // "NAME=value", as the program was given them
    std::string standardInput;
    std::filesystem::path workingFolder;
};

// A fake program: a shell script at `path`. Every run records its arguments, its environment, its
// standard input and its working folder in a folder of its own outside the working folder
// (writable by anyone, so that a test that drops its privileges still records), then answers as
// told (FakeAnswers); a call without an answer is the real OpenSSL program's, given the same
// arguments and standard input, so that what it makes reads back. Like every child of the
// tooling, it may run without a search path: an answer's script names programs other than the
// shell's built-ins absolutely.
class FakeProgram {
public:
    FakeProgram(std::filesystem::path path, const FakeAnswers& answers);
    FakeProgram(const FakeProgram&) = delete;
    FakeProgram& operator=(const FakeProgram&) = delete;

    const std::filesystem::path& Path() const { return path_; }
    // The runs recorded so far, in the order they started. A run counts once its record is
    // whole, before it answers: a test can wait for a run that holds on to see it started.
    std::vector<RecordedCall> Calls() const;

private:
    std::filesystem::path path_;
    TemporaryFolder records_{"sealbright-calls"};
};

// The fake "./openssl" in the working folder, which the tooling prefers over the system's program.
class FakeOpenSSL : public FakeProgram {
public:
    explicit FakeOpenSSL(const FakeAnswers& answers = {}) : FakeProgram("openssl", answers) {}
};

} // namespace sealbright::test
