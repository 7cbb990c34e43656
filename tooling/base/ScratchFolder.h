#pragma once

#include <string>

namespace sealbright {

// A fresh private folder under the system's temporary folder ($TMPDIR is not consulted: the
// children get no environment of the caller's), removed with everything in it when the object
// goes. Never inside the working folder or the home folder.
class ScratchFolder {
public:
    ScratchFolder(); // throws FileError
    ~ScratchFolder();
    ScratchFolder(const ScratchFolder&) = delete;
    ScratchFolder& operator=(const ScratchFolder&) = delete;

    const std::string& Path() const { return path_; }

private:
    std::string path_;
};

} // namespace sealbright
