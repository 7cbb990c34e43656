#pragma once

#include <stdexcept>
#include <string>

namespace sealbright {

// What kept the reader from a file's facts.
enum class ReadProblem {
    Missing,       // there is no such file
    NotRegular,    // a folder, a FIFO, a device, or a link: only regular files are read
    TooLarge,      // larger than any file of its kind
    Unreadable,    // the system refused to open or read it
    NotThatKind,   // it holds no certificate, request or key
    Malformed,     // it holds one, but an extension or field cannot be read
    NeedsPassword, // a key that is encrypted, and no password was given
    WrongPassword, // a key that the password does not open
};

// A file that could not be read as what it should hold; the message names the file and says
// why in words ("Certs/User.crt is not a regular file").
class ReadError : public std::runtime_error {
public:
    ReadError(ReadProblem problem, const std::string& message)
        : std::runtime_error(message), problem_(problem) {}
    ReadProblem Problem() const noexcept { return problem_; }

private:
    ReadProblem problem_;
};

} // namespace sealbright
