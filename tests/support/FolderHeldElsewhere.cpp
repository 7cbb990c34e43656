#include "FolderHeldElsewhere.h"

#include "storage/FolderLock.h"

#include <fcntl.h>
#include <optional>
#include <sys/wait.h>
#include <unistd.h>

namespace sealbright::test {

FolderHeldElsewhere::FolderHeldElsewhere() {
    int ready[2];
    int release[2];
    if (::pipe2(ready, O_CLOEXEC) != 0) {
        return;
    }
    if (::pipe2(release, O_CLOEXEC) != 0) {
        ::close(ready[0]);
        ::close(ready[1]);
        return;
    }
    child_ = ::fork();
    if (child_ == 0) {
        // Its own copy of the parent's end would keep the read below from ever ending.
        ::close(release[1]);
        const std::optional<FolderLock> lock = FolderLock::TryAcquire(FolderUse::Writing);
        char byte = lock ? 'y' : 'n';
        (void)!::write(ready[1], &byte, 1);
        (void)!::read(release[0], &byte, 1);
        ::_exit(0);
    }
    ::close(ready[1]);
    ::close(release[0]);
    release_ = release[1];
    char byte = 0;
    held_ = child_ > 0 && ::read(ready[0], &byte, 1) == 1 && byte == 'y';
    ::close(ready[0]);
}

FolderHeldElsewhere::~FolderHeldElsewhere() {
    Release();
}

void FolderHeldElsewhere::Release() {
    if (release_ >= 0) {
        ::close(release_);
        release_ = -1;
    }
    if (child_ > 0) {
        ::waitpid(child_, nullptr, 0);
        child_ = -1;
    }
    held_ = false;
}

} // namespace sealbright::test
