#pragma once

#include "base/UniqueFd.h"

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

} // namespace sealbright
