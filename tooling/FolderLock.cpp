/*
 * Opens the working folder and takes an exclusive flock on it without waiting; the open descriptor
 * then moves into the FolderLock, which holds the lock as long as it lives.
 */
#include "FolderLock.h"

#include "FileError.h"

#include <cerrno>
#include <fcntl.h>
#include <sys/file.h>

namespace sealbright {

std::optional<FolderLock> FolderLock::TryAcquire() {
    UniqueFd folder(::open(".", O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    if (!folder.IsOpen()) {
        throw FileError(errno, ".");
    }
    // An interrupted call (EINTR) retries, a lock held elsewhere (EWOULDBLOCK) returns nothing,
    // and any other error throws.
    while (::flock(folder.Get(), LOCK_EX | LOCK_NB) != 0) {
        if (errno == EWOULDBLOCK) {
            return std::nullopt;
        }
        if (errno != EINTR) {
            throw FileError(errno, ".");
        }
    }
    return FolderLock(std::move(folder));
}

} // namespace sealbright
