#include "IsolatedChild.h"

#include "base/FileError.h"
#include "base/InputError.h"
#include "base/UniqueFd.h"

#include <cerrno>
#include <grp.h>
#include <sched.h>
#include <stdexcept>
#include <sys/mount.h>
#include <sys/wait.h>
#include <unistd.h>

namespace sealbright::test {

std::string RunUnprivileged(const std::function<std::string()>& body) {
    int fds[2];
    if (::pipe(fds) != 0) {
        throw std::runtime_error("cannot make a pipe");
    }
    UniqueFd readEnd(fds[0]);
    UniqueFd writeEnd(fds[1]);
    const pid_t pid = ::fork();
    if (pid < 0) {
        throw std::runtime_error("cannot fork");
    }
    if (pid == 0) {
        readEnd.Reset();
        std::string report;
        if (::geteuid() == 0 &&
            (::setgroups(0, nullptr) != 0 ||
             ::setresgid(kUnprivilegedId, kUnprivilegedId, kUnprivilegedId) != 0 ||
             ::setresuid(kUnprivilegedId, kUnprivilegedId, kUnprivilegedId) != 0)) {
            report = "cannot drop privileges";
        } else {
            try {
                report = body();
            } catch (const FileError& error) {
                report = std::string("FileError: ") + error.what();
            } catch (const InputError& error) {
                report = std::string("InputError: ") + error.what();
            } catch (const std::exception& error) {
                report = std::string("exception: ") + error.what();
            }
        }
        std::string_view rest = report;
        while (!rest.empty()) {
            const ssize_t written = ::write(writeEnd.Get(), rest.data(), rest.size());
            if (written <= 0) {
                break;
            }
            rest.remove_prefix(static_cast<std::size_t>(written));
        }
        ::_exit(0);
    }
    writeEnd.Reset();
    std::string report;
    char buffer[4096];
    ssize_t got;
    while ((got = ::read(readEnd.Get(), buffer, sizeof buffer)) != 0) {
        if (got > 0) {
            report.append(buffer, static_cast<std::size_t>(got));
        } else if (errno != EINTR) {
            break;
        }
    }
    int status = 0;
    while (::waitpid(pid, &status, 0) < 0 && errno == EINTR) {
    }
    if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) {
        report += "[the unprivileged child ended abnormally]";
    }
    return report;
}

void HandToUnprivilegedUser(const std::filesystem::path& path) {
    if (::geteuid() == 0 && ::chown(path.c_str(), kUnprivilegedId, kUnprivilegedId) != 0) {
        throw std::runtime_error("cannot hand " + path.string() + " to the unprivileged user");
    }
}

std::optional<std::string> OnSmallDisk(const std::function<std::string()>& body) {
    int report[2];
    if (::pipe(report) != 0) {
        return std::nullopt;
    }
    UniqueFd readEnd(report[0]);
    UniqueFd writeEnd(report[1]);
    const pid_t child = ::fork();
    if (child < 0) {
        return std::nullopt;
    }
    if (child == 0) {
        readEnd.Reset();
        std::string text = "\x01";
        const std::string here = std::filesystem::current_path();
        if (::unshare(CLONE_NEWNS) == 0 &&
            ::mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) == 0 &&
            ::mount("tmpfs", here.c_str(), "tmpfs", 0, "size=128k,mode=0700") == 0 &&
            ::chdir(here.c_str()) == 0) {
            text = body();
        }
        (void)!::write(writeEnd.Get(), text.data(), text.size());
        ::_exit(0);
    }
    writeEnd.Reset();
    std::string text;
    char buffer[4096];
    ssize_t got;
    while ((got = ::read(readEnd.Get(), buffer, sizeof buffer)) > 0) {
        text.append(buffer, static_cast<std::size_t>(got));
    }
    int status = 0;
    ::waitpid(child, &status, 0);
    if (text == "\x01") {
        return std::nullopt;
    }
    return text;
}

} // namespace sealbright::test
