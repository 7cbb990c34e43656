/*
 * Finds a program by name in a fixed list of system folders, without consulting any search path
 * from the environment.
 */
#include "base/SystemPrograms.h"

#include <sys/stat.h>
#include <unistd.h>

namespace sealbright {

const std::vector<std::string>& SystemProgramFolders() {
    // A function-local static: the list is built once, on the first call.
    static const std::vector<std::string> folders = {"/usr/local/bin", "/usr/bin", "/bin"};
    return folders;
}

std::string FindProgram(std::string_view name, const std::vector<std::string>& folders) {
    for (const std::string& folder : folders) {
        const std::string path = folder + "/" + std::string(name);
        struct stat info {};
        // stat follows links, so a link to an executable file counts; access with X_OK checks that
        // the caller may run it.
        if (::stat(path.c_str(), &info) == 0 && S_ISREG(info.st_mode) &&
            ::access(path.c_str(), X_OK) == 0) {
            return path;
        }
    }
    return {};
}

} // namespace sealbright
