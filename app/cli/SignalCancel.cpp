/*
 * Turns SIGINT, SIGTERM and SIGHUP into a cancel of the token. The constructor blocks these
 * signals, opens a signalfd and a stop pipe, then starts a watcher thread that polls both. The
 * destructor writes to the pipe and joins the thread.
 */
#include "cli/SignalCancel.h"

#include <cerrno>
#include <csignal>
#include <fcntl.h>
#include <poll.h>
#include <sys/signalfd.h>
#include <system_error>
#include <unistd.h>

namespace sealbright::cli {
namespace {

sigset_t Watched() {
    sigset_t set;
    sigemptyset(&set);
    sigaddset(&set, SIGINT);
    sigaddset(&set, SIGTERM);
    sigaddset(&set, SIGHUP);
    return set;
}

[[noreturn]] void Fail(int error, const char* what) {
    throw std::system_error(error, std::generic_category(), what);
}

} // namespace

SignalCancel::SignalCancel(CancelToken& token) : token_(token) {
    const sigset_t watched = Watched();
    // Blocking must come before signalfd; otherwise the default action would end the process
    // before the descriptor could be read.
    if (const int error = ::pthread_sigmask(SIG_BLOCK, &watched, nullptr); error != 0) {
        Fail(error, "cannot block the signals that cancel");
    }
    signals_.Reset(::signalfd(-1, &watched, SFD_CLOEXEC));
    if (signals_.Get() < 0) {
        Fail(errno, "cannot watch the signals that cancel");
    }
    int fds[2];
    if (::pipe2(fds, O_CLOEXEC) != 0) {
        Fail(errno, "cannot create a pipe");
    }
    stopRead_.Reset(fds[0]);
    stopWrite_.Reset(fds[1]);
    // The thread starts last, so all three descriptors are open before Watch uses them.
    watcher_ = std::thread([this] { Watch(); });
}

SignalCancel::~SignalCancel() {
    const char byte = 1;
    // The one-byte write is retried when a signal interrupts it; only the byte's arrival matters,
    // not its value.
    while (::write(stopWrite_.Get(), &byte, 1) < 0 && errno == EINTR) {
    }
    watcher_.join();
}

void SignalCancel::Watch() {
    for (;;) {
        pollfd watched[2] = {{signals_.Get(), POLLIN, 0}, {stopRead_.Get(), POLLIN, 0}};
        if (::poll(watched, 2, -1) < 0) {
            if (errno == EINTR) {
                continue;
            }
            return; // only a fault of the descriptors themselves gets here
        }
        // The stop pipe is checked first, so shutdown wins even when a signal is pending at the
        // same time.
        if (watched[1].revents != 0) {
            return;
        }
        signalfd_siginfo info{};
        if (::read(signals_.Get(), &info, sizeof info) == static_cast<ssize_t>(sizeof info)) {
            int none = 0;
            // Only a value that is still zero is replaced, so Received keeps the first signal,
            // while each later signal cancels again.
            received_.compare_exchange_strong(none, static_cast<int>(info.ssi_signo));
            token_.Cancel();
        }
    }
}

} // namespace sealbright::cli
