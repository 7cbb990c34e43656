#include "PrivateNetwork.h"

#include "TestSupport.h"
#include "base/UniqueFd.h"

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <filesystem>
#include <net/if.h>
#include <sched.h>
#include <string>
#include <sys/ioctl.h>
#include <sys/socket.h>
#include <unistd.h>

namespace sealbright::test {
namespace {

std::string& Reason() {
    static std::string reason = "the network namespace was not made";
    return reason;
}

bool WriteProcFile(const char* path, const std::string& text) {
    UniqueFd file(::open(path, O_WRONLY | O_CLOEXEC));
    return file.IsOpen() &&
           ::write(file.Get(), text.data(), text.size()) == static_cast<ssize_t>(text.size());
}

std::string MakePrivateNetwork() {
    // Root may make a network namespace alone; anyone else (and root in a container that forbids
    // it) needs a user namespace around it, where the caller is root as `unshare -r` maps it.
    if (::unshare(CLONE_NEWNET) != 0) {
        const uid_t uid = ::getuid();
        const gid_t gid = ::getgid();
        if (::unshare(CLONE_NEWUSER | CLONE_NEWNET) != 0) {
            return std::string("unshare(CLONE_NEWUSER | CLONE_NEWNET) failed: ") +
                   std::strerror(errno);
        }
        if (!WriteProcFile("/proc/self/setgroups", "deny") ||
            !WriteProcFile("/proc/self/uid_map", "0 " + std::to_string(uid) + " 1") ||
            !WriteProcFile("/proc/self/gid_map", "0 " + std::to_string(gid) + " 1")) {
            return std::string("the user namespace's identity maps cannot be written: ") +
                   std::strerror(errno);
        }
    }
    UniqueFd socket(::socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0));
    ifreq request{};
    std::strncpy(request.ifr_name, "lo", IFNAMSIZ - 1);
    if (!socket.IsOpen() || ::ioctl(socket.Get(), SIOCGIFFLAGS, &request) != 0) {
        return std::string("the loopback interface cannot be read: ") + std::strerror(errno);
    }
    request.ifr_flags = static_cast<short>(request.ifr_flags | IFF_UP);
    if (::ioctl(socket.Get(), SIOCSIFFLAGS, &request) != 0) {
        return std::string("the loopback interface cannot be brought up: ") + std::strerror(errno);
    }
    return {};
}

} // namespace

std::string EnterPrivateNetwork() {
    Reason() = MakePrivateNetwork();
    return Reason();
}

const std::string& NoPrivateNetwork() {
    return Reason();
}

std::vector<std::string> ProcessesInWorkingFolder() {
    namespace fs = std::filesystem;
    std::vector<std::string> found;
    const fs::path here = fs::current_path();
    for (const fs::directory_entry& entry : fs::directory_iterator("/proc")) {
        const std::string pid = entry.path().filename().string();
        if (pid.find_first_not_of("0123456789") != std::string::npos ||
            pid == std::to_string(::getpid())) {
            continue;
        }
        std::error_code error;
        if (fs::read_symlink(entry.path() / "cwd", error) == here) {
            std::string command = ReadFile(entry.path() / "cmdline");
            std::replace(command.begin(), command.end(), '\0', ' ');
            found.push_back(pid + " " + command);
        }
    }
    return found;
}

} // namespace sealbright::test
