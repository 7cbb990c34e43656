#pragma once

#include "UniqueFd.h"

#include <optional>

namespace sealbright {

// The working folder's lock: one operation that writes files at a time per folder, across
// windows and processes. An advisory lock (flock) on the folder itself, so it leaves no file
// behind and goes with the process however it ends.
class FolderLock {
public:
    // The lock, or nothing when another operation holds it. Throws FileError when the folder
    // cannot be opened.
    static std::optional<FolderLock> TryAcquire();

private:
    explicit FolderLock(UniqueFd folder) : folder_(std::move(folder)) {}
    UniqueFd folder_;
};

inline constexpr const char* kFolderBusyMessage =
    "Another Sealbright operation is running in this folder.";

} // namespace sealbright
