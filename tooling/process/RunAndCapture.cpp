// The loop that ties a child to its input and its output: the child itself is ChildProcess, its
// standard input InputWriter, its output OutputCollector.

#include "process/RunAndCapture.h"

#include "process/ChildProcess.h"
#include "process/InputWriter.h"
#include "process/OutputCollector.h"
#include "process/Pipe.h"

#include <cerrno>
#include <chrono>
#include <csignal>
#include <cstring>
#include <fcntl.h>
#include <memory>
#include <poll.h>
#include <unistd.h>

namespace sealbright {
namespace {

constexpr std::size_t kReadSize = 64 * 1024;

std::string ErrnoText(int error) {
    char buffer[256];
    return ::strerror_r(error, buffer, sizeof buffer); // the GNU form: thread-safe
}

// The signal's description as the C library gives it ("Killed"), from its read-only tables.
std::string SignalText(int signal) {
    if (const char* description = ::sigdescr_np(signal)) {
        return description;
    }
    if (signal >= SIGRTMIN && signal <= SIGRTMAX) {
        return "Real-time signal " + std::to_string(signal - SIGRTMIN);
    }
    return "Unknown signal";
}

RunResult Failure(RunEnding ending, const std::string& what, int error) {
    RunResult result;
    result.ending = ending;
    result.reason = what + ": " + ErrnoText(error);
    result.error = error;
    return result;
}

bool CancelRequested(const pollfd& entry) {
    return (entry.revents & (POLLIN | POLLERR)) != 0;
}

using Clock = std::chrono::steady_clock;

// What poll may wait for before the deadline: -1 for none, 0 once it has come. Rounded up, so
// that a wake-up before the deadline is never taken for it.
int PollTimeout(const std::optional<Clock::time_point>& deadline) {
    if (!deadline) {
        return -1;
    }
    const auto left = *deadline - Clock::now();
    if (left <= Clock::duration::zero()) {
        return 0;
    }
    const auto milliseconds = std::chrono::ceil<std::chrono::milliseconds>(left).count();
    return milliseconds > 86'400'000 ? 86'400'000 : static_cast<int>(milliseconds);
}

bool Passed(const std::optional<Clock::time_point>& deadline) {
    return deadline && Clock::now() >= *deadline;
}

} // namespace

std::string DescribeEnding(const RunResult& result) {
    switch (result.ending) {
    case RunEnding::Exited:
        return "exit status " + std::to_string(result.status);
    case RunEnding::Signalled:
        return "killed by signal " + std::to_string(result.status) + " (" +
               SignalText(result.status) + ")";
    case RunEnding::NotStarted:
    case RunEnding::RunnerFailed:
        return result.reason;
    case RunEnding::Cancelled:
        return "cancelled";
    case RunEnding::TimedOut:
        return "no end within its time limit";
    }
    return {};
}

Clock::time_point DeadlineIn(std::chrono::milliseconds limit) {
    return Clock::now() + limit;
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
    if (Passed(options.deadline)) {
        result.ending = RunEnding::TimedOut;
        return result;
    }

    Pipe output;
    if (const int error = MakePipe(output); error != 0) {
        return Failure(RunEnding::NotStarted, "cannot create a pipe for " + program, error);
    }
    UniqueFd input;
    InputWriter writer;
    if (command.standardInput) {
        Pipe pipe;
        if (const int error = MakePipe(pipe); error != 0) {
            return Failure(RunEnding::NotStarted, "cannot create a pipe for " + program, error);
        }
        input = std::move(pipe.read);
        if (const int error = writer.Start(std::move(pipe.write), *command.standardInput);
            error != 0) {
            return Failure(RunEnding::NotStarted, "cannot set up the input of " + program, error);
        }
    } else {
        input.Reset(::open("/dev/null", O_RDONLY | O_CLOEXEC));
        const int error = input.IsOpen() ? MoveAboveStandardStreams(input) : errno;
        if (error != 0) {
            return Failure(RunEnding::NotStarted, "cannot open /dev/null for " + program, error);
        }
    }
    // While this side holds the read end, writing cannot raise SIGPIPE: put in what fits now.
    writer.Feed();

    std::vector<std::string> environment =
        options.environment ? *options.environment : ChildEnvironment();
    environment.insert(environment.end(), command.environment.begin(), command.environment.end());
    ChildProcess child;
    const int error = child.Start(command.arguments, environment, input.Get(), output.write.Get());
    // From here the only writers of the output pipe are the child and what it starts.
    output.write.Reset();
    input.Reset();
    if (error != 0) {
        return Failure(RunEnding::NotStarted, "cannot start " + program, error);
    }

    OutputCollector collector(options.onOutput, options.keepOutput);
    std::unique_ptr<char[]> buffer(new char[kReadSize]);
    std::optional<SigpipeBlocked> sigpipeBlocked;
    if (writer.Open()) {
        sigpipeBlocked.emplace();
    }
    // Serve the child until it has closed its output and ended: one that closed its output may
    // still be reading its input. Once the output is closed, its process descriptor shows its end.
    bool cancelled = false;
    bool timedOut = false;
    int watchError = 0;
    for (;;) {
        const bool reading = output.read.IsOpen();
        if (!reading && !writer.Open() && options.cancel == nullptr && !options.deadline) {
            break; // nothing left to watch but the child's end: Reap() waits for it
        }
        pollfd entries[3];
        nfds_t count = 0;
        entries[count++] = {reading ? output.read.Get() : child.Descriptor(), POLLIN, 0};
        const nfds_t cancelEntry = count;
        if (options.cancel != nullptr) {
            entries[count++] = {options.cancel->WaitDescriptor(), POLLIN, 0};
        }
        const nfds_t inputEntry = count;
        if (writer.Open()) {
            entries[count++] = {writer.Descriptor(), POLLOUT, 0};
        }
        const int ready = ::poll(entries, count, PollTimeout(options.deadline));
        if (ready < 0) {
            if (errno == EINTR) {
                continue;
            }
            watchError = errno;
            break;
        }
        if (options.cancel != nullptr && CancelRequested(entries[cancelEntry])) {
            cancelled = true;
            break;
        }
        if (ready == 0 && Passed(options.deadline)) {
            timedOut = true;
            break;
        }
        if (writer.Open() && entries[inputEntry].revents != 0) {
            writer.Feed();
        }
        if (entries[0].revents == 0) {
            continue;
        }
        if (!reading) {
            break; // the child has ended
        }
        const ssize_t got = ::read(output.read.Get(), buffer.get(), kReadSize);
        if (got > 0) {
            collector.Add(std::string_view(buffer.get(), static_cast<std::size_t>(got)));
        } else if (got == 0 || (errno != EINTR && errno != EAGAIN)) {
            output.read.Reset(); // end of data; a read error ends it the same way
        }
    }
    writer.Close();
    sigpipeBlocked.reset();

    if (watchError != 0) {
        // Nobody would read its output or see a cancel: end it rather than wait for it.
        child.Signal(SIGKILL);
        child.Reap();
        result = Failure(RunEnding::RunnerFailed, "cannot watch " + program, watchError);
    } else if (cancelled || timedOut) {
        child.Terminate();
        result.ending = cancelled ? RunEnding::Cancelled : RunEnding::TimedOut;
    } else if (const ChildEnding ending = child.Reap(); ending.kind == ChildEnding::Kind::Exited) {
        result.ending = RunEnding::Exited;
        result.status = ending.code;
    } else if (ending.kind == ChildEnding::Kind::Signalled) {
        result.ending = RunEnding::Signalled;
        result.status = ending.code;
    } else {
        result = Failure(RunEnding::RunnerFailed, "cannot learn how " + program + " ended",
                         ending.error);
    }
    result.output = collector.Finish();
    return result;
}

RunResult RunCancellable(const Command& command, const CancelToken* cancel,
                         std::optional<Clock::time_point> deadline) {
    RunOptions options;
    options.cancel = cancel;
    options.deadline = deadline;
    return RunAndCapture(command, options);
}

} // namespace sealbright
