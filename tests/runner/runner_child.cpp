// A child for the runner's tests: each mode, chosen by argv[1], shows one thing about how the
// runner started it, or behaves in one way the runner must cope with.
//
//   args A...            writes each argument behind the mode, each followed by a NUL byte
//   env                  writes each environment entry, each followed by a NUL byte
//   report               writes its working folder, what its standard input is, whether it has a
//                        terminal, whether it leads its own session, its open descriptors and
//                        its blocked and ignored signals, one a line
//   cat                  copies standard input to standard output
//   exit N               exits with status N, printing nothing
//   signal N             kills itself with signal N
//   touch PATH           creates the file PATH
//   pieces HEX...        writes each hex-encoded piece with a write of its own, each only once
//                        the reader has taken everything before it out of the pipe
//   interleave N         writes "out I" to standard output and "err I" to standard error, in turn
//   pattern N UNIT       writes UNIT N times, in writes whose size ignores character boundaries
//   drain-after-close P  closes its output, then copies standard input into the file P
//   hang NOTIFY FLAG...  sets itself up as the flags say, writes "PID [GRANDCHILD-PID]\n" into
//                        the file NOTIFY and never ends. Flags:
//                          ignore-term   ignores SIGTERM
//                          grandchild    starts a grandchild that never ends and keeps the output
//                          background    starts a grandchild that never ends, on /dev/null
//                          close-output  closes its standard output and standard error
//                          exit          exits with status 0 after notifying
//                          wait-usr1     exits with status 7 once it receives SIGUSR1
//                          tick          writes "tick" every 10 ms

#include <algorithm>
#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <dirent.h>
#include <fcntl.h>
#include <fstream>
#include <set>
#include <string>
#include <string_view>
#include <sys/ioctl.h>
#include <unistd.h>
#include <vector>

extern char** environ;

namespace {

[[noreturn]] void Fail(const std::string& what) {
    const std::string text = "runner_child: " + what + ": " + std::strerror(errno) + "\n";
    [[maybe_unused]] const ssize_t ignored = ::write(STDERR_FILENO, text.data(), text.size());
    std::_Exit(120);
}

void WriteAll(int fd, std::string_view data) {
    while (!data.empty()) {
        const ssize_t written = ::write(fd, data.data(), data.size());
        if (written < 0 && errno == EINTR) {
            continue;
        }
        if (written <= 0) {
            Fail("write");
        }
        data.remove_prefix(static_cast<std::size_t>(written));
    }
}

std::string ReadAll(int fd) {
    std::string data;
    char buffer[65536];
    for (;;) {
        const ssize_t got = ::read(fd, buffer, sizeof buffer);
        if (got < 0 && errno == EINTR) {
            continue;
        }
        if (got < 0) {
            Fail("read");
        }
        if (got == 0) {
            return data;
        }
        data.append(buffer, static_cast<std::size_t>(got));
    }
}

void Nap(long milliseconds = 1) {
    const timespec pause{0, milliseconds * 1000000};
    ::nanosleep(&pause, nullptr);
}

// Waits until the reader has taken everything out of the pipe on standard output, so that the
// next write arrives in a read of its own.
void WaitUntilDrained() {
    int queued = 0;
    while (::ioctl(STDOUT_FILENO, FIONREAD, &queued) == 0 && queued > 0) {
        Nap();
    }
}

std::string FromHex(std::string_view hex) {
    std::string bytes;
    for (std::size_t i = 0; i + 1 < hex.size(); i += 2) {
        bytes.push_back(static_cast<char>(std::stoi(std::string(hex.substr(i, 2)), nullptr, 16)));
    }
    return bytes;
}

std::string StandardInputKind() {
    char target[256] = {};
    if (::readlink("/proc/self/fd/0", target, sizeof target - 1) < 0) {
        return "none";
    }
    const std::string text = target;
    return text.starts_with("pipe:") ? "pipe" : text;
}

std::string OpenDescriptors() {
    DIR* folder = ::opendir("/proc/self/fd");
    if (folder == nullptr) {
        Fail("opendir");
    }
    std::set<int> fds;
    while (const dirent* entry = ::readdir(folder)) {
        if (entry->d_name[0] != '.' && std::atoi(entry->d_name) != ::dirfd(folder)) {
            fds.insert(std::atoi(entry->d_name));
        }
    }
    ::closedir(folder);
    std::string text;
    for (const int fd : fds) {
        if (!text.empty()) {
            text += ' ';
        }
        text += std::to_string(fd);
    }
    return text;
}

// The signals a program can use (the C library keeps a few between the two ranges for itself)
// that are blocked or ignored, as "blocked=N N ..." and "ignored=N N ..." lines.
std::string SignalLines() {
    sigset_t blocked;
    ::sigprocmask(SIG_BLOCK, nullptr, &blocked);
    std::string blockedText;
    std::string ignoredText;
    for (int number = 1; number <= SIGRTMAX; ++number) {
        if (number > 31 && number < SIGRTMIN) {
            continue;
        }
        struct sigaction action {};
        ::sigaction(number, nullptr, &action);
        if (sigismember(&blocked, number) == 1) {
            blockedText += " " + std::to_string(number);
        }
        if (action.sa_handler == SIG_IGN) {
            ignoredText += " " + std::to_string(number);
        }
    }
    return "blocked=" + blockedText + "\nignored=" + ignoredText + "\n";
}

int Report() {
    char cwd[4096] = {};
    if (::getcwd(cwd, sizeof cwd) == nullptr) {
        Fail("getcwd");
    }
    const int terminal = ::open("/dev/tty", O_RDWR | O_NOCTTY);
    std::string text = std::string("cwd=") + cwd + "\n";
    text += "stdin=" + StandardInputKind() + "\n";
    text += "stdin-is-terminal=" + std::to_string(::isatty(STDIN_FILENO)) + "\n";
    text += "controlling-terminal=" + std::to_string(terminal >= 0 ? 1 : 0) + "\n";
    if (terminal >= 0) {
        ::close(terminal);
    }
    text += "session-leader=" +
            std::to_string(::getsid(0) == ::getpid() && ::getpgrp() == ::getpid() ? 1 : 0) + "\n";
    text += "fds=" + OpenDescriptors() + "\n";
    text += SignalLines();
    WriteAll(STDOUT_FILENO, text);
    return 0;
}

int Pattern(std::size_t repeats, std::string_view unit) {
    constexpr std::size_t kChunk = 4093; // prime: the writes cut characters at shifting places
    const std::size_t total = repeats * unit.size();
    std::string chunk;
    for (std::size_t offset = 0; offset < total; offset += chunk.size()) {
        chunk.clear();
        for (std::size_t i = offset; i < std::min(total, offset + kChunk); ++i) {
            chunk.push_back(unit[i % unit.size()]);
        }
        WriteAll(STDOUT_FILENO, chunk);
    }
    return 0;
}

void CloseOutput() {
    ::close(STDOUT_FILENO);
    ::close(STDERR_FILENO);
}

[[noreturn]] void Forever() {
    for (;;) {
        ::pause();
    }
}

int Hang(const std::string& notify, const std::set<std::string>& flags) {
    if (flags.contains("ignore-term")) {
        ::signal(SIGTERM, SIG_IGN);
    }
    sigset_t usr1;
    sigemptyset(&usr1);
    sigaddset(&usr1, SIGUSR1);
    if (flags.contains("wait-usr1")) {
        ::sigprocmask(SIG_BLOCK, &usr1, nullptr);
    }
    std::string pids = std::to_string(::getpid());
    if (flags.contains("grandchild") || flags.contains("background")) {
        const pid_t grandchild = ::fork();
        if (grandchild < 0) {
            Fail("fork");
        }
        if (grandchild == 0) {
            if (flags.contains("background")) {
                const int null = ::open("/dev/null", O_RDWR);
                ::dup2(null, STDIN_FILENO);
                ::dup2(null, STDOUT_FILENO);
                ::dup2(null, STDERR_FILENO);
                ::close(null);
            }
            Forever();
        }
        pids += " " + std::to_string(grandchild);
    }
    if (flags.contains("close-output")) {
        CloseOutput();
    }
    const int fd = ::open(notify.c_str(), O_WRONLY);
    if (fd < 0) {
        Fail("open " + notify);
    }
    WriteAll(fd, pids + "\n");
    ::close(fd);
    if (flags.contains("exit")) {
        return 0;
    }
    if (flags.contains("wait-usr1")) {
        int received = 0;
        ::sigwait(&usr1, &received);
        return 7;
    }
    while (flags.contains("tick")) {
        WriteAll(STDOUT_FILENO, "tick\n");
        Nap(10);
    }
    Forever();
}

} // namespace

