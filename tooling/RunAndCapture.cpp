#include "RunAndCapture.h"

#include "Utf8Decoder.h"

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <csignal>
#include <cstdint>
#include <cstring>
#include <fcntl.h>
#include <memory>
#include <new>
#include <poll.h>
#include <spawn.h>
#include <sys/mman.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

namespace sealbright {
namespace {

constexpr std::size_t kReadSize = 64 * 1024;
// Past this size the output gets a reservation of kReservation bytes of address space.
constexpr std::size_t kLargeOutput = 4 * 1024 * 1024;
constexpr std::size_t kReservation = std::size_t{1} << 30;
constexpr std::uintptr_t kHugePage = 2 * 1024 * 1024;
constexpr auto kTerminateGrace = std::chrono::milliseconds(500);

std::string ErrnoText(int error) {
    return std::strerror(error);
}

// Moves a descriptor above the standard streams, so that setting up the child's 0, 1 and 2
// can never overwrite it (a caller may have closed its own standard streams).
bool MoveAboveStandardStreams(UniqueFd& fd) {
    if (fd.Get() > 2) {
        return true;
    }
    const int moved = ::fcntl(fd.Get(), F_DUPFD_CLOEXEC, 3);
    if (moved < 0) {
        return false;
    }
    fd.Reset(moved);
    return true;
}

struct Pipe {
    UniqueFd read;
    UniqueFd write;
};

bool MakePipe(Pipe& pipe, int& error) {
    int fds[2];
    if (::pipe2(fds, O_CLOEXEC) != 0) {
        error = errno;
        return false;
    }
    pipe.read.Reset(fds[0]);
    pipe.write.Reset(fds[1]);
    if (!MoveAboveStandardStreams(pipe.read) || !MoveAboveStandardStreams(pipe.write)) {
        error = errno;
        return false;
    }
    return true;
}

class SpawnActions {
public:
    SpawnActions() { ::posix_spawn_file_actions_init(&actions_); }
    ~SpawnActions() { ::posix_spawn_file_actions_destroy(&actions_); }
    SpawnActions(const SpawnActions&) = delete;
    SpawnActions& operator=(const SpawnActions&) = delete;
    posix_spawn_file_actions_t* Get() { return &actions_; }

private:
    posix_spawn_file_actions_t actions_;
};

class SpawnAttributes {
public:
    SpawnAttributes() { ::posix_spawnattr_init(&attributes_); }
    ~SpawnAttributes() { ::posix_spawnattr_destroy(&attributes_); }
    SpawnAttributes(const SpawnAttributes&) = delete;
    SpawnAttributes& operator=(const SpawnAttributes&) = delete;
    posix_spawnattr_t* Get() { return &attributes_; }

private:
    posix_spawnattr_t attributes_;
};

// A started child: reaped on every path. One that is still running when this goes is killed
// with its process group first.
class ChildProcess {
public:
    explicit ChildProcess(pid_t pid) : pid_(pid) {}
    ChildProcess(const ChildProcess&) = delete;
    ChildProcess& operator=(const ChildProcess&) = delete;
    ~ChildProcess() {
        if (pid_ > 0) {
            Signal(SIGKILL);
            Reap();
        }
    }

    pid_t Pid() const { return pid_; }
    // Signals the child's whole process group: it leads one, having started a session.
    void Signal(int signal) const { ::kill(-pid_, signal); }

    // Waits for the child to end, ends whatever it left running in its process group, then
    // reaps it. Until it is reaped its id stays taken, so the group signalled can only be its own.
    int Reap() {
        siginfo_t info{};
        while (::waitid(P_PID, static_cast<id_t>(pid_), &info, WEXITED | WNOWAIT) < 0 &&
               errno == EINTR) {
        }
        Signal(SIGKILL);
        int status = 0;
        while (::waitpid(pid_, &status, 0) < 0 && errno == EINTR) {
        }
        pid_ = -1;
        return status;
    }

