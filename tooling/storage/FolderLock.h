#pragma once

#include "base/UniqueFd.h"
#include "report/UserDialogs.h"

#include <optional>

namespace sealbright {

// What an operation does in the working folder: changes its files, or only reads them.
enum class FolderUse { Writing, Reading };

// The working folder's lock, across windows and processes: an operation that writes holds it
// alone; operations that only read share it with each other, and none of them runs while one
// writes. An advisory lock (flock) on the folder itself, so it leaves no file behind and goes
// with the process however it ends.
class FolderLock {
public:
    // The lock, or nothing when another operation holds it in a way that excludes `use`. Throws
    // FileError when the folder cannot be opened.
    static std::optional<FolderLock> TryAcquire(FolderUse use);
    // Turns a lock held for writing into one shared with readers; false when another operation
    // took it in between (flock drops the old lock before it takes the new one).
    bool ShareWithReaders();

private:
    explicit FolderLock(UniqueFd folder) : folder_(std::move(folder)) {}
    UniqueFd folder_;
};

inline constexpr const char* kFolderBusyMessage =
    "Another Sealbright operation is running in this folder.";

// The working folder's lock for an operation that writes, after what an operation of a process
// that died left has been put back; nothing, after kFolderBusyMessage, while another operation
// runs there.
std::optional<FolderLock> LockFolderToWrite(UserDialogs& dialogs);
// The lock for an operation that only reads: shared with other reading operations. What a dead
// process left is put back first when no other operation runs. Nothing, after
// kFolderBusyMessage, while an operation writes.
std::optional<FolderLock> LockFolderToRead(UserDialogs& dialogs);

} // namespace sealbright
