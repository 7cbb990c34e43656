#pragma once

#include "base/CancelToken.h"
#include "base/UniqueFd.h"

#include <atomic>
#include <thread>

namespace sealbright::cli {

// SIGINT, SIGTERM and SIGHUP as the window's Cancel button: the first of them cancels `token`,
// and the running command stops as it does on Cancel.
//
// The constructor blocks the signals in the calling thread before it starts its own, so every
// thread started later (the runner's) inherits the mask and only the watcher takes them, from a
// signalfd; the runner gives each child a mask of its own. Construct it before any other thread
// starts. The signals stay blocked after the watcher has gone, so that a late one cannot kill the
// process on its way out: the caller reports it through Received().
class SignalCancel {
public:
    explicit SignalCancel(CancelToken& token); // throws std::system_error
    ~SignalCancel();
    SignalCancel(const SignalCancel&) = delete;
    SignalCancel& operator=(const SignalCancel&) = delete;

    // The first signal taken, or 0.
    int Received() const { return received_.load(); }

private:
    void Watch();

    CancelToken& token_;
    UniqueFd signals_;
    UniqueFd stopRead_;
    UniqueFd stopWrite_;
    std::atomic<int> received_{0};
    std::thread watcher_;
};

// The exit status of a process stopped by `signal`, as shells give it: 128 + its number.
constexpr int ExitStatusForSignal(int signal) {
    return 128 + signal;
}

} // namespace sealbright::cli
