// sealbright-trust-helper: adds a root certificate to the system's trusted certificates, or
// removes one, as root. pkexec starts it under Sealbright's own polkit action, so that the
// administrator is asked about exactly this, never to let a shell run. Everything it is handed
// (the arguments, the certificate on standard input) is checked here before anything changes.

#include "trust/SystemStoreChange.h"

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <stdexcept>
#include <string>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

namespace {

constexpr std::size_t kLargestInput = 1024 * 1024;

void Say(const std::string& text) {
    const std::string line = std::string(sealbright::kTrustHelperName) + ": " + text + "\n";
    [[maybe_unused]] const ssize_t written = ::write(STDERR_FILENO, line.data(), line.size());
}

// Standard input, up to the limit.
std::string ReadInput() {
    std::string input;
    char buffer[4096];
    for (;;) {
        const ssize_t count = ::read(STDIN_FILENO, buffer, sizeof buffer);
        if (count < 0 && errno == EINTR) {
            continue;
        }
        if (count <= 0) {
            break;
        }
        input.append(buffer, static_cast<std::size_t>(count));
        if (input.size() > kLargestInput) {
            throw std::invalid_argument("standard input is too large for a certificate");
        }
    }
    return input;
}

} // namespace

int main(int argc, char** argv) {
    const std::vector<std::string> arguments(argv + (argc > 0 ? 1 : 0), argv + argc);
    // pkexec sets PKEXEC_UID and clears the rest of the environment: a caller cannot hide that
    // it went through pkexec.
    const bool fromPkexec = std::getenv("PKEXEC_UID") != nullptr;
    sealbright::SystemStoreRequest request;
    try {
        request = sealbright::ParseSystemStoreArguments(arguments, fromPkexec);
        if (request.prefix.empty() && ::geteuid() != 0) {
            Say("changing the system store needs administrator rights");
            return 1;
        }
        if (request.install) {
            request.pem = ReadInput();
        }
    } catch (const std::invalid_argument& error) {
        Say(error.what());
        return 2;
    }
    // Nothing of the caller's folder or umask: the commands run from "/", the files are the
    // store's own.
    ::umask(022);
    if (::chdir("/") != 0) {
        Say(std::string("cannot change into /: ") + std::strerror(errno));
        return 1;
    }
    if (const std::string problem = sealbright::ChangeSystemStore(request); !problem.empty()) {
        Say(problem);
        return 1;
    }
    return 0;
}
