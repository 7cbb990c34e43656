/*
 * Signals cancellation through a pipe, so a runner waiting on the read end wakes up when Cancel is
 * called from any thread.
 */
#include "base/CancelToken.h"

#include <cerrno>
#include <fcntl.h>
#include <system_error>
#include <unistd.h>

namespace sealbright {

CancelToken::CancelToken() {
    int fds[2];
    if (::pipe2(fds, O_CLOEXEC | O_NONBLOCK) != 0) {
        throw std::system_error(errno, std::generic_category(), "cannot create a pipe");
    }
    read_.Reset(fds[0]);
    write_.Reset(fds[1]);
}

void CancelToken::Cancel() noexcept {
    // exchange lets only the first Cancel write its byte, so repeated calls cannot fill the pipe.
    if (!cancelled_.exchange(true)) {
        const char byte = 1;
        [[maybe_unused]] const ssize_t written = ::write(write_.Get(), &byte, 1);
    }
}

void CancelToken::Reset() noexcept {
    char buffer[16];
    // The read end is non-blocking, so this loop drains every byte and stops when the pipe is
    // empty instead of waiting.
    while (::read(read_.Get(), buffer, sizeof buffer) > 0) {
    }
    cancelled_.store(false);
}

} // namespace sealbright
