#include "process/ChildProcess.h"

#include "process/Pipe.h"

#include <cerrno>
#include <chrono>
#include <csignal>
#include <memory>
#include <poll.h>
#include <sched.h>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <unistd.h>

namespace sealbright {
namespace {

constexpr std::size_t kChildStackSize = 64 * 1024;
constexpr auto kTerminateGrace = std::chrono::milliseconds(500);

// Everything the child needs, made ready by the caller: the child allocates nothing.
struct ChildSetup {
    const char* path;
    char* const* argv;
    char* const* envp;
    int input;
    int output;
    int errorReport; // write end of a close-on-exec pipe, above the standard streams
    pid_t parent;
};

[[noreturn]] void ReportAndExit(int errorReport, int error) {
    while (::write(errorReport, &error, sizeof error) < 0 && errno == EINTR) {
    }
    ::_exit(127);
}

// Closes every descriptor from `first` on except `kept`.
int CloseAllBut(unsigned first, unsigned kept) {
    if (kept > first && ::close_range(first, kept - 1, 0) != 0) {
        return -1;
    }
    return ::close_range(kept + 1, ~0U, 0);
}

// Runs in the child, on its own stack but in the caller's memory, while the calling thread waits:
// only async-signal-safe system calls, each checked.
int ChildMain(void* argument) {
    const ChildSetup& setup = *static_cast<const ChildSetup*>(argument);
    // Every disposition back to the default first: the caller blocked every signal before the
    // clone, so none of its handlers can run here, in its memory, meanwhile.
    struct sigaction byDefault {};
    byDefault.sa_handler = SIG_DFL;
    sigemptyset(&byDefault.sa_mask);
    for (int number = 1; number < NSIG; ++number) {
        // EINVAL: a signal whose disposition cannot be set (SIGKILL, SIGSTOP, the C library's).
        if (::sigaction(number, &byDefault, nullptr) != 0 && errno != EINVAL) {
            ReportAndExit(setup.errorReport, errno);
        }
    }
    if (::setsid() < 0 || ::prctl(PR_SET_PDEATHSIG, SIGKILL) != 0) {
        ReportAndExit(setup.errorReport, errno);
    }
    if (::getppid() != setup.parent) {
        ::_exit(127); // the caller died before the signal was set: nobody is left to serve
    }
    if (::dup2(setup.input, STDIN_FILENO) < 0 || ::dup2(setup.output, STDOUT_FILENO) < 0 ||
        ::dup2(setup.output, STDERR_FILENO) < 0 ||
        CloseAllBut(STDERR_FILENO + 1, static_cast<unsigned>(setup.errorReport)) != 0) {
        ReportAndExit(setup.errorReport, errno);
    }
    sigset_t none;
    sigemptyset(&none);
    if (::sigprocmask(SIG_SETMASK, &none, nullptr) != 0) {
        ReportAndExit(setup.errorReport, errno);
    }
    ::execve(setup.path, setup.argv, setup.envp);
    ReportAndExit(setup.errorReport, errno);
}

std::vector<char*> NullTerminated(const std::vector<std::string>& texts) {
    std::vector<char*> pointers;
    pointers.reserve(texts.size() + 1);
    for (const std::string& text : texts) {
        pointers.push_back(const_cast<char*>(text.c_str()));
    }
    pointers.push_back(nullptr);
    return pointers;
}

// Blocks every signal on the calling thread for its life.
class AllSignalsBlocked {
public:
    AllSignalsBlocked() {
        sigset_t all;
        sigfillset(&all);
        error_ = ::pthread_sigmask(SIG_SETMASK, &all, &previous_);
    }
    ~AllSignalsBlocked() {
        if (error_ == 0) {
            ::pthread_sigmask(SIG_SETMASK, &previous_, nullptr);
        }
    }
    AllSignalsBlocked(const AllSignalsBlocked&) = delete;
    AllSignalsBlocked& operator=(const AllSignalsBlocked&) = delete;
    int Error() const { return error_; }

private:
    sigset_t previous_{};
    int error_ = 0;
};

} // namespace

ChildProcess::~ChildProcess() {
    if (pid_ > 0) {
        Signal(SIGKILL);
        Reap();
    }
}

int ChildProcess::Start(const std::vector<std::string>& arguments,
                        const std::vector<std::string>& environment, int input, int output) {
    std::vector<char*> argv = NullTerminated(arguments);
    std::vector<char*> envp = NullTerminated(environment);
    Pipe errorReport;
    if (const int error = MakePipe(errorReport); error != 0) {
        return error;
    }
    const ChildSetup setup{arguments.front().c_str(), argv.data(), envp.data(), input, output,
                           errorReport.write.Get(),   ::getpid()};
    const std::unique_ptr<char[]> stack(new char[kChildStackSize]);
    int process = -1;
    pid_t pid = -1;
    {
        const AllSignalsBlocked blocked;
        if (blocked.Error() != 0) {
            return blocked.Error();
        }
        pid = ::clone(ChildMain, stack.get() + kChildStackSize,
                      CLONE_VM | CLONE_VFORK | CLONE_PIDFD | SIGCHLD,
                      const_cast<ChildSetup*>(&setup), &process);
        if (pid < 0) {
            return errno;
        }
    }
    pid_ = pid;
    process_.Reset(process);
    // The program runs, or the child has exited: either way the child holds the write end no
    // longer, so this read cannot block.
    errorReport.write.Reset();
    int childError = 0;
    ssize_t got = 0;
    while ((got = ::read(errorReport.read.Get(), &childError, sizeof childError)) < 0 &&
           errno == EINTR) {
    }
    if (got == 0 && process_.IsOpen()) {
        return 0; // end of data without a word: the exec closed the pipe
    }
    // The child's own errno, or why it cannot be served (ENOSYS: a kernel without process
    // descriptors, whose end could not be watched): no child is left either way.
    const int error = got == sizeof childError ? childError
                      : got < 0                ? errno
                      : got == 0               ? ENOSYS
                                               : EIO;
    Signal(SIGKILL);
    Reap();
    return error;
}

void ChildProcess::Signal(int signal) const {
    ::kill(-pid_, signal);
}

ChildEnding ChildProcess::Reap() {
    ChildEnding ending;
    siginfo_t info{};
    int waited = 0;
    while ((waited = ::waitid(P_PID, static_cast<id_t>(pid_), &info, WEXITED | WNOWAIT)) < 0 &&
           errno == EINTR) {
    }
    if (waited == 0) {
        Signal(SIGKILL);
        while ((waited = ::waitid(P_PID, static_cast<id_t>(pid_), &info, WEXITED)) < 0 &&
               errno == EINTR) {
        }
    }
    if (waited != 0) {
        ending.error = errno; // reaped by someone else: SIGCHLD ignored, or a wait of the caller's
    } else if (info.si_code == CLD_EXITED) {
        ending.kind = ChildEnding::Kind::Exited;
        ending.code = info.si_status;
    } else {
        ending.kind = ChildEnding::Kind::Signalled;
        ending.code = info.si_status;
    }
    pid_ = -1;
    process_.Reset();
    return ending;
}

void ChildProcess::Terminate() {
    Signal(SIGTERM);
    const auto deadline = std::chrono::steady_clock::now() + kTerminateGrace;
    for (;;) {
        const auto left = std::chrono::ceil<std::chrono::milliseconds>(
            deadline - std::chrono::steady_clock::now());
        pollfd entry{process_.Get(), POLLIN, 0};
        if (left.count() <= 0 || ::poll(&entry, 1, static_cast<int>(left.count())) >= 0 ||
            errno != EINTR) {
            break; // ended, grace time over, or no way to wait: what is left gets SIGKILL
        }
    }
    Signal(SIGKILL);
    Reap();
}

} // namespace sealbright
