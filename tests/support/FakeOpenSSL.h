#pragma once

#include <filesystem>
#include <map>
#include <string>
#include <vector>

namespace sealbright::test {

// How the fake OpenSSL program answers one sub-command.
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
// Answers by the call's sub-command ("genrsa", "req", "x509", "pkey"), or by the call's number,
// "#3" for the third call, which wins over the rest.
using FakeAnswers = std::map<std::string, FakeAnswer>;

// What one run of the fake OpenSSL program saw.
struct RecordedCall {
    std::vector<std::string> arguments; // arguments[0] as the program was started
    std::string standardInput;
    std::filesystem::path workingFolder;
};

// A fake "./openssl" in the working folder, which the tooling prefers over the system's program.
// Every run records its arguments, its standard input and its working folder in a folder of its
// own outside the working folder (writable by anyone, so that a test that drops its privileges
// still records), then answers as told (FakeAnswers); a call without an answer is the real
// OpenSSL program's, so that what it makes reads back.
class FakeOpenSSL {
public:
    explicit FakeOpenSSL(const FakeAnswers& answers = {});
    ~FakeOpenSSL();
    FakeOpenSSL(const FakeOpenSSL&) = delete;
    FakeOpenSSL& operator=(const FakeOpenSSL&) = delete;

    std::vector<RecordedCall> Calls() const;

private:
    std::filesystem::path records_;
};

} // namespace sealbright::test
