// The ring buffer under a queue: first in, first out across wrapping and growing, whatever the
// mix of pushes and pops, and no allocation once it has held the most it will hold.
#include <gtest/gtest.h>

#include <deque>
#include <queue>
#include <random>

#include "AllocationCounter.h"
#include "engine/RingBuffer.h"

namespace bh {
namespace {

TEST(RingBufferTest, KeepsFirstInFirstOutAcrossWrapsAndGrowthLikeADeque) {
    std::queue<int, RingBuffer<int>> ring;
    std::deque<int> model;
    std::mt19937 random(5);
    int next = 0;
    // Bursts of pushes larger than the block, started at every head position, then drains.
    for (int step = 0; step < 4000; ++step) {
        const bool push = model.empty() || (step % 500 < 250 ? random() % 3 != 0 : random() % 3 == 0);
        if (push) {
            ring.push(next);
            model.push_back(next++);
        } else {
            ASSERT_EQ(ring.front(), model.front()) << "step " << step;
            ring.pop();
            model.pop_front();
        }
        ASSERT_EQ(ring.size(), model.size());
        if (!model.empty()) {
            ASSERT_EQ(ring.back(), model.back()) << "step " << step;
        }
    }
    while (!model.empty()) {
        ASSERT_EQ(ring.front(), model.front());
        ring.pop();
        model.pop_front();
    }
    EXPECT_TRUE(ring.empty());
}

TEST(RingBufferTest, ComingAndGoingWithinItsSizeAllocatesNothing) {
    std::queue<int, RingBuffer<int>> ring;
    for (int i = 0; i < 5; ++i) ring.push(i);
    while (!ring.empty()) ring.pop();
    test::AllocationCounter::StartOnThisThread();
    for (int round = 0; round < 1000; ++round) {
        for (int i = 0; i < 5; ++i) ring.push(round + i);
        for (int i = 0; i < 3; ++i) ring.pop();
        ring.push(round);
        while (ring.size() > 2) ring.pop();
        while (!ring.empty()) ring.pop();
    }
    EXPECT_EQ(test::AllocationCounter::Stop(), 0);
}

}  // namespace
}  // namespace bh
