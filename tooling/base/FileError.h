#pragma once

#include <stdexcept>
#include <string>
#include <string_view>

namespace sealbright {

// A file operation that failed, with the message the user is shown for its errno value.
class FileError : public std::runtime_error {
public:
    // `path` is the file concerned, as messages show it; the message for an invalid name names it.
    explicit FileError(int error, std::string_view path = {});
    // The error in words, naming the path and what was being done (FileProblemMessage): for
    // the messages of export, trust and what came after them.
    static FileError InWords(int error, std::string_view action, std::string_view path);
    // A message of the caller's own, in words, for what `error` does not say exactly.
    static FileError Described(int error, const std::string& message);
    int Errno() const noexcept { return error_; }

private:
    struct Worded {};
    FileError(int error, const std::string& message, Worded);
    int error_;
};

// "Cannot ACTION PATH: " and what the error means: "Cannot write Certs/export/User.p12: the disk
// is full", "Cannot make the folder a/b/c: a folder on its way there does not exist".
std::string FileProblemMessage(std::string_view action, std::string_view path, int error);
// What the error means, in those words: "the disk is full".
std::string FileProblemWords(int error);

// "The specified file was not found", "File access denied", "Invalid file name - NAME",
// "I/O error 28", ...
std::string FileErrorMessage(int error, std::string_view path = {});

} // namespace sealbright
