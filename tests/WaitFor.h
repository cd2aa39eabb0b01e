// Waiting in a test for a condition, never for a fixed time: a loaded machine only makes the wait
// longer, never the test wrong. A negative ("X does not happen") is checked once a later event has
// been seen that X would have come before, not after a pause.
#pragma once

#include <chrono>
#include <thread>

namespace bh::test {

// Polls `condition` until it holds or `within` has passed; its last value.
template <typename Condition>
bool WaitFor(Condition&& condition, std::chrono::steady_clock::duration within,
             std::chrono::milliseconds poll = std::chrono::milliseconds(10)) {
    const auto until = std::chrono::steady_clock::now() + within;
    while (!condition()) {
        if (std::chrono::steady_clock::now() >= until) return condition();
        std::this_thread::sleep_for(poll);
    }
    return true;
}

}  // namespace bh::test
