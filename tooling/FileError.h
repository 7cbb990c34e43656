#pragma once

#include <stdexcept>

namespace sealbright {

// A file operation that failed, with the message the user is shown for its errno value.
class FileError : public std::runtime_error {
public:
    explicit FileError(int error);
    int Errno() const noexcept { return error_; }

private:
    int error_;
};

// "The specified file was not found", "File access denied", "I/O error 28", ...
std::string FileErrorMessage(int error);

} // namespace sealbright
