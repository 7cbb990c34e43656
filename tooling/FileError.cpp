#include "FileError.h"

#include <cerrno>
#include <string>

namespace sealbright {

std::string FileErrorMessage(int error) {
    switch (error) {
    case ENOENT:
        return "The specified file was not found";
    case ENAMETOOLONG:
    case EINVAL:
        return "Invalid file name - %s";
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

FileError::FileError(int error) : std::runtime_error(FileErrorMessage(error)), error_(error) {}

} // namespace sealbright