    // Whether the child has ended, leaving it to be reaped (its pid stays reserved meanwhile).
    bool HasEnded() const {
        siginfo_t info{};
        return ::waitid(P_PID, static_cast<id_t>(pid_), &info, WEXITED | WNOHANG | WNOWAIT) == 0 &&
               info.si_pid == pid_;
    }

private:
    pid_t pid_;
};

// Blocks SIGPIPE on this thread while the child's standard input is written, so that a child
// which exits without reading gives EPIPE instead of ending the caller; a SIGPIPE raised
// meanwhile is taken off again.
class SigpipeBlocked {
public:
    SigpipeBlocked() {
        sigemptyset(&pipeOnly_);
        sigaddset(&pipeOnly_, SIGPIPE);
        ::pthread_sigmask(SIG_BLOCK, &pipeOnly_, &previous_);
        wasPending_ = Pending();
    }
    ~SigpipeBlocked() {
        if (!wasPending_ && Pending()) {
            const timespec now{0, 0};
            ::sigtimedwait(&pipeOnly_, nullptr, &now);
        }
        ::pthread_sigmask(SIG_SETMASK, &previous_, nullptr);
    }
    SigpipeBlocked(const SigpipeBlocked&) = delete;
    SigpipeBlocked& operator=(const SigpipeBlocked&) = delete;

private:
    bool Pending() const {
        sigset_t pending;
        sigemptyset(&pending);
        ::sigpending(&pending);
        return sigismember(&pending, SIGPIPE) == 1;
    }
    sigset_t pipeOnly_;
    sigset_t previous_;
    bool wasPending_ = false;
};

// Feeds the child's standard input from `data` without ever blocking.
class InputFeeder {
public:
    InputFeeder(UniqueFd fd, std::string_view data) : fd_(std::move(fd)), data_(data) {
        if (fd_.IsOpen()) {
            ::fcntl(fd_.Get(), F_SETFL, ::fcntl(fd_.Get(), F_GETFL) | O_NONBLOCK);
        }
    }
    bool Open() const { return fd_.IsOpen(); }
    int Descriptor() const { return fd_.Get(); }
    // Gives up on what is left: the child reads end of data.
    void Close() { fd_.Reset(); }

    // Writes what the pipe takes now; closes the pipe once all is written or the child is gone.
    void Feed() {
        while (fd_.IsOpen() && !data_.empty()) {
            const ssize_t written = ::write(fd_.Get(), data_.data(), data_.size());
            if (written > 0) {
                data_.remove_prefix(static_cast<std::size_t>(written));
            } else if (written < 0 && errno == EINTR) {
                continue;
            } else if (written < 0 && errno == EAGAIN) {
                return;
            } else {
                break;
            }
        }
        fd_.Reset();
    }

private:
    UniqueFd fd_;
    std::string_view data_;
};

// Collects the decoded output in one string and hands each new piece to the callback.
//
// Output beyond a few MiB gets a large reservation of address space at once: the pages become
// memory only as the text is written, so a large output is neither copied on growth nor held
// twice, and asking for huge pages keeps the page faults of writing it few.
class OutputCollector {
public:
    explicit OutputCollector(const std::function<void(std::string_view)>& onOutput)
        : onOutput_(onOutput) {}

    void Add(std::string_view bytes) {
        Reserve(3 * bytes.size() + 4); // the most that decoding can make of these bytes
        const std::size_t start = text_.size();
        decoder_.Decode(bytes, text_);
        Publish(start);
    }

    std::string Finish() {
        const std::size_t start = text_.size();
        decoder_.Finish(text_);
        Publish(start);
        return std::move(text_);
    }

private:
    void Reserve(std::size_t more) {
        const std::size_t needed = text_.size() + more;
        if (needed <= text_.capacity() || needed < kLargeOutput) {
            return; // the string's own growth serves small outputs
        }
        try {
            text_.reserve(std::max(needed, std::max(kReservation, 2 * text_.capacity())));
            AdviseHugePages(text_.data(), text_.capacity());
        } catch (const std::bad_alloc&) {
            text_.reserve(2 * needed); // no room for the reservation: grow as strings do
        }
    }

    static void AdviseHugePages(char* data, std::size_t size) {
        const auto begin = reinterpret_cast<std::uintptr_t>(data);
        const std::uintptr_t alignedBegin = (begin + kHugePage - 1) & ~(kHugePage - 1);
        const std::uintptr_t alignedEnd = (begin + size) & ~(kHugePage - 1);
        if (alignedEnd > alignedBegin) {
            ::madvise(reinterpret_cast<void*>(alignedBegin), alignedEnd - alignedBegin,
                      MADV_HUGEPAGE);
        }
    }

