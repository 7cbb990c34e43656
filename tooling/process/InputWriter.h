#pragma once

#include "base/UniqueFd.h"

#include <csignal>
#include <string_view>

namespace sealbright {

// Writes a child's standard input from a byte string without ever blocking the caller: the
// caller's loop calls Feed() whenever the pipe takes more.
//
// What a child leaves unread is given up without a word: a child may end without reading all of
// its input (OpenSSL does when it fails early), and how it ended says what happened. The bytes
// must outlive the writer.
class InputWriter {
public:
    InputWriter() = default; // writes nothing; Open() is false

    // Takes the pipe's write end and switches it to non-blocking. Returns 0, or the errno of a
    // switch that failed (then nothing is held).
    int Start(UniqueFd fd, std::string_view data);

    bool Open() const { return fd_.IsOpen(); }
    int Descriptor() const { return fd_.Get(); }
    // Writes what the pipe takes now; closes the pipe once all is written or the child can take
    // no more (it closed its end).
    void Feed();
    // Gives up on what is left: the child reads end of data.
    void Close() { fd_.Reset(); }

private:
    UniqueFd fd_;
    std::string_view data_;
};

// Blocks SIGPIPE on the calling thread for its life, so that writing to a child that ended
// without reading gives EPIPE instead of ending the caller; a SIGPIPE raised meanwhile is taken
// off again. Must be made and destroyed on the same thread.
class SigpipeBlocked {
public:
    SigpipeBlocked();
    ~SigpipeBlocked();
    SigpipeBlocked(const SigpipeBlocked&) = delete;
    SigpipeBlocked& operator=(const SigpipeBlocked&) = delete;

private:
    bool Pending() const;
    sigset_t pipeOnly_{};
    sigset_t previous_{};
    bool wasPending_ = false;
};

} // namespace sealbright
