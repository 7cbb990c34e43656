/*
 * Creates close-on-exec pipes and renumbers any descriptor at 0, 1 or 2 to the lowest free number
 * above 2.
 */
#include "process/Pipe.h"

#include <cerrno>
#include <fcntl.h>
#include <unistd.h>

namespace sealbright {

int MoveAboveStandardStreams(UniqueFd& fd) {
    if (fd.Get() > STDERR_FILENO) {
        return 0;
    }
    // F_DUPFD_CLOEXEC picks the lowest free number from 3 upward; the copy then replaces the low
    // descriptor in fd.
    const int moved = ::fcntl(fd.Get(), F_DUPFD_CLOEXEC, STDERR_FILENO + 1);
    if (moved < 0) {
        return errno;
    }
    fd.Reset(moved);
    return 0;
}

int MakePipe(Pipe& pipe) {
    int fds[2];
    if (::pipe2(fds, O_CLOEXEC) != 0) {
        return errno;
    }
    pipe.read.Reset(fds[0]);
    pipe.write.Reset(fds[1]);
    if (const int error = MoveAboveStandardStreams(pipe.read); error != 0) {
        return error;
    }
    return MoveAboveStandardStreams(pipe.write);
}

} // namespace sealbright
