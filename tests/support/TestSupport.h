#pragma once

#include "plan/UserDialogs.h"

#include <deque>
#include <filesystem>
#include <string>
#include <vector>

namespace sealbright::test {

// Makes a fresh temporary folder the working folder for the life of the object (with an empty
// "Certs" folder in it unless asked otherwise), then goes back and removes it.
class ScopedWorkingFolder {
public:
    explicit ScopedWorkingFolder(bool withCertificateFolder = true);
    ~ScopedWorkingFolder();
    ScopedWorkingFolder(const ScopedWorkingFolder&) = delete;
    ScopedWorkingFolder& operator=(const ScopedWorkingFolder&) = delete;

    const std::filesystem::path& Path() const { return path_; }

private:
    std::filesystem::path previous_;
    std::filesystem::path path_;
};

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

    std::vector<std::string> messages;
    std::vector<std::string> questions;
    std::deque<bool> answers; // answered in order; once used up, every answer is yes
};

} // namespace sealbright::test
