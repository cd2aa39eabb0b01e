// Counting of heap allocations, for the tests that assert a stretch of frames allocates nothing.
// The test binary's one replacement of the global operator new (tests/core/SteadyFrameTest.cpp)
// adds to `allocations` while `counting` is set; a test switches counting on around the frames it
// measures and off before it asserts. StartOnThisThread counts only the allocations of the calling
// thread, so work that other threads do meanwhile (a writer, a client's worker) stays apart.
#pragma once

#include <atomic>

namespace bh::test {

struct AllocationCounter {
    static inline std::atomic<bool> counting{false};
    static inline std::atomic<bool> thisThreadOnly{false};
    static inline thread_local bool countedThread = false;
    static inline std::atomic<long> allocations{0};

    static void Start() {
        allocations = 0;
        thisThreadOnly = false;
        counting = true;
    }
    static void StartOnThisThread() {
        allocations = 0;
        countedThread = true;
        thisThreadOnly = true;
        counting = true;
    }
    // Stops counting; the allocations made since Start.
    static long Stop() {
        counting = false;
        countedThread = false;
        return allocations.load();
    }
    // Pauses and resumes without losing the count (Stop, then Resume, keeps adding).
    static void Resume() {
        countedThread = true;
        counting = true;
    }
    // Called by the replaced operator new for every allocation.
    static void Note() {
        if (!counting.load(std::memory_order_relaxed)) return;
        if (thisThreadOnly.load(std::memory_order_relaxed) && !countedThread) return;
        allocations.fetch_add(1, std::memory_order_relaxed);
    }
};

}  // namespace bh::test
