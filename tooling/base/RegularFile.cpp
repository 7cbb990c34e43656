/*
 * Reads a whole regular file, or opens one for appending, and turns each failure into a ReadError
 * or FileError whose message names the file as `shown`. Both functions open with O_NOFOLLOW, so a
 * final link fails with ELOOP, and with O_NONBLOCK, so a FIFO or device cannot block the open.
 * They then fstat the open descriptor and check its kind, so the check is made on the very file
 * that was opened. Reading sizes the buffer from fstat, then reads until end of file and grows the
 * buffer if the file grew meanwhile.
 */
#include "base/RegularFile.h"

#include "base/FileError.h"
#include "base/ReadError.h"

#include <cerrno>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace sealbright {
namespace {

// Maps an errno from open, fstat or read to a ReadError: ELOOP is what O_NOFOLLOW gives for a
// final link, and ENXIO what a non-blocking open of a FIFO for writing gives when it has no
// reader; errors not named here get FileErrorMessage's wording.
[[noreturn]] void RefuseOpen(int error, std::string_view shown) {
    const std::string name(shown);
    switch (error) {
    case ENOENT:
        throw ReadError(ReadProblem::Missing, name + " was not found");
    case ELOOP:
        throw ReadError(ReadProblem::NotRegular,
                        name + " is a link: Sealbright reads only a regular file there");
    case ENXIO:
        throw ReadError(ReadProblem::NotRegular, name + " is not a regular file");
    case EACCES:
    case EPERM:
        throw ReadError(ReadProblem::Unreadable, name + " cannot be read: permission denied");
    default:
        throw ReadError(ReadProblem::Unreadable,
                        name + " cannot be read: " + FileErrorMessage(error, shown));
    }
}

// Given the fstat of the open descriptor, not of the name, so the name cannot be swapped for
// another file between the check and the read.
void RequireRegular(const struct stat& info, std::string_view shown) {
    if (!S_ISREG(info.st_mode)) {
        throw ReadError(ReadProblem::NotRegular,
                        std::string(shown) + (S_ISDIR(info.st_mode)
                                                  ? " is a folder, not a regular file"
                                                  : " is not a regular file"));
    }
}

} // namespace

std::string ReadRegularFile(const std::string& path, std::size_t limit, std::string_view shown) {
    // O_NONBLOCK: opening a FIFO without a writer returns at once, and so does a device.
    const UniqueFd file(
        ::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_NOFOLLOW | O_NOCTTY | O_CLOEXEC));
    if (!file.IsOpen()) {
        RefuseOpen(errno, shown);
    }
    struct stat info {};
    if (::fstat(file.Get(), &info) != 0) {
        RefuseOpen(errno, shown);
    }
    RequireRegular(info, shown);
    // Refused before any byte is read: with limit kLargestCertificateFile, a file of 2000000 bytes
    // stops here.
    if (static_cast<unsigned long long>(info.st_size) > limit) {
        throw ReadError(ReadProblem::TooLarge,
                        std::string(shown) + " is too large (" + std::to_string(info.st_size) +
                            " bytes, at most " + std::to_string(limit) + " are read)");
    }
    std::string text;
    // The buffer is sized from fstat, so a file that keeps its size fills it exactly, and the next
    // read returns 0.
    text.resize(static_cast<std::size_t>(info.st_size));
    std::size_t got = 0;
    // A file that grows while it is read is read up to the limit and one byte more, which
    // tells that it grew past it.
    while (true) {
        if (got == text.size()) {
            // The buffer is full and already longer than limit, so the file has grown past the
            // limit while being read; otherwise room is made for 4096 more bytes.
            if (text.size() > limit) {
                throw ReadError(ReadProblem::TooLarge, std::string(shown) +
                                                           " is too large (more than " +
                                                           std::to_string(limit) + " bytes)");
            }
            text.resize(text.size() + 4096);
        }
        // Reads into the unused tail of the buffer.
        const ssize_t count = ::read(file.Get(), text.data() + got, text.size() - got);
        if (count < 0) {
            // A read interrupted by a signal is simply retried.
            if (errno == EINTR) {
                continue;
            }
            // Any other read error is reported as the open errors are.
            RefuseOpen(errno, shown);
        }
        if (count == 0) {
            break;
        }
        got += static_cast<std::size_t>(count);
    }
    // Drops the unused part of the last 4096-byte growth.
    text.resize(got);
    return text;
}

UniqueFd OpenRegularFileToAppend(const std::string& path, unsigned mode, std::string_view shown) {
    // O_CREAT makes the file with `mode`, less the umask, when it is missing; O_APPEND puts every
    // write at the end.
    UniqueFd file(
        ::open(path.c_str(),
               O_WRONLY | O_APPEND | O_CREAT | O_NONBLOCK | O_NOFOLLOW | O_NOCTTY | O_CLOEXEC,
               static_cast<mode_t>(mode)));
    if (!file.IsOpen()) {
        // Only a final link or a FIFO without a reader becomes a ReadError (NotRegular); every
        // other open failure is a FileError.
        if (errno == ELOOP || errno == ENXIO) {
            RefuseOpen(errno, shown);
        }
        throw FileError(errno, shown);
    }
    struct stat info {};
    if (::fstat(file.Get(), &info) != 0) {
        throw FileError(errno, shown);
    }
    RequireRegular(info, shown);
    // Writes then wait as writes to a regular file always do.
    const int flags = ::fcntl(file.Get(), F_GETFL);
    // O_NONBLOCK was needed only for the open; clearing it lets later writes block as usual.
    if (flags < 0 || ::fcntl(file.Get(), F_SETFL, flags & ~O_NONBLOCK) != 0) {
        throw FileError(errno, shown);
    }
    return file;
}

} // namespace sealbright
