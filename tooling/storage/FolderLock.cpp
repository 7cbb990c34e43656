#include "storage/FolderLock.h"

#include "base/FileError.h"

#include <cerrno>
#include <fcntl.h>
#include <sys/file.h>

namespace sealbright {
namespace {

// True when taken; false when another holds it; throws for any other failure.
bool Lock(int folder, int operation) {
    while (::flock(folder, operation | LOCK_NB) != 0) {
        if (errno == EWOULDBLOCK) {
            return false;
        }
        if (errno != EINTR) {
            throw FileError(errno, ".");
        }
    }
    return true;
}

} // namespace

std::optional<FolderLock> FolderLock::TryAcquire(FolderUse use) {
    UniqueFd folder(::open(".", O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    if (!folder.IsOpen()) {
        throw FileError(errno, ".");
    }
    if (!Lock(folder.Get(), use == FolderUse::Writing ? LOCK_EX : LOCK_SH)) {
        return std::nullopt;
    }
    return FolderLock(std::move(folder));
}

bool FolderLock::ShareWithReaders() {
    return Lock(folder_.Get(), LOCK_SH);
}

} // namespace sealbright
