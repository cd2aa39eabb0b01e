// A steady frame of the running game allocates nothing: heap allocations are counted by a
// replacement of the global operator new while a stretch of frames runs. This is the test binary's
// one replacement; other tests count through AllocationCounter.h.
#include <gtest/gtest.h>

#include <cstdlib>
#include <new>

#include "AllocationCounter.h"
#include "GameFixture.h"

// The replacements pair malloc with free; GCC cannot see that they replace each other.
#pragma GCC diagnostic ignored "-Wmismatched-new-delete"

namespace {
void* CountedAllocation(std::size_t size) noexcept {
    bh::test::AllocationCounter::Note();
    return std::malloc(size == 0 ? 1 : size);
}
}  // namespace

// Every form that pairs with the plain deletes below is replaced, so nothing allocated by the
// library's own new (the sanitizer's, in the asan preset) is ever handed to free.
void* operator new(std::size_t size) {
    if (void* p = CountedAllocation(size)) return p;
    throw std::bad_alloc();
}
void* operator new[](std::size_t size) {
    if (void* p = CountedAllocation(size)) return p;
    throw std::bad_alloc();
}
void* operator new(std::size_t size, const std::nothrow_t&) noexcept { return CountedAllocation(size); }
void* operator new[](std::size_t size, const std::nothrow_t&) noexcept { return CountedAllocation(size); }
void operator delete(void* p) noexcept { std::free(p); }
void operator delete(void* p, std::size_t) noexcept { std::free(p); }
void operator delete[](void* p) noexcept { std::free(p); }
void operator delete[](void* p, std::size_t) noexcept { std::free(p); }
void operator delete(void* p, const std::nothrow_t&) noexcept { std::free(p); }
void operator delete[](void* p, const std::nothrow_t&) noexcept { std::free(p); }

namespace bh::test {
namespace {

TEST(SteadyFrameTest, RunningGameSceneAllocatesNothingPerFrame) {
    Installation inst;
    { GameRun(inst).StartGame(); }
    GameRun run(inst);
    run.StartGame();
    run.world.RunFor(2.0);  // let the first refresh calls settle
    AllocationCounter::Start();
    run.world.RunFor(20.0);  // 800 frames with the one-second refresh, short of the minute's save
    EXPECT_EQ(AllocationCounter::Stop(), 0);
}

}  // namespace
}  // namespace bh::test
