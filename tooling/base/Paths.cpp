/*
 * Small path helpers that work on the text alone, except Exists, which asks the system whether a
 * name is taken.
 */
#include "base/Paths.h"

#include <sys/stat.h>

namespace sealbright {

std::string DisplayPath(std::string_view path) {
    if (path.starts_with("./")) {
        path.remove_prefix(2);
    }
    return std::string(path);
}

std::string FolderOf(std::string_view path) {
    const std::size_t slash = path.rfind('/');
    return slash == std::string_view::npos ? "." : std::string(path.substr(0, slash));
}

bool Exists(const std::string& path) {
    struct stat info {};
    // lstat does not follow a final link, so a dangling link still counts as taken.
    return ::lstat(path.c_str(), &info) == 0;
}

} // namespace sealbright
