#pragma once

#include <sys/types.h>

namespace sealbright::test {

// Another process in the middle of an operation in the working folder: a child that holds the
// folder's lock for writing from the constructor until Release (or the destructor), which waits
// for it to end. Held() says whether the child got the lock.
class FolderHeldElsewhere {
public:
    FolderHeldElsewhere();
    ~FolderHeldElsewhere();
    FolderHeldElsewhere(const FolderHeldElsewhere&) = delete;
    FolderHeldElsewhere& operator=(const FolderHeldElsewhere&) = delete;

    bool Held() const { return held_; }
    // Lets the child go and waits for it; the folder is free again.
    void Release();

private:
    pid_t child_ = -1;
    int release_ = -1; // the end the child waits on: closed to let it go
    bool held_ = false;
};

} // namespace sealbright::test
