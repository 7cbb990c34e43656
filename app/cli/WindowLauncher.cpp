/*
 * Finds and starts the separate window program, and tells whether the window has a display to use.
 * HasDisplay checks the environment first, then scans the arguments after the program name for a
 * Qt platform option. StartWindow looks for the window program beside the running executable, then
 * at the path that SEALBRIGHT_WINDOW_PROGRAM gives relative to that executable's directory, and
 * replaces this process with it. Both paths are worked out from /proc/self/exe, so they rely on
 * Linux's proc file system.
 */
#include "cli/WindowLauncher.h"

#include "base/WriteAll.h"
#include "cli/ConsoleDialogs.h"

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <string>
#include <string_view>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

#ifndef SEALBRIGHT_WINDOW_PROGRAM
#error "SEALBRIGHT_WINDOW_PROGRAM must name the installed window program, relative to bin"
#endif

namespace sealbright::cli {
namespace {

constexpr const char* kWindowProgramName = "sealbright-window";

// The window program beside the running one (the build tree), or where the install puts it
// relative to the running one ("../libexec/sealbright/sealbright-window").
std::string Candidate(bool installed) {
    std::error_code error;
    // The link /proc/self/exe gives the running executable's path. On error the result is an empty
    // string, which IsProgram rejects.
    const std::filesystem::path self = std::filesystem::read_symlink("/proc/self/exe", error);
    if (error) {
        return {};
    }
    // lexically_normal folds the "..": /usr/bin/sealbright with
    // "../libexec/sealbright/sealbright-window" becomes /usr/libexec/sealbright/sealbright-window.
    return installed ? (self.parent_path() / SEALBRIGHT_WINDOW_PROGRAM).lexically_normal().string()
                     : (self.parent_path() / kWindowProgramName).string();
}

// S_ISREG rejects a directory that has the right name, and access with X_OK requires execute
// permission as well.
bool IsProgram(const std::string& path) {
    struct stat info {};
    return !path.empty() && ::stat(path.c_str(), &info) == 0 && S_ISREG(info.st_mode) &&
           ::access(path.c_str(), X_OK) == 0;
}

bool IsSet(const char* variable) {
    const char* value = std::getenv(variable);
    // An empty value counts as unset, so "DISPLAY=" alone gives false.
    return value != nullptr && *value != '\0';
}

} // namespace

bool HasDisplay(char** argv) {
    if (IsSet("DISPLAY") || IsSet("WAYLAND_DISPLAY") || IsSet("QT_QPA_PLATFORM")) {
        return true;
    }
    // Skips argv[0] when there is one. With an empty argv the loop starts at the terminating null
    // and runs zero times.
    for (char** argument = *argv != nullptr ? argv + 1 : argv; *argument != nullptr; ++argument) {
        const std::string_view text(*argument);
        if (text == "-platform" || text == "--platform" || text.starts_with("-platform=") ||
            text.starts_with("--platform=")) {
            return true;
        }
    }
    return false;
}

int StartWindow(char** argv) {
    const std::string beside = Candidate(false);
    const std::string installed = Candidate(true);
    // The build tree's own window program is preferred over an installed one.
    const std::string program = IsProgram(beside) ? beside : installed;
    if (!IsProgram(program)) {
        WriteAll(2, "sealbright: the window program is missing: neither " +
                        (beside.empty() ? std::string(kWindowProgramName) : beside) + " nor " +
                        (installed.empty() ? std::string(SEALBRIGHT_WINDOW_PROGRAM) : installed) +
                        " is there\n");
        return 1;
    }
    // The new argv[0] is the path that was found, not the caller's argv[0].
    std::vector<char*> arguments{const_cast<char*>(program.c_str())};
    for (char** argument = *argv != nullptr ? argv + 1 : argv; *argument != nullptr; ++argument) {
        arguments.push_back(*argument);
    }
    // execv needs a null-terminated array.
    arguments.push_back(nullptr);
    ::execv(program.c_str(), arguments.data());
    // execv returns only when it fails, with errno telling why.
    WriteAll(2, "sealbright: cannot start the window program " + program + ": " +
                    std::strerror(errno) + "\n");
    return 1;
}

} // namespace sealbright::cli
