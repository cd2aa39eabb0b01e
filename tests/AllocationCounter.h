// Counting of heap allocations, for the tests that assert a stretch of frames allocates nothing.
// The test binary's one replacement of the global operator new (tests/core/SteadyFrameTest.cpp)
// adds to `allocations` while `counting` is set; a test switches counting on around the frames it
// measures and off before it asserts.
#pragma once

#include <atomic>

namespace bh::test {

struct AllocationCounter {
    static inline std::atomic<bool> counting{false};
    static inline std::atomic<long> allocations{0};

    static void Start() {
        allocations = 0;
        counting = true;
    }
    // Stops counting; the allocations made since Start.
    static long Stop() {
        counting = false;
        return allocations.load();
    }
};

}  // namespace bh::test
