#pragma once

#include "base/UniqueFd.h"

#include <atomic>

namespace sealbright {

// A request to stop a running command, made from any thread. The runner watches
// WaitDescriptor(), which becomes readable once Cancel() has been called.
class CancelToken {
public:
    CancelToken(); // throws std::system_error when no pipe can be made
    CancelToken(const CancelToken&) = delete;
    CancelToken& operator=(const CancelToken&) = delete;

    void Cancel() noexcept;
    bool IsCancelled() const noexcept { return cancelled_.load(); }
    // Clears an earlier Cancel(), so that the token can serve the next operation.
    void Reset() noexcept;
    int WaitDescriptor() const noexcept { return read_.Get(); }

private:
    std::atomic<bool> cancelled_{false};
    UniqueFd read_;
    UniqueFd write_;
};

} // namespace sealbright
