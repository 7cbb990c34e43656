#include "WindowLauncher.h"

#include "ConsoleDialogs.h"

#include <cerrno>
#include <cstring>
#include <filesystem>
#include <string>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

#ifndef SEALBRIGHT_WINDOW_PROGRAM
#error "SEALBRIGHT_WINDOW_PROGRAM must name the installed window program"
#endif

namespace sealbright::cli {
namespace {

constexpr const char* kWindowProgramName = "sealbright-window";

std::string Beside() {
    std::error_code error;
    const std::filesystem::path self = std::filesystem::read_symlink("/proc/self/exe", error);
    if (error) {
        return {};
    }
    return (self.parent_path() / kWindowProgramName).string();
}

bool IsProgram(const std::string& path) {
    struct stat info {};
    return !path.empty() && ::stat(path.c_str(), &info) == 0 && S_ISREG(info.st_mode) &&
           ::access(path.c_str(), X_OK) == 0;
}

} // namespace

int StartWindow(char** argv) {
    const std::string beside = Beside();
    const std::string program = IsProgram(beside) ? beside : SEALBRIGHT_WINDOW_PROGRAM;
    if (!IsProgram(program)) {
        WriteAll(2, "sealbright: the window program is missing: neither " +
                        (beside.empty() ? std::string(kWindowProgramName) : beside) + " nor " +
                        SEALBRIGHT_WINDOW_PROGRAM + " is there\n");
        return 1;
    }
    std::vector<char*> arguments{const_cast<char*>(program.c_str())};
    for (char** argument = *argv != nullptr ? argv + 1 : argv; *argument != nullptr; ++argument) {
        arguments.push_back(*argument);
    }
    arguments.push_back(nullptr);
    ::execv(program.c_str(), arguments.data());
    WriteAll(2, "sealbright: cannot start the window program " + program + ": " +
                    std::strerror(errno) + "\n");
    return 1;
}

} // namespace sealbright::cli
