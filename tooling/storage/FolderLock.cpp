#include "storage/FolderLock.h"

#include "base/FileError.h"
#include "storage/Staging.h"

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

std::optional<FolderLock> LockFolderToWrite(UserDialogs& dialogs) {
    std::optional<FolderLock> lock = FolderLock::TryAcquire(FolderUse::Writing);
    if (!lock) {
        dialogs.ShowMessage(kFolderBusyMessage);
        return std::nullopt;
    }
    RecoverInterruptedOperation();
    return lock;
}

std::optional<FolderLock> LockFolderToRead(UserDialogs& dialogs) {
    // Alone for a moment, when it can be, to put back what a process that died left.
    if (std::optional<FolderLock> lock = FolderLock::TryAcquire(FolderUse::Writing)) {
        RecoverInterruptedOperation();
        if (lock->ShareWithReaders()) {
            return lock;
        }
    } else if (std::optional<FolderLock> shared = FolderLock::TryAcquire(FolderUse::Reading)) {
        return shared;
    }
    dialogs.ShowMessage(kFolderBusyMessage);
    return std::nullopt;
}

} // namespace sealbright
