#pragma once

#include "base/UniqueFd.h"

#include <string>
#include <sys/types.h>
#include <vector>

namespace sealbright {

// How a child ended, as the kernel reports it.
struct ChildEnding {
    enum class Kind {
        Exited,    // `code` is its exit status
        Signalled, // `code` is the number of the signal that killed it
        Unknown,   // the end could not be learnt; `error` is the errno of the failed wait
    };
    Kind kind = Kind::Unknown;
    int code = 0;
    int error = 0;
};

// One child process, owned from its start until it is reaped: on every path it is reaped, and one
// still running when this goes is killed first, with its process group.
//
// Start() runs the program in a state that owes nothing to the caller's:
//  - a session and process group of its own, so it has no controlling terminal and the whole
//    group can be signalled;
//  - `input` as its standard input and `output` as its standard output and standard error, and no
//    other descriptor: every other one is closed before the program runs;
//  - every signal's disposition the default and no signal blocked;
//  - exactly `environment` as its environment; `arguments[0]` is a path, never looked up on a
//    search path and never handed to a shell;
//  - SIGKILL as its parent-death signal, so that it dies with the caller however the caller
//    dies. Linux sends that signal when the *thread* that started the child ends, not the process:
//    the thread that calls Start() must outlive the child, that is, reap it before it ends
//    (RunAndCapture starts, serves and reaps its child on the calling thread). A caller that is
//    already gone when the child sets the signal up is seen at once: the child then runs nothing.
//
// The child is made with clone(CLONE_VM | CLONE_VFORK), as posix_spawn does: nothing of the
// caller's memory is copied, and the calling thread waits until the program runs or its start has
// failed. Between the clone and the program only async-signal-safe system calls run, each checked;
// whatever fails there, the exec included, comes back through a close-on-exec pipe as its errno.
// It needs Linux 5.9 (close_range, and a process descriptor from clone).
class ChildProcess {
public:
    ChildProcess() = default;
    ~ChildProcess();
    ChildProcess(const ChildProcess&) = delete;
    ChildProcess& operator=(const ChildProcess&) = delete;

    // Starts the program. `input` and `output` must be numbered above the standard streams.
    // Returns 0, or the errno of what failed, in the caller or in the child before the program
    // ran; after a failure there is no child.
    int Start(const std::vector<std::string>& arguments,
              const std::vector<std::string>& environment, int input, int output);

    pid_t Pid() const { return pid_; }
    // The child's process descriptor: readable once the child has ended.
    int Descriptor() const { return process_.Get(); }
    // Sends `signal` to the child's process group (the child leads it).
    void Signal(int signal) const;
    // Waits for the child to end, kills whatever it left running in its process group, then reaps
    // it. Until it is reaped its id stays taken, so the group signalled can only be its own.
    ChildEnding Reap();
    // Ends the child: SIGTERM to its group, up to half a second for the child to end (waiting on
    // its process descriptor), then SIGKILL to what is left of the group, and reaps it.
    void Terminate();

private:
    pid_t pid_ = -1;
    UniqueFd process_;
};

} // namespace sealbright