// Under AddressSanitizer this program would run LeakSanitizer's check as it exits, in a process
// of its own inside its process group; the cancel tests expect the group to end with the child.
// The tests' own code is checked for leaks; this helper is not.
extern "C" const char* __asan_default_options() {
    return "detect_leaks=0";
}

int main(int argc, char** argv) {
    const std::vector<std::string> args(argv + 1, argv + argc);
    const std::string mode = args.empty() ? "" : args[0];
    if (mode == "args") {
        for (std::size_t i = 1; i < args.size(); ++i) {
            WriteAll(STDOUT_FILENO, std::string_view(args[i].c_str(), args[i].size() + 1));
        }
        return 0;
    }
    if (mode == "env") {
        for (char** entry = environ; *entry != nullptr; ++entry) {
            WriteAll(STDOUT_FILENO, std::string_view(*entry, std::strlen(*entry) + 1));
        }
        return 0;
    }
    if (mode == "report") {
        return Report();
    }
    if (mode == "cat") {
        WriteAll(STDOUT_FILENO, ReadAll(STDIN_FILENO));
        return 0;
    }
    if (mode == "exit" && args.size() == 2) {
        return std::atoi(args[1].c_str());
    }
    if (mode == "signal" && args.size() == 2) {
        const int number = std::atoi(args[1].c_str());
        ::signal(number, SIG_DFL);
        ::raise(number);
        return 121;
    }
    if (mode == "touch" && args.size() == 2) {
        std::ofstream(args[1]).put('x');
        return 0;
    }
    if (mode == "pieces") {
        for (std::size_t i = 1; i < args.size(); ++i) {
            WaitUntilDrained();
            WriteAll(STDOUT_FILENO, FromHex(args[i]));
        }
        return 0;
    }
    if (mode == "interleave" && args.size() == 2) {
        for (int i = 1; i <= std::atoi(args[1].c_str()); ++i) {
            WriteAll(STDOUT_FILENO, "out " + std::to_string(i) + "\n");
            WriteAll(STDERR_FILENO, "err " + std::to_string(i) + "\n");
        }
        return 0;
    }
    if (mode == "pattern" && args.size() == 3) {
        return Pattern(std::stoul(args[1]), args[2]);
    }
    if (mode == "drain-after-close" && args.size() == 2) {
        CloseOutput();
        std::ofstream out(args[1], std::ios::binary);
        out << ReadAll(STDIN_FILENO);
        return out.flush() ? 0 : 1;
    }
    if (mode == "hang" && args.size() >= 2) {
        return Hang(args[1], std::set<std::string>(args.begin() + 2, args.end()));
    }
    errno = EINVAL;
    Fail("unknown mode " + mode);
}
