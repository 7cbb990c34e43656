/*
 * Polls a condition every 10 ms until a steady-clock deadline; the timeout form turns its duration
 * into a deadline and calls the first form.
 */
#include "WaitUntil.h"

#include <thread>

namespace sealbright::test {

bool WaitUntil(const std::function<bool()>& condition,
               std::chrono::steady_clock::time_point deadline) {
    // The steady clock keeps a change of the wall clock from shortening or stretching the wait.
    while (std::chrono::steady_clock::now() < deadline) {
        if (condition()) {
            return true;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    return condition();
}

bool WaitUntil(const std::function<bool()>& condition,
               std::chrono::steady_clock::duration timeout) {
    return WaitUntil(condition, std::chrono::steady_clock::now() + timeout);
}

} // namespace sealbright::test
