#pragma once

#include "parameters/CertParameters.h"
#include "plan/OperationLog.h"
#include "process/RunAndCapture.h"

#include <filesystem>
#include <functional>
#include <map>
#include <optional>
#include <ostream>
#include <string>
#include <vector>

namespace sealbright::test {

// Field values as a user fills the window for a small test hierarchy: 1024-bit keys, 730 days,
// no password, the names "Key", "CA", "sub_CA" and "User".
CertParameters TestParameters();

// Runs the OpenSSL program that the build found, directly and in the working folder, for
// inspecting what the operations made.
RunResult RunRealOpenSSL(std::vector<std::string> arguments,
                         std::optional<std::string> standardInput = std::nullopt);
// The output of a real OpenSSL command that must succeed; a failure is reported as a test failure.
std::string RealOpenSSLOutput(std::vector<std::string> arguments);

// Makes the root CA, the sub CA and the user certificate of the parameters with the operations
// and the real OpenSSL program, answering yes to every question; a failure is a test failure.
void MakeHierarchy(const CertParameters& parameters);

// The names of the files in the certificate folder, sorted.
std::vector<std::string> CertificateFolderEntries();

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

// An argument with Sealbright's temporary file names made readable: "./Certs/.sealbright-<16 hex
// digits>-CA.key" reads "./Certs/new:CA.key".
std::string WithTemporaryNamesShown(const std::string& argument);
std::vector<std::string> WithTemporaryNamesShown(std::vector<std::string> arguments);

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

// Runs `body` in a forked child that has given up root for the unprivileged user and group 65534
// (tests run as root in CI, and root ignores file permissions), and returns the text the body
// returned, or a description of the exception it threw.
std::string RunUnprivileged(const std::function<std::string()>& body);
inline constexpr unsigned kUnprivilegedId = 65534;

// Runs `body` in a forked child that has a mount namespace of its own with a small tmpfs
// (128 KiB) as the working folder, and returns what it reported; nullopt when the machine does
// not allow it (it needs root).
std::optional<std::string> OnSmallDisk(const std::function<std::string()>& body);

// Hands a file or folder to the unprivileged user (only root can, and only root needs to).
void HandToUnprivilegedUser(const std::filesystem::path& path);

// An OperationLog that records every call made to it, besides keeping the text. The progress
// pieces that arrive before an Append are recorded joined, as one "Progress:..." event.
class RecordingLog : public TextLog {
public:
    void SetHeading(std::string_view heading) override;
    void Repaint() override;
    void Append(std::string_view text) override;
    void Progress(std::string_view piece) override { progress_.append(piece); }

    std::vector<std::string> events; // "SetHeading:...", "Repaint", "Progress:...", "Append:..."

private:
    std::string progress_;
};

// Rows of a table of cases print as their name, so that test listings stay readable. A test file
// brings this into the namespace of its rows with a using-declaration.
template <typename Case>
requires requires(const Case& c) {
    std::string_view(c.name);
}
void PrintTo(const Case& c, std::ostream* out) {
    *out << c.name;
}

} // namespace sealbright::test
