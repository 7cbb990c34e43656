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
    int Errno() const noexcept { return error_; }

private:
    int error_;
};

// "The specified file was not found", "File access denied", "Invalid file name - NAME",
// "I/O error 28", ...
std::string FileErrorMessage(int error, std::string_view path = {});

} // namespace sealbright