    void Publish(std::size_t start) {
        if (onOutput_ && text_.size() > start) {
            onOutput_(std::string_view(text_).substr(start));
        }
    }

    const std::function<void(std::string_view)>& onOutput_;
    Utf8Decoder decoder_;
    std::string text_;
};

void SetEnding(RunResult& result, int status) {
    if (WIFSIGNALED(status)) {
        result.ending = RunEnding::Signalled;
        result.status = WTERMSIG(status);
    } else {
        result.ending = RunEnding::Exited;
        result.status = WEXITSTATUS(status);
    }
}

bool CancelRequested(const pollfd& entry) {
    return (entry.revents & (POLLIN | POLLERR)) != 0;
}

// Ends a cancelled child: SIGTERM to its group, SIGKILL to what is left after the grace time.
void Terminate(ChildProcess& child) {
    child.Signal(SIGTERM);
    const auto deadline = std::chrono::steady_clock::now() + kTerminateGrace;
    while (!child.HasEnded() && std::chrono::steady_clock::now() < deadline) {
        ::poll(nullptr, 0, 5);
    }
    child.Signal(SIGKILL);
    child.Reap();
}

UniqueFd OpenProcessDescriptor(pid_t pid) {
#ifdef SYS_pidfd_open
    return UniqueFd(static_cast<int>(::syscall(SYS_pidfd_open, pid, 0)));
#else
    (void)pid;
    return UniqueFd();
#endif
}

// Starts the command with `input` as its standard input and `output` as both its standard
// output and standard error, in a session of its own, with nothing else of the caller's: no other
// descriptor, no blocked or ignored signal, no environment but ChildEnvironment(). Returns 0 or
// the error number of a start that failed.
int Spawn(const Command& command, int input, int output, pid_t& pid) {
    SpawnActions actions;
    ::posix_spawn_file_actions_adddup2(actions.Get(), input, STDIN_FILENO);
    ::posix_spawn_file_actions_adddup2(actions.Get(), output, STDOUT_FILENO);
    ::posix_spawn_file_actions_adddup2(actions.Get(), output, STDERR_FILENO);
    ::posix_spawn_file_actions_addclosefrom_np(actions.Get(), 3);

    SpawnAttributes attributes;
    sigset_t none;
    sigset_t all;
    sigemptyset(&none);
    sigfillset(&all);
    ::posix_spawnattr_setsigmask(attributes.Get(), &none);
    ::posix_spawnattr_setsigdefault(attributes.Get(), &all);
    ::posix_spawnattr_setflags(attributes.Get(),
                               POSIX_SPAWN_SETSID | POSIX_SPAWN_SETSIGMASK | POSIX_SPAWN_SETSIGDEF);

    std::vector<char*> argv;
    argv.reserve(command.arguments.size() + 1);
    for (const std::string& argument : command.arguments) {
        argv.push_back(const_cast<char*>(argument.c_str()));
    }
    argv.push_back(nullptr);
    std::vector<char*> envp;
    for (const std::string& variable : ChildEnvironment()) {
        envp.push_back(const_cast<char*>(variable.c_str()));
    }
    envp.push_back(nullptr);
    return ::posix_spawn(&pid, command.arguments.front().c_str(), actions.Get(), attributes.Get(),
                         argv.data(), envp.data());
}

} // namespace

std::string DescribeEnding(const RunResult& result) {
    switch (result.ending) {
    case RunEnding::Exited:
        return "exit status " + std::to_string(result.status);
    case RunEnding::Signalled:
        return "killed by signal " + std::to_string(result.status) + " (" +
               ::strsignal(result.status) + ")";
    case RunEnding::NotStarted:
        return result.reason;
    case RunEnding::Cancelled:
        return "cancelled";
    }
    return {};
}

const std::vector<std::string>& ChildEnvironment() {
    static const std::vector<std::string> environment = {"RANDFILE=./.rnd",
                                                         "OPENSSL_CONF=./openssl.cfg"};
    return environment;
}

RunResult RunAndCapture(const Command& command, const RunOptions& options) {
    RunResult result;
    if (command.arguments.empty()) {
        result.reason = "cannot start a command without a program";
        return result;
    }
    const std::string& program = command.arguments.front();
    if (options.cancel != nullptr && options.cancel->IsCancelled()) {
        result.ending = RunEnding::Cancelled;
        return result;
    }

    int error = 0;
    Pipe output;
    if (!MakePipe(output, error)) {
        result.reason = "cannot create a pipe for " + program + ": " + ErrnoText(error);
        return result;
    }
    UniqueFd input;
    UniqueFd inputWriter;
    if (command.standardInput) {
        Pipe pipe;
        if (!MakePipe(pipe, error)) {
            result.reason = "cannot create a pipe for " + program + ": " + ErrnoText(error);
            return result;
        }
        input = std::move(pipe.read);
        inputWriter = std::move(pipe.write);
    } else {
        input.Reset(::open("/dev/null", O_RDONLY | O_CLOEXEC));
        if (!input.IsOpen() || !MoveAboveStandardStreams(input)) {
            result.reason = "cannot open /dev/null for " + program + ": " + ErrnoText(errno);
            return result;
        }
    }
    // While this side holds the read end, writing cannot raise SIGPIPE: put in what fits now.
    InputFeeder feeder(std::move(inputWriter),
                       command.standardInput ? std::string_view(*command.standardInput) : "");
    feeder.Feed();

    pid_t pid = -1;
    error = Spawn(command, input.Get(), output.write.Get(), pid);
    // From here the only writers of the output pipe are the child and what it starts.
    output.write.Reset();
    input.Reset();
    if (error != 0) {
        result.reason = "cannot start " + program + ": " + ErrnoText(error);
        return result;
    }
    ChildProcess child(pid);

    OutputCollector collector(options.onOutput);
    std::unique_ptr<char[]> buffer(new char[kReadSize]);
    std::optional<SigpipeBlocked> sigpipeBlocked;
    if (feeder.Open()) {
        sigpipeBlocked.emplace();
    }
    // Serve the child until it has closed its output and ended: one that closed its output may
    // still be reading its input.
    bool cancelled = false;
    UniqueFd process; // watched once the output is closed, to see the child end
    bool processOpened = false;
    for (;;) {
        const bool reading = output.read.IsOpen();
        if (!reading) {
            if (child.HasEnded() || (!feeder.Open() && options.cancel == nullptr)) {
                break; // nothing left to watch but the child's end: Reap() waits for it
            }
            if (!processOpened) {
                process = OpenProcessDescriptor(child.Pid());
                processOpened = true;
            }
        }
        pollfd entries[3];
        nfds_t count = 0;
        if (reading) {
            entries[count++] = {output.read.Get(), POLLIN, 0};
        } else if (process.IsOpen()) {
            entries[count++] = {process.Get(), POLLIN, 0};
        }
        const nfds_t cancelEntry = count;
        if (options.cancel != nullptr) {
            entries[count++] = {options.cancel->WaitDescriptor(), POLLIN, 0};
        }
        const nfds_t inputEntry = count;
        if (feeder.Open()) {
            entries[count++] = {feeder.Descriptor(), POLLOUT, 0};
        }
        // Without a process descriptor, look again every few milliseconds whether it ended.
        const int timeout = reading || process.IsOpen() ? -1 : 5;
        if (::poll(entries, count, timeout) < 0) {
            if (errno == EINTR) {
                continue;
            }
            break;
        }
        if (options.cancel != nullptr && CancelRequested(entries[cancelEntry])) {
            cancelled = true;
            break;
        }
        if (feeder.Open() && entries[inputEntry].revents != 0) {
            feeder.Feed();
        }
        if (reading && entries[0].revents != 0) {
            const ssize_t got = ::read(output.read.Get(), buffer.get(), kReadSize);
            if (got > 0) {
                collector.Add(std::string_view(buffer.get(), static_cast<std::size_t>(got)));
            } else if (got == 0 || (errno != EINTR && errno != EAGAIN)) {
                output.read.Reset(); // end of data; a read error ends it the same way
            }
        }
    }
    feeder.Close();
    sigpipeBlocked.reset();

    if (cancelled) {
        Terminate(child);
        result.ending = RunEnding::Cancelled;
    } else {
        SetEnding(result, child.Reap());
    }
    result.output = collector.Finish();
    return result;
}

} // namespace sealbright
