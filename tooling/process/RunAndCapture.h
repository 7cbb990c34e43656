#pragma once

#include "base/CancelToken.h"

#include <chrono>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace sealbright {

// One command for the runner: the program and its arguments, and what its standard input holds.
struct Command {
    // arguments[0] is the program's path; it is started directly, never through a shell and
    // never looked up on a search path, so every element reaches the program as typed.
    std::vector<std::string> arguments;
    // The bytes the child reads on its standard input; without them it reads /dev/null.
    std::optional<std::string> standardInput{};
    // Variables the child gets besides ChildEnvironment() ("NAME=value"): where a token's module
    // finds its configuration, which module the PKCS #11 engine loads.
    std::vector<std::string> environment{};
};

enum class RunEnding {
    Exited,     // the program ended by itself; `status` is its exit status
    Signalled,  // the program was killed; `status` is the signal's number
    NotStarted, // nothing ran; `reason` says why
    Cancelled,  // the caller's CancelToken stopped it
    TimedOut,   // the options' deadline came before the program ended, and the runner ended it
    // The runner could no longer watch the program, or not learn how it ended, and ended it;
    // `reason` says why, `error` is the errno of what failed.
    RunnerFailed,
};

struct RunResult {
    std::string output; // standard output and standard error, interleaved, as UTF-8
    RunEnding ending = RunEnding::NotStarted;
    int status = 0;
    std::string reason;
    int error = 0; // the errno behind `reason`; 0 when no system call failed

    bool Succeeded() const { return ending == RunEnding::Exited && status == 0; }
};

// How a command ended, in words: "exit status 1", "killed by signal 9 (Killed)",
// "cannot start ./openssl: No such file or directory", "cancelled", "no end within its time
// limit". Safe on any thread.
std::string DescribeEnding(const RunResult& result);

struct RunOptions {
    // Stops the command when cancelled, from any thread.
    const CancelToken* cancel = nullptr;
    // Receives each piece of decoded output as it arrives, on the calling thread.
    std::function<void(std::string_view)> onOutput{};
    // The child's whole environment instead of ChildEnvironment(): for a system tool that is a
    // script and needs a search path (update-ca-certificates).
    std::optional<std::vector<std::string>> environment{};
    // Whether the result keeps the whole output: not for a server that runs for days and prints a
    // little for every request, whose output only onOutput sees (RunResult::output stays empty).
    bool keepOutput = true;
    // The time by which the command must have ended, on the steady clock; none means no limit.
    // The runner itself keeps it, with no thread of its own: when the time comes, it ends the
    // child's process group as a cancel does and returns TimedOut. A time already past starts
    // nothing. Commands that share one limit (the clients of one handshake) share one time.
    std::optional<std::chrono::steady_clock::time_point> deadline{};
};

// The deadline `limit` from now, for RunOptions::deadline.
std::chrono::steady_clock::time_point DeadlineIn(std::chrono::milliseconds limit);

// The exact environment every child gets; nothing of the caller's own is passed on.
const std::vector<std::string>& ChildEnvironment();

// Runs one command and returns everything it wrote to standard output and standard error, and
// how it ended. The child
//  - runs in the caller's working folder, with exactly ChildEnvironment() and the command's own
//    variables as its environment (or the options' own);
//  - has one pipe as both standard output and standard error, so the two arrive in the order
//    written, decoded as one UTF-8 stream;
//  - reads `standardInput` from a pipe, or /dev/null: never a terminal. It starts in a session
//    of its own, so it has no terminal to prompt on either;
//  - inherits no descriptor of the caller's beyond its three standard streams, and no ignored
//    or blocked signal.
// The call returns once every writer of the pipe has closed it and the child has ended; a child
// that closes its output early is still waited for, and still fed its standard input. On cancel,
// the child's process group is sent SIGTERM, then SIGKILL after half a second; the call returns
// once the child is reaped. No child outlives the call, whatever way it returns: once the child has
// ended, whatever it left running in its process group is killed. Nor does it outlive the caller:
// should the caller die, the child gets SIGKILL. Linux sends that signal when the thread that
// started the child ends, which is the calling thread here: it starts, serves and reaps the child
// within this call. A cancel and a deadline end it the same way; whichever comes first is the
// ending reported. Should the runner lose its watch over the child (a poll that fails for good)
// or the means to learn its end, it ends the child and returns RunnerFailed: it never goes on
// waiting for a child that nobody reads or cancels, and never calls an unknown end a success.
RunResult RunAndCapture(const Command& command, const RunOptions& options = {});

// RunAndCapture with nothing but a cancel token (none when null), and a deadline when given.
RunResult
RunCancellable(const Command& command, const CancelToken* cancel,
               std::optional<std::chrono::steady_clock::time_point> deadline = std::nullopt);

} // namespace sealbright
