#pragma once

#include "base/UniqueFd.h"

namespace sealbright {

// Both ends of one pipe, each closed when it goes.
struct Pipe {
    UniqueFd read;
    UniqueFd write;
};

// Makes a close-on-exec pipe whose two ends are numbered above the standard streams, so that
// setting up a child's descriptors 0, 1 and 2 can never overwrite one of them (a caller may have
// closed its own standard streams). Returns 0, or the errno of what failed.
int MakePipe(Pipe& pipe);

// Moves `fd` above the standard streams, keeping it close-on-exec. Returns 0, or the errno of
// what failed (then `fd` is left as it was).
int MoveAboveStandardStreams(UniqueFd& fd);

} // namespace sealbright
