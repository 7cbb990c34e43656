/*
 * Makes a private folder under /tmp with mkdtemp and removes it, contents and all, in the
 * destructor.
 */
#include "base/ScratchFolder.h"

#include "base/FileError.h"

#include <cerrno>
#include <cstdlib>
#include <filesystem>
#include <system_error>

namespace sealbright {

ScratchFolder::ScratchFolder() {
    std::string pattern = "/tmp/sealbright-XXXXXX";
    if (::mkdtemp(pattern.data()) == nullptr) {
        throw FileError(errno, "/tmp");
    }
    path_ = pattern;
}

ScratchFolder::~ScratchFolder() {
    std::error_code ignored;
    // Errors are ignored here, so the destructor never throws.
    std::filesystem::remove_all(path_, ignored);
}

} // namespace sealbright
