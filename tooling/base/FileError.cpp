/*
 * Turns errno values into the messages users see and builds FileError exceptions from them.
 * FileErrorMessage gives short fixed texts, with unknown errors shown as "I/O error N".
 * FileProblemWords gives a plainer reason and falls back to the C library's text.
 * FileProblemMessage wraps that reason as "Cannot ACTION PATH: reason".
 */
#include "base/FileError.h"

#include <cerrno>
#include <cstring>
#include <string>

namespace sealbright {

std::string FileErrorMessage(int error, std::string_view path) {
    switch (error) {
    case ENOENT:
        return "The specified file was not found";
    case ENAMETOOLONG:
    case EINVAL:
        // Only name errors mention the path, and only when one was given.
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

// The Worded tag tells this private constructor, which takes a finished message, apart from the
// public one, which builds the message from errno and a path.
FileError::FileError(int error, const std::string& message, Worded)
    : std::runtime_error(message), error_(error) {}

FileError FileError::InWords(int error, std::string_view action, std::string_view path) {
    return FileError(error, FileProblemMessage(action, path, error), Worded{});
}

FileError FileError::Described(int error, const std::string& message) {
    return FileError(error, message, Worded{});
}

std::string FileProblemMessage(std::string_view action, std::string_view path, int error) {
    return "Cannot " + std::string(action) + " " + std::string(path) + ": " +
           FileProblemWords(error);
}

std::string FileProblemWords(int error) {
    std::string why;
    switch (error) {
    case ENOENT:
        why = "a folder on its way there does not exist";
        break;
    case ENOTDIR:
        why = "a part of that path is a file, not a folder";
        break;
    case EISDIR:
        why = "it is a folder";
        break;
    case EEXIST:
        why = "it exists already";
        break;
    case ENOSPC:
    case EDQUOT:
        why = "the disk is full";
        break;
    case EACCES:
    case EPERM:
        why = "permission denied";
        break;
    case EROFS:
        why = "the file system is read-only";
        break;
    case ENAMETOOLONG:
        why = "the name is too long";
        break;
    case ELOOP:
        why = "it is a link, or a link points in a circle";
        break;
    default: {
        char buffer[256] = {};
        // Errors without words of their own take the C library's description from strerror_r.
        why = ::strerror_r(error, buffer, sizeof buffer);
        break;
    }
    }
    return why;
}

} // namespace sealbright
