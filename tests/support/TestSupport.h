#pragma once

#include "report/UserDialogs.h"

#include <deque>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

namespace sealbright::test {

// A fresh temporary folder, "<prefix>-XXXXXX" in the system's temporary folder, for the life of
// the object; then it goes with everything in it, write access that a test took away given back
// first. The one temporary folder of the tests and the benchmarks.
class TemporaryFolder {
public:
    explicit TemporaryFolder(const std::string& prefix = "sealbright");
    ~TemporaryFolder();
    TemporaryFolder(const TemporaryFolder&) = delete;
    TemporaryFolder& operator=(const TemporaryFolder&) = delete;

    const std::filesystem::path& Path() const { return path_; }

private:
    std::filesystem::path path_;
};

// A temporary folder as the working folder for the life of the object (with an empty "Certs"
// folder in it unless asked otherwise); then the previous working folder again.
class ScopedWorkingFolder : public TemporaryFolder {
public:
    explicit ScopedWorkingFolder(bool withCertificateFolder = true);
    ~ScopedWorkingFolder();

private:
    std::filesystem::path previous_;
};

// Writes a SoftHSM2 configuration into `folder`, its token folder an empty "tokens" beside it,
// and returns the configuration's path. Every test process names one of its own in
// SOFTHSM2_CONF from its start (a SoftToken names another for its life), so that no test, nor a
// program it starts, nor p11-kit's list of modules ever reaches the machine's tokens.
std::filesystem::path WriteSoftHsmConfiguration(const std::filesystem::path& folder);

std::string ReadFile(const std::filesystem::path& path);
void WriteFile(const std::filesystem::path& path, const std::string& text);
// Writes `text` and makes the file executable (mode 0755).
void WriteExecutable(const std::filesystem::path& path, const std::string& text);
// Writes `text` readable by its owner alone (mode 0600): a password file, as a user keeps one.
void WritePrivateFile(const std::filesystem::path& path, const std::string& text);
// The permission bits of a file (e.g. 0600).
unsigned FileMode(const std::filesystem::path& path);

// Answers the operations' questions from a script and remembers what they said.
class ScriptedDialogs : public UserDialogs {
public:
    void ShowMessage(const std::string& message) override { messages.push_back(message); }
    bool Confirm(const std::string& question) override;
    std::optional<std::string> AskPassword(const std::string& question) override;

    std::vector<std::string> messages;
    std::vector<std::string> questions;
    std::deque<bool> answers; // answered in order; once used up, every answer is yes
    std::vector<std::string> passwordQuestions;
    // Given in order, nothing standing for Cancel; once used up, every password question is
    // cancelled.
    std::deque<std::optional<std::string>> passwords;
};

} // namespace sealbright::test
