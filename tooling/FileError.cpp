/*
 * Turns an errno value into the message the user sees, and builds FileError so the exception
 * carries both that message and the errno value it came from.
 */
#include "FileError.h"

#include <cerrno>
#include <string>

namespace sealbright {

std::string FileErrorMessage(int error, std::string_view path) {
    switch (error) {
    case ENOENT:
        return "The specified file was not found";
    case ENAMETOOLONG:
    case EINVAL:
        // Only the invalid-name errors name the path; with an empty path the bare message stands.
        return path.empty() ? "Invalid file name" : "Invalid file name - " + std::string(path);
    case EMFILE:
    case ENFILE:
        return "Too many open files";
    case EACCES:
    case EPERM:
    case EROFS:
        return "File access denied";
    default:
        return "I/O error " + std::to_string(error);
    }
}

FileError::FileError(int error, std::string_view path)
    : std::runtime_error(FileErrorMessage(error, path)), error_(error) {}

} // namespace sealbright
