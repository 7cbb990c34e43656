/*
 * Feeds a byte string into a non-blocking pipe in steps driven by the caller's poll loop. It also
 * blocks SIGPIPE on one thread while such writes happen. Start must come before Feed, and Feed
 * shrinks the held view as bytes go out.
 */
#include "process/InputWriter.h"

#include <cerrno>
#include <fcntl.h>
#include <pthread.h>
#include <unistd.h>

namespace sealbright {

int InputWriter::Start(UniqueFd fd, std::string_view data) {
    const int flags = ::fcntl(fd.Get(), F_GETFL);
    // The existing status flags are kept and only O_NONBLOCK is added, so a full pipe gives EAGAIN
    // instead of blocking Feed.
    if (flags < 0 || ::fcntl(fd.Get(), F_SETFL, flags | O_NONBLOCK) != 0) {
        return errno;
    }
    fd_ = std::move(fd);
    data_ = data;
    return 0;
}

void InputWriter::Feed() {
    while (fd_.IsOpen() && !data_.empty()) {
        const ssize_t written = ::write(fd_.Get(), data_.data(), data_.size());
        if (written > 0) {
            data_.remove_prefix(static_cast<std::size_t>(written));
        } else if (written < 0 && errno == EINTR) {
            continue;
        } else if (written < 0 && errno == EAGAIN) {
            return; // full for now
        } else {
            break; // EPIPE: the child closed its end
        }
    }
    // Reached once everything is written, or on a zero or failed write other than EINTR or EAGAIN;
    // EAGAIN returns above with the pipe still held.
    fd_.Reset();
}

SigpipeBlocked::SigpipeBlocked() {
    sigemptyset(&pipeOnly_);
    sigaddset(&pipeOnly_, SIGPIPE);
    ::pthread_sigmask(SIG_BLOCK, &pipeOnly_, &previous_);
    wasPending_ = Pending();
}

SigpipeBlocked::~SigpipeBlocked() {
    // Only a SIGPIPE raised while blocked is taken off; the zero timeout lets sigtimedwait take it
    // without waiting.
    if (!wasPending_ && Pending()) {
        const timespec now{0, 0};
        ::sigtimedwait(&pipeOnly_, nullptr, &now);
    }
    ::pthread_sigmask(SIG_SETMASK, &previous_, nullptr);
}

bool SigpipeBlocked::Pending() const {
    sigset_t pending;
    sigemptyset(&pending);
    ::sigpending(&pending);
    return sigismember(&pending, SIGPIPE) == 1;
}

} // namespace sealbright
