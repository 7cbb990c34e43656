#pragma once

#include <chrono>
#include <functional>

namespace sealbright::test {

// Waits until `condition` holds, checking it every 10 ms, and gives up at `deadline`; true when
// it held. The condition is checked once more at the deadline, so a slow check never makes a
// wait fail that the last look would have passed. It handles no Qt events: a window test waits
// with QTRY_VERIFY instead. Safe on any thread.
bool WaitUntil(const std::function<bool()>& condition,
               std::chrono::steady_clock::time_point deadline);
// The same, giving up once `timeout` has passed from now.
bool WaitUntil(const std::function<bool()>& condition, std::chrono::steady_clock::duration timeout);

} // namespace sealbright::test
