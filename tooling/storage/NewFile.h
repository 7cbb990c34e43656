#pragma once

#include "base/UniqueFd.h"

#include <string>
#include <string_view>
#include <sys/types.h>

namespace sealbright {

// The new file of an atomic replacement: made afresh (it must not exist; no link is followed)
// beside the file it replaces, written whole, and removed again unless it was renamed into
// place. Failures throw FileError with the errno and `shown`, the file as messages name it.
class NewFile {
public:
    NewFile(std::string path, mode_t mode, std::string shown);
    NewFile(const NewFile&) = delete;
    NewFile& operator=(const NewFile&) = delete;
    ~NewFile();

    // Gives the file exactly `mode`, whatever the umask.
    void SetMode(mode_t mode);
    void Write(std::string_view text);
    // Closes the file, its bytes on disk first when `flush`.
    void Close(bool flush);
    // Renames the closed file over `target`; from then on it is no longer removed.
    void RenameTo(const std::string& target);
    // Leaves the file where it is, for its owner to rename.
    void Keep() { kept_ = true; }
    const std::string& Path() const { return path_; }

private:
    std::string path_;
    std::string shown_;
    UniqueFd fd_;
    bool kept_ = false;
};

} // namespace sealbright
