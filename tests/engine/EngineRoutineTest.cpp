// Timed routines: waits in frames at the fixed 1/40 s, nesting, stopping, and ownership by a behaviour.
#include <gtest/gtest.h>

#include <array>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "AllocationCounter.h"
#include "engine/Engine.h"
#include "tests/engine/EngineProbe.h"

namespace bh {
namespace {

using test::Guard;
using test::Probe;

Routine WaitOnce(World& world, float seconds, std::vector<uint64_t>& resumed) {
    co_await WaitForSeconds{seconds};
    resumed.push_back(world.FrameCount());
}

Routine WaitForever(World& world, float seconds, std::vector<uint64_t>& resumed, int& destroyed) {
    Guard guard(destroyed);
    for (;;) {
        co_await WaitForSeconds{seconds};
        resumed.push_back(world.FrameCount());
    }
}

Routine EveryFrame(World& world, std::vector<uint64_t>& resumed, int& destroyed) {
    Guard guard(destroyed);
    for (;;) {
        co_await NextFrame{};
        resumed.push_back(world.FrameCount());
    }
}

class RoutineTest : public ::testing::Test {
protected:
    // What routines write to outlives the world, whose end destroys the frames still suspended.
    std::vector<uint64_t> resumed;
    std::vector<std::string> log;
    int destroyed = 0;
    World world;
    GameObject& host = world.CreateObject("Host");
    Probe& probe = host.AddComponent<Probe>();
};

// --- waits ---

struct SecondsCase {
    float seconds;
    uint64_t frames;
};
void PrintTo(const SecondsCase& c, std::ostream* os) { *os << c.seconds << " s"; }

class WaitForSecondsTest : public RoutineTest, public ::testing::WithParamInterface<SecondsCase> {};

TEST_P(WaitForSecondsTest, ResumesAfterExactFrameCountWhenStartedBeforeTheFirstFrame) {
    probe.StartCoroutine(WaitOnce(world, GetParam().seconds, resumed));
    world.RunFor(GetParam().seconds + 1.0);
    EXPECT_EQ(resumed, std::vector<uint64_t>{GetParam().frames});
}

TEST_P(WaitForSecondsTest, ResumesAfterExactFrameCountWhenStartedFromUpdate) {
    constexpr uint64_t START_FRAME = 5;
    probe.onUpdate = [&](Probe& p) {
        if (world.FrameCount() == START_FRAME) p.StartCoroutine(WaitOnce(world, GetParam().seconds, resumed));
    };
    world.RunFor(GetParam().seconds + 1.0);
    EXPECT_EQ(resumed, std::vector<uint64_t>{START_FRAME + GetParam().frames});
}

TEST_P(WaitForSecondsTest, ALoopOfWaitsStaysInStepForTenMinutes) {
    constexpr double RUN_SECONDS = 600;
    probe.StartCoroutine(WaitForever(world, GetParam().seconds, resumed, destroyed));
    world.RunFor(RUN_SECONDS);
    ASSERT_EQ(world.FrameCount(), 24000u);
    ASSERT_EQ(resumed.size(), 24000u / GetParam().frames);
    std::size_t outOfStep = 0;
    for (std::size_t i = 0; i < resumed.size(); ++i)
        if (resumed[i] != (i + 1) * GetParam().frames) ++outOfStep;
    EXPECT_EQ(outOfStep, 0u) << "first resume at frame " << resumed.front() << ", last at " << resumed.back();
}

INSTANTIATE_TEST_SUITE_P(Durations, WaitForSecondsTest,
                         ::testing::Values(SecondsCase{1.0f, 40}, SecondsCase{0.25f, 10}, SecondsCase{0.1f, 4},
                                           SecondsCase{0.3f, 12}, SecondsCase{0.025f, 1}, SecondsCase{2.5f, 100}),
                         [](const ::testing::TestParamInfo<SecondsCase>& param) {
                             return std::to_string(static_cast<int>(param.param.seconds * 1000)) + "ms";
                         });

TEST_F(RoutineTest, NextFrameResumesInTheFollowingFrameWhereverItWasStarted) {
    struct Case {
        const char* where;
        uint64_t startFrame;  // 0: before the first frame
    };
    for (const Case& c : {Case{"before the first frame", 0}, Case{"from Update", 3}}) {
        SCOPED_TRACE(c.where);
        std::vector<uint64_t> seen;  // outlives the world and the routine frames it ends
        int freed = 0;
        World w;
        Probe& p = w.CreateObject("Host").AddComponent<Probe>();
        if (c.startFrame == 0) p.StartCoroutine(EveryFrame(w, seen, freed));
        p.onUpdate = [&](Probe& self) {
            if (w.FrameCount() == c.startFrame) self.StartCoroutine(EveryFrame(w, seen, freed));
        };
        for (int i = 0; i < 6; ++i) w.Step(World::FIXED_FRAME_TIME);
        std::vector<uint64_t> expected;
        for (uint64_t f = c.startFrame + 1; f <= 6; ++f) expected.push_back(f);
        EXPECT_EQ(seen, expected);
    }
}

Routine WaitForFlag(World& world, const bool& flag, std::vector<uint64_t>& seen) {
    co_await WaitUntil{[&flag] { return flag; }};
    seen.push_back(world.FrameCount());
}

TEST_F(RoutineTest, WaitUntilResumesInTheFirstLaterFrameWhereTheConditionHolds) {
    struct Case {
        const char* name;
        uint64_t flagFrame;  // the Update that sets the flag; 0: set before the start
        uint64_t expected;
    };
    constexpr uint64_t START_FRAME = 2;
    const Case cases[] = {
        {"set later by an Update", 6, 6},
        {"already true at the start", 0, START_FRAME + 1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        bool flag = c.flagFrame == 0;
        std::vector<uint64_t> seen;
        World w;
        Probe& p = w.CreateObject("Host").AddComponent<Probe>();
        p.onUpdate = [&](Probe& self) {
            if (w.FrameCount() == c.flagFrame) flag = true;
            if (w.FrameCount() == START_FRAME) self.StartCoroutine(WaitForFlag(w, flag, seen));
        };
        for (int i = 0; i < 10; ++i) w.Step(World::FIXED_FRAME_TIME);
        EXPECT_EQ(seen, std::vector<uint64_t>{c.expected});
    }
}

// --- nesting ---

Routine Child(World& world, std::vector<std::string>& log, int frames, int& freed) {
    Guard guard(freed);
    log.push_back("child begins @" + std::to_string(world.FrameCount()));
    for (int i = 0; i < frames; ++i) co_await NextFrame{};
    log.push_back("child ends @" + std::to_string(world.FrameCount()));
}

Routine Middle(World& world, std::vector<std::string>& log, int& freed) {
    log.push_back("middle begins @" + std::to_string(world.FrameCount()));
    co_await Child(world, log, 2, freed);
    co_await WaitForSeconds{0.25f};
    log.push_back("middle ends @" + std::to_string(world.FrameCount()));
}

Routine Parent(World& world, std::vector<std::string>& log, int childFrames, int& freed) {
    log.push_back("parent begins @" + std::to_string(world.FrameCount()));
    co_await Child(world, log, childFrames, freed);
    log.push_back("parent resumes @" + std::to_string(world.FrameCount()));
    co_await Middle(world, log, freed);
    log.push_back("parent ends @" + std::to_string(world.FrameCount()));
}

TEST_F(RoutineTest, AnAwaitedRoutineRunsAtOnceAndItsParentResumesWhenItEnds) {
    const RoutineId id = probe.StartCoroutine(Parent(world, log, 3, destroyed));
    EXPECT_EQ(log, (std::vector<std::string>{"parent begins @0", "child begins @0"}));
    world.RunFor(1.0);
    EXPECT_EQ(log, (std::vector<std::string>{"parent begins @0", "child begins @0", "child ends @3",
                                             "parent resumes @3", "middle begins @3", "child begins @3",
                                             "child ends @5", "middle ends @15", "parent ends @15"}));
    EXPECT_EQ(destroyed, 2) << "each finished child frame is freed";
    EXPECT_FALSE(world.Routines().IsRunning(id));
}

TEST_F(RoutineTest, AnAwaitedRoutineThatNeverSuspendsContinuesTheParentInTheSameCall) {
    const RoutineId id = probe.StartCoroutine(Parent(world, log, 0, destroyed));
    EXPECT_EQ(log, (std::vector<std::string>{"parent begins @0", "child begins @0", "child ends @0",
                                             "parent resumes @0", "middle begins @0", "child begins @0"}));
    EXPECT_NE(id, 0u);
}

// --- stopping and ownership ---

TEST_F(RoutineTest, StopByIdEndsTheRoutineAndFreesItsFrame) {
    const RoutineId id = probe.StartCoroutine(EveryFrame(world, resumed, destroyed));
    ASSERT_NE(id, 0u);
    for (int i = 0; i < 3; ++i) world.Step(World::FIXED_FRAME_TIME);
    EXPECT_TRUE(world.Routines().IsRunning(id));
    probe.StopCoroutine(id);
    EXPECT_FALSE(world.Routines().IsRunning(id));
    EXPECT_EQ(destroyed, 1);
    world.RunFor(0.5);
    EXPECT_EQ(resumed, (std::vector<uint64_t>{1, 2, 3}));
    probe.StopCoroutine(id);  // stale: ignored
    probe.StopCoroutine(987654);
    EXPECT_EQ(world.Routines().RunningCount(), 0u);
}

TEST_F(RoutineTest, StopAllCoroutinesStopsOnlyThatBehavioursRoutines) {
    Probe& other = world.CreateObject("Other").AddComponent<Probe>();
    std::vector<uint64_t> mine, theirs;
    probe.StartCoroutine(EveryFrame(world, mine, destroyed));
    probe.StartCoroutine(EveryFrame(world, mine, destroyed));
    other.StartCoroutine(EveryFrame(world, theirs, destroyed));
    world.Step(World::FIXED_FRAME_TIME);
    probe.StopAllCoroutines();
    world.Step(World::FIXED_FRAME_TIME);
    EXPECT_EQ(mine, (std::vector<uint64_t>{1, 1}));
    EXPECT_EQ(theirs, (std::vector<uint64_t>{1, 2}));
    EXPECT_EQ(destroyed, 2);
}

Routine StopsItself(World& world, Behaviour& owner, const RoutineId& self, std::vector<uint64_t>& resumed,
                    int& destroyed) {
    Guard guard(destroyed);
    for (;;) {
        co_await NextFrame{};
        resumed.push_back(world.FrameCount());
        if (resumed.size() == 3) owner.StopCoroutine(self);
    }
}

TEST_F(RoutineTest, ARoutineCanStopItselfByItsId) {
    RoutineId id = 0;
    id = probe.StartCoroutine(StopsItself(world, probe, id, resumed, destroyed));
    world.RunFor(0.5);
    EXPECT_EQ(resumed, (std::vector<uint64_t>{1, 2, 3}));
    EXPECT_EQ(destroyed, 1);
    EXPECT_FALSE(world.Routines().IsRunning(id));
}

Routine StopsItselfBeforeSuspending(Behaviour& owner, int& destroyed, bool& ranOn) {
    Guard guard(destroyed);
    owner.StopAllCoroutines();
    ranOn = true;  // a stop takes effect at the next suspension
    co_await NextFrame{};
    ranOn = false;
}

TEST_F(RoutineTest, ARoutineStoppingItselfDuringItsStartIsNeverResumed) {
    bool ranOn = false;
    const RoutineId id = probe.StartCoroutine(StopsItselfBeforeSuspending(probe, destroyed, ranOn));
    EXPECT_EQ(id, 0u);
    EXPECT_EQ(destroyed, 1);
    world.RunFor(0.25);
    EXPECT_TRUE(ranOn);
}

TEST_F(RoutineTest, LosingTheOwnerStopsItsRoutinesAndFreesTheirFrames) {
    enum class Loss { DeactivateSelf, DeactivateParent, DestroySelf, DestroyParent };
    struct Case {
        const char* name;
        Loss loss;
    };
    const Case cases[] = {{"deactivate the object", Loss::DeactivateSelf},
                          {"deactivate its parent", Loss::DeactivateParent},
                          {"destroy the object", Loss::DestroySelf},
                          {"destroy its parent", Loss::DestroyParent}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        std::vector<uint64_t> perFrame, perSecond;
        int freed = 0;
        World w;
        GameObject& parent = w.CreateObject("Parent");
        GameObject& child = w.CreateObject("Child", &parent);
        Probe& owner = child.AddComponent<Probe>();
        owner.StartCoroutine(EveryFrame(w, perFrame, freed));
        // The owner's routine nests a child routine: both frames must go.
        owner.StartCoroutine([](World& ww, std::vector<uint64_t>& out, int& d) -> Routine {
            co_await WaitForever(ww, 0.1f, out, d);
        }(w, perSecond, freed));
        owner.onUpdate = [&](Probe&) {
            if (w.FrameCount() != 2) return;
            switch (c.loss) {
                case Loss::DeactivateSelf: child.SetActive(false); break;
                case Loss::DeactivateParent: parent.SetActive(false); break;
                case Loss::DestroySelf: w.Destroy(child); break;
                case Loss::DestroyParent: w.Destroy(parent); break;
            }
        };
        w.RunFor(0.5);
        EXPECT_EQ(freed, 2) << "both routine frames are freed";
        EXPECT_EQ(w.Routines().RunningCount(), 0u);
        const bool destroyedOwner = c.loss == Loss::DestroySelf || c.loss == Loss::DestroyParent;
        // A destroy lands at the end of frame 2, after that frame's routines ran.
        EXPECT_EQ(perFrame, (destroyedOwner ? std::vector<uint64_t>{1, 2} : std::vector<uint64_t>{1}));
        EXPECT_TRUE(perSecond.empty());
        if (!destroyedOwner) {
            child.SetActive(true);
            parent.SetActive(true);
            w.RunFor(0.5);
            EXPECT_EQ(perFrame, std::vector<uint64_t>{1}) << "reactivation does not bring a routine back";
        }
    }
}

// Holds a share of `token` in its frame from the moment it is created, before its body runs.
Routine Holds(std::shared_ptr<int> /*token*/) {
    for (;;) co_await NextFrame{};
}

TEST_F(RoutineTest, DisablingTheBehaviourAloneLeavesItsRoutinesRunning) {
    probe.StartCoroutine(EveryFrame(world, resumed, destroyed));
    world.Step(World::FIXED_FRAME_TIME);
    probe.SetEnabled(false);
    world.Step(World::FIXED_FRAME_TIME);
    EXPECT_EQ(resumed, (std::vector<uint64_t>{1, 2}));
    EXPECT_EQ(destroyed, 0);
}

TEST_F(RoutineTest, StartingOnAnInactiveObjectIsRefusedAndFreesTheFrame) {
    Log::SetQuiet(true);
    host.SetActive(false);
    auto token = std::make_shared<int>(0);
    EXPECT_EQ(probe.StartCoroutine(Holds(token)), 0u);
    EXPECT_EQ(token.use_count(), 1) << "the refused routine's frame is gone";
    EXPECT_TRUE(Log::Contains("inactive object 'Host'"));
    Log::SetQuiet(false);
}

Routine Spawner(World& world, Behaviour& owner, std::vector<std::string>& log, int& destroyed) {
    log.push_back("outer @" + std::to_string(world.FrameCount()));
    co_await NextFrame{};
    // Started inside the scheduler's own pass: its wait must not be over in this same pass.
    owner.StartCoroutine([](World& w, std::vector<std::string>& l, int& d) -> Routine {
        Guard guard(d);
        l.push_back("inner begins @" + std::to_string(w.FrameCount()));
        co_await NextFrame{};
        l.push_back("inner next @" + std::to_string(w.FrameCount()));
        co_await WaitForSeconds{0.1f};
        l.push_back("inner ends @" + std::to_string(w.FrameCount()));
    }(world, log, destroyed));
    log.push_back("outer ends @" + std::to_string(world.FrameCount()));
}

TEST_F(RoutineTest, ARoutineCanStartAnotherThatOutlivesIt) {
    probe.StartCoroutine(Spawner(world, probe, log, destroyed));
    world.RunFor(0.5);
    EXPECT_EQ(log, (std::vector<std::string>{"outer @0", "inner begins @1", "outer ends @1", "inner next @2",
                                             "inner ends @6"}));
    EXPECT_EQ(destroyed, 1);
    EXPECT_EQ(world.Routines().RunningCount(), 0u);
}

// A routine that holds `n` values of its own across two waits and reports whether they survived.
template <std::size_t N>
Routine HoldValues(int seed, std::vector<std::string>& broken) {
    std::array<int, N> values{};
    for (std::size_t i = 0; i < N; ++i) values[i] = seed + static_cast<int>(i);
    co_await NextFrame{};
    co_await WaitForSeconds{0.05f};
    for (std::size_t i = 0; i < N; ++i)
        if (values[i] != seed + static_cast<int>(i)) {
            broken.push_back(std::to_string(N) + "/" + std::to_string(seed));
            break;
        }
}

TEST_F(RoutineTest, FramesOfEndedRoutinesAreReusedAndRunningOnesKeepTheirOwn) {
    std::vector<std::string> broken;
    broken.reserve(64);
    // Small and large frames whose lifetimes overlap: a frame handed back is given again only to a
    // routine started after its own ended.
    auto round = [&](int seed) {
        for (int k = 0; k < 3; ++k) {
            probe.StartCoroutine(HoldValues<4>(seed + k * 100, broken));
            probe.StartCoroutine(HoldValues<200>(seed + k * 1000, broken));
            world.Step(World::FIXED_FRAME_TIME);
        }
        world.RunFor(0.2);
    };
    round(1);  // the scheduler's list and the frames reach their size
    ASSERT_EQ(world.Routines().RunningCount(), 0u);
    test::AllocationCounter::StartOnThisThread();
    for (int seed = 2; seed < 12; ++seed) round(seed * 7);
    EXPECT_EQ(test::AllocationCounter::Stop(), 0);
    EXPECT_TRUE(broken.empty()) << broken.front();
    EXPECT_EQ(world.Routines().RunningCount(), 0u);
}

TEST(RoutineSchedulerTest, DestroyingTheSchedulerFreesSuspendedFrames) {
    int destroyed = 0;
    {
        std::vector<uint64_t> resumed;
        World world;
        world.Routines().Start(nullptr, EveryFrame(world, resumed, destroyed));
        world.Step(World::FIXED_FRAME_TIME);
        EXPECT_EQ(resumed.size(), 1u);
    }
    EXPECT_EQ(destroyed, 1);
}

}  // namespace
}  // namespace bh
