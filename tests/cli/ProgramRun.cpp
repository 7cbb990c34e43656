/*
 * Starts the command line program with posix_spawn in a fixed environment rooted in the current
 * folder, gives it its standard input, and collects what it writes. The RunningProgram constructor
 * connects pipes, or a pseudo-terminal for standard input and errors, or an existing file for
 * standard output. It starts the child with every signal unblocked and at its default action, then
 * writes the whole input before returning. Finish reads standard output and errors together with
 * poll, reaps the child and turns its status into a ProgramResult. Signal may be called before
 * Finish, and the destructor kills and reaps a child that Finish has not reaped.
 */
#include "ProgramRun.h"

#include "WaitUntil.h"

#include <cerrno>
#include <chrono>
#include <csignal>
#include <cstdlib>
#include <fcntl.h>
#include <fstream>
#include <poll.h>
#include <spawn.h>
#include <stdexcept>
#include <sys/wait.h>
#include <unistd.h>

#ifndef SEALBRIGHT_PROGRAM
#error "SEALBRIGHT_PROGRAM must name the built command line program"
#endif

namespace sealbright::test {
namespace {

// Both ends are close-on-exec, so the child keeps only the ends that dup2 places on 0, 1 or 2,
// because dup2 clears that flag on the copy. A failing pipe2 throws.
struct Pipe {
    Pipe() {
        int fds[2];
        if (::pipe2(fds, O_CLOEXEC) != 0) {
            throw std::runtime_error("cannot make a pipe");
        }
        read.Reset(fds[0]);
        write.Reset(fds[1]);
    }
    UniqueFd read;
    UniqueFd write;
};

// grantpt and unlockpt must both succeed before the slave side can be opened. On any failure this
// returns an empty descriptor and leaves slavePath as it was. O_NOCTTY keeps the master from
// becoming the test runner's controlling terminal.
UniqueFd OpenTerminal(std::string& slavePath) {
    UniqueFd master(::posix_openpt(O_RDWR | O_NOCTTY | O_CLOEXEC));
    if (!master.IsOpen() || ::grantpt(master.Get()) != 0 || ::unlockpt(master.Get()) != 0) {
        return {};
    }
    char name[128];
    if (::ptsname_r(master.Get(), name, sizeof name) != 0) {
        return {};
    }
    slavePath = name;
    return master;
}

// Loops over partial writes: a write of 10 bytes that returns 4 leaves 6 for the next round. EINTR
// is retried, while a zero count or any other error throws.
void WriteAllTo(int fd, const std::string& text) {
    std::string_view rest = text;
    while (!rest.empty()) {
        const ssize_t count = ::write(fd, rest.data(), rest.size());
        if (count < 0 && errno == EINTR) {
            continue;
        }
        if (count <= 0) {
            throw std::runtime_error("cannot write to the program's input");
        }
        rest.remove_prefix(static_cast<std::size_t>(count));
    }
}

} // namespace

// The #error above makes a build without SEALBRIGHT_PROGRAM fail to compile.
std::filesystem::path SealbrightProgram() {
    return SEALBRIGHT_PROGRAM;
}

RunningProgram::RunningProgram(const std::filesystem::path& program,
                               const std::vector<std::string>& arguments,
                               const ProgramSettings& settings)
    : terminal_(settings.terminal) {
    Pipe input;
    Pipe output;
    // With the read end closed before the spawn, the child's writes to standard output fail with a
    // broken pipe. out_ is then moved from an empty descriptor, so Finish reads errors alone.
    if (settings.outputClosed) {
        output.read.Reset();
    }
    Pipe errors;
    std::string slave;
    UniqueFd master;
    if (terminal_) {
        master = OpenTerminal(slave);
        if (!master.IsOpen()) {
            throw std::runtime_error("cannot open a pseudo-terminal");
        }
    }

    posix_spawn_file_actions_t actions;
    ::posix_spawn_file_actions_init(&actions);
    // In terminal mode standard input and errors both open the slave. Standard output still goes
    // to a pipe or a file.
    if (terminal_) {
        ::posix_spawn_file_actions_addopen(&actions, STDIN_FILENO, slave.c_str(), O_RDWR, 0);
        ::posix_spawn_file_actions_addopen(&actions, STDERR_FILENO, slave.c_str(), O_RDWR, 0);
    } else {
        ::posix_spawn_file_actions_adddup2(&actions, input.read.Get(), STDIN_FILENO);
        ::posix_spawn_file_actions_adddup2(&actions, errors.write.Get(), STDERR_FILENO);
    }
    // Neither O_CREAT nor O_TRUNC is given, so the file must already exist and is overwritten from
    // its start.
    if (settings.standardOutputFile.empty()) {
        ::posix_spawn_file_actions_adddup2(&actions, output.write.Get(), STDOUT_FILENO);
    } else {
        ::posix_spawn_file_actions_addopen(&actions, STDOUT_FILENO,
                                           settings.standardOutputFile.c_str(), O_WRONLY, 0);
    }

    // Signals the test runner blocks or ignores would otherwise reach the program so.
    posix_spawnattr_t attributes;
    ::posix_spawnattr_init(&attributes);
    // The test runner ignores SIGPIPE after its first spawn. Resetting every signal to its default
    // here keeps that setting from passing to the program.
    sigset_t none;
    sigset_t all;
    sigemptyset(&none);
    sigfillset(&all);
    ::posix_spawnattr_setsigmask(&attributes, &none);
    ::posix_spawnattr_setsigdefault(&attributes, &all);
    ::posix_spawnattr_setflags(&attributes, POSIX_SPAWN_SETSIGMASK | POSIX_SPAWN_SETSIGDEF);

    const std::string folder = std::filesystem::current_path().string();
    // Only these variables, SOFTHSM2_CONF when it is set, and the caller's own entries reach the
    // program. HOME, the configuration folder and the trust stores all point into the test's
    // working folder.
    std::vector<std::string> environment = {
        "HOME=" + folder, "XDG_CONFIG_HOME=" + folder + "/.config",
        "PATH=/usr/local/bin:/usr/bin:/bin", "LC_ALL=C.UTF-8",
        // Trust stores of the test's own, none of the machine's.
        "SEALBRIGHT_SYSTEM_STORE_PREFIX=" + folder + "/system",
        "SEALBRIGHT_JAVA_KEYSTORE=" + folder + "/java/cacerts"};
    // A token of the test's own (SoftToken), never one of the machine's.
    if (const char* token = std::getenv("SOFTHSM2_CONF")) {
        environment.push_back(std::string("SOFTHSM2_CONF=") + token);
    }
    environment.insert(environment.end(), settings.environment.begin(), settings.environment.end());
    // posix_spawn does not search PATH, so argv[0] must be a usable path. The char pointers point
    // into argumentTexts, which stays unchanged until the spawn.
    std::vector<std::string> argumentTexts = {program.string()};
    argumentTexts.insert(argumentTexts.end(), arguments.begin(), arguments.end());
    std::vector<char*> argv;
    for (std::string& argument : argumentTexts) {
        argv.push_back(argument.data());
    }
    argv.push_back(nullptr);
    std::vector<char*> envp;
    for (std::string& variable : environment) {
        envp.push_back(variable.data());
    }
    envp.push_back(nullptr);
    // posix_spawn returns its error number instead of setting errno.
    const int error =
        ::posix_spawn(&pid_, argv[0], &actions, &attributes, argv.data(), envp.data());
    ::posix_spawn_file_actions_destroy(&actions);
    ::posix_spawnattr_destroy(&attributes);
    if (error != 0) {
        throw std::runtime_error("cannot start " + program.string());
    }

    if (settings.standardOutputFile.empty()) {
        out_ = std::move(output.read);
    }
    if (terminal_) {
        err_ = std::move(master);
        // What is written to the master reaches the program as typed input on its terminal.
        WriteAllTo(err_.Get(), settings.standardInput);
    } else {
        err_ = std::move(errors.read);
        // Once the parent's copy of the read end is closed, the child holds the only reader.
        input.read.Reset();
        // A program that does not read its input sees it go; a write it never reads is lost.
        std::signal(SIGPIPE, SIG_IGN);
        try {
            WriteAllTo(input.write.Get(), settings.standardInput);
        } catch (const std::runtime_error&) {
        }
    }
}

// pid_ is positive only until Finish reaps the child, so the destructor never kills an id that has
// already been reaped.
RunningProgram::~RunningProgram() {
    if (pid_ > 0) {
        ::kill(pid_, SIGKILL);
        ::waitpid(pid_, nullptr, 0);
    }
}

void RunningProgram::Signal(int signal) {
    ::kill(pid_, signal);
}

// Reads both streams in one loop, so a child that fills one pipe is not left blocked while the
// other is read. The child is reaped only after both streams end.
ProgramResult RunningProgram::Finish() {
    ProgramResult result;
    std::string* targets[2] = {&result.out, &result.err};
    UniqueFd* sources[2] = {&out_, &err_};
    while (out_.IsOpen() || err_.IsOpen()) {
        pollfd watched[2];
        for (int i = 0; i < 2; ++i) {
            // poll ignores a negative descriptor, so a stream that is already closed is no longer
            // watched.
            watched[i] = {sources[i]->Get(), POLLIN, 0};
        }
        // A timeout of -1 waits without limit. An error other than EINTR ends the reading with
        // whatever was collected so far.
        if (::poll(watched, 2, -1) < 0) {
            if (errno == EINTR) {
                continue;
            }
            break;
        }
        for (int i = 0; i < 2; ++i) {
            if (watched[i].fd < 0 || watched[i].revents == 0) {
                continue;
            }
            char buffer[4096];
            // At most 4096 bytes are read from each ready stream in every round.
            const ssize_t count = ::read(watched[i].fd, buffer, sizeof buffer);
            if (count > 0) {
                targets[i]->append(buffer, static_cast<std::size_t>(count));
            } else if (count == 0 || errno != EINTR) {
                // A terminal whose last user has closed it reads as EIO.
                sources[i]->Reset();
            }
        }
    }
    int status = 0;
    while (::waitpid(pid_, &status, 0) < 0 && errno == EINTR) {
    }
    pid_ = -1;
    // A child ended by a signal gives -1. A program that handles a signal itself and exits with
    // 128 plus its number gives, for example, 130 for SIGINT (2).
    result.exitStatus = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    if (terminal_) {
        // The terminal's line discipline shows each line feed as a carriage return and one.
        std::string shown;
        for (std::size_t i = 0; i < result.err.size(); ++i) {
            // Only a carriage return directly before a line feed is dropped: "ab\r\n" becomes
            // "ab\n", and a lone "\r" stays.
            if (!(result.err[i] == '\r' && i + 1 < result.err.size() &&
                  result.err[i + 1] == '\n')) {
                shown.push_back(result.err[i]);
            }
        }
        result.err = shown;
    }
    return result;
}

// Runs the program to its end: standard input is written during construction and all output is
// collected by Finish.
ProgramResult RunSealbright(const std::vector<std::string>& arguments,
                            const ProgramSettings& settings) {
    return RunningProgram(SealbrightProgram(), arguments, settings).Finish();
}

// Opens a pseudo-terminal and drops it at once, only to learn whether one can be opened.
bool TerminalsAvailable() {
    std::string slave;
    return OpenTerminal(slave).IsOpen();
}

namespace {

// Converts fractional seconds to clock ticks, for example 0.5 to 500 milliseconds. duration_cast
// truncates toward zero.
std::chrono::steady_clock::duration Seconds(double seconds) {
    return std::chrono::duration_cast<std::chrono::steady_clock::duration>(
        std::chrono::duration<double>(seconds));
}

// True when no process of that id runs, or it is a zombie.
bool Gone(pid_t pid) {
    // Signal 0 only checks whether the process exists. EPERM means the process exists, so that
    // case goes on to /proc.
    if (::kill(pid, 0) != 0 && errno == ESRCH) {
        return true;
    }
    // The third token is the state. A file that cannot be read makes the extraction fail, and the
    // result is false.
    std::ifstream stat("/proc/" + std::to_string(pid) + "/stat");
    std::string field;
    std::string state;
    // pid (comm) state ...: the command's name holds no blank for the programs watched here.
    return stat >> field >> field >> state && state == "Z";
}

} // namespace

// Returns whatever WaitUntil gives for the path's existence within the limit.
bool WaitForFile(const std::filesystem::path& path, double seconds) {
    return WaitUntil([&] { return std::filesystem::exists(path); }, Seconds(seconds));
}

// Counts a zombie as gone, so a child that has exited but has not been reaped satisfies the wait.
bool WaitUntilGone(pid_t pid, double seconds) {
    return WaitUntil([&] { return Gone(pid); }, Seconds(seconds));
}

} // namespace sealbright::test
