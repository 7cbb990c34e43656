#include "cli/PasswordInput.h"

#include "base/UniqueFd.h"

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace sealbright::cli {
namespace {

// Far more than any password the operations accept, so that they, not this reader, refuse a
// long one; a file without a line feed is not read to its end.
constexpr std::size_t kMostBytes = 64 * 1024;

// Reads no further than the line feed when `exact`, so that the next line stays for the next
// reader (export reads the key's password and then the export password from standard input).
std::string ReadFirstLine(int descriptor, const std::string& source, const char* secret,
                          bool exact = false) {
    std::string line;
    char buffer[4096];
    while (line.size() < kMostBytes) {
        const ssize_t count = ::read(descriptor, buffer, exact ? 1 : sizeof buffer);
        if (count < 0) {
            if (errno == EINTR) {
                continue;
            }
            throw PasswordError("cannot read the " + std::string(secret) + " from " + source +
                                ": " + std::strerror(errno));
        }
        if (count == 0) {
            break;
        }
        const std::string_view got(buffer, static_cast<std::size_t>(count));
        const std::size_t end = got.find('\n');
        line.append(got.substr(0, end));
        if (end != std::string_view::npos) {
            break;
        }
    }
    if (line.ends_with('\r')) {
        line.pop_back();
    }
    if (line.empty()) {
        throw PasswordError("no " + std::string(secret) + " in " + source +
                            ": its first line is empty");
    }
    return line;
}

} // namespace

std::string ReadPasswordFile(const std::string& path, const char* secret) {
    const std::string shown = "the " + std::string(secret) + " file " + path;
    const UniqueFd file(::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NOCTTY));
    if (!file.IsOpen()) {
        throw PasswordError("cannot open " + shown + ": " + std::strerror(errno));
    }
    // A password in a file that others can read is no secret. A pipe (a shell's <(...)) is the
    // caller's own.
    struct stat info {};
    if (::fstat(file.Get(), &info) != 0) {
        throw PasswordError("cannot read " + shown + ": " + std::strerror(errno));
    }
    if (S_ISREG(info.st_mode)) {
        if (info.st_uid != ::geteuid()) {
            throw PasswordError(shown +
                                " belongs to another user: use a file of your own that only you "
                                "can read (chmod 600)");
        }
        if ((info.st_mode & (S_IRGRP | S_IROTH)) != 0) {
            throw PasswordError(
                shown + " can be read by other users: make it private with chmod 600 " + path);
        }
    }
    return ReadFirstLine(file.Get(), path, secret);
}

std::string ReadPasswordStdin(const char* secret) {
    return ReadFirstLine(STDIN_FILENO, "standard input", secret, true);
}

} // namespace sealbright::cli
