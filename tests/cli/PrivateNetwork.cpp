// The main function of the tests that run servers listening on every interface: the process goes
// into a network namespace of its own first (PrivateNetwork.h).

#include "PrivateNetwork.h"

#include "base/UniqueFd.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <cstring>
#include <fcntl.h>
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

// The process's own network namespace with its loopback up; why not, or empty.
std::string EnterPrivateNetwork() {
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

const std::string& NoPrivateNetwork() {
    return Reason();
}

} // namespace sealbright::test

int main(int argc, char** argv) {
    // Before any thread starts: a user namespace takes only a process of one thread.
    sealbright::test::Reason() = sealbright::test::EnterPrivateNetwork();
    ::testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}
