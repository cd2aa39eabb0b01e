// Delayed and repeating calls by registered method name.
#include <gtest/gtest.h>

#include <cstdint>
#include <map>
#include <string>
#include <vector>

#include "engine/Engine.h"
#include "tests/engine/EngineProbe.h"

namespace bh {
namespace {

using test::Probe;

class InvokeTest : public ::testing::Test {
protected:
    void SetUp() override {
        Log::SetQuiet(true);
        Log::ClearRecent();
    }
    void TearDown() override { Log::SetQuiet(false); }

    // Registers `name` on `target` so that each call records the frame it ran in.
    void Track(Probe& target, const std::string& name) {
        target.RegisterMethod(name, [this, name] { calls[name].push_back(world.FrameCount()); });
    }
    void StepFrames(int n) {
        for (int i = 0; i < n; ++i) world.Step(World::FIXED_FRAME_TIME);
    }

    World world;
    GameObject& host = world.CreateObject("Host");
    Probe& probe = host.AddComponent<Probe>();
    std::map<std::string, std::vector<uint64_t>> calls;
};

TEST_F(InvokeTest, InvokeRunsOnceAfterItsDelay) {
    struct Case {
        float delay;
        uint64_t startFrame;  // 0: before the first frame, else from that frame's Update
        uint64_t expected;
    };
    const Case cases[] = {{1.0f, 0, 40}, {0.25f, 0, 10}, {0.3f, 0, 12}, {1.0f, 7, 47}, {0.1f, 3, 7}};
    for (const Case& c : cases) {
        SCOPED_TRACE("delay " + std::to_string(c.delay) + " from frame " + std::to_string(c.startFrame));
        std::vector<uint64_t> fired;
        World w;
        Probe& p = w.CreateObject("Host").AddComponent<Probe>();
        p.RegisterMethod("Fire", [&] { fired.push_back(w.FrameCount()); });
        if (c.startFrame == 0) p.Invoke("Fire", c.delay);
        p.onUpdate = [&](Probe& self) {
            if (w.FrameCount() == c.startFrame) self.Invoke("Fire", c.delay);
        };
        for (int i = 0; i < 120; ++i) w.Step(World::FIXED_FRAME_TIME);
        EXPECT_EQ(fired, std::vector<uint64_t>{c.expected});
        EXPECT_FALSE(p.IsInvoking("Fire"));
    }
}

struct RepeatCase {
    float delay, rate;
    uint64_t firstFrame, everyFrames;
};
void PrintTo(const RepeatCase& c, std::ostream* os) { *os << "delay " << c.delay << " s, rate " << c.rate << " s"; }

class InvokeRepeatingTest : public InvokeTest, public ::testing::WithParamInterface<RepeatCase> {};

TEST_P(InvokeRepeatingTest, FirstCallAfterTheDelayThenEveryRateForTenMinutes) {
    const RepeatCase& c = GetParam();
    Track(probe, "Tick");
    probe.InvokeRepeating("Tick", c.delay, c.rate);
    world.RunFor(600);
    ASSERT_EQ(world.FrameCount(), 24000u);
    const std::vector<uint64_t>& frames = calls["Tick"];
    ASSERT_FALSE(frames.empty());
    EXPECT_EQ(frames.front(), c.firstFrame);
    ASSERT_EQ(frames.size(), (24000 - c.firstFrame) / c.everyFrames + 1);
    std::size_t outOfStep = 0;
    for (std::size_t i = 0; i < frames.size(); ++i)
        if (frames[i] != c.firstFrame + i * c.everyFrames) ++outOfStep;
    EXPECT_EQ(outOfStep, 0u) << "last call at frame " << frames.back();
    EXPECT_TRUE(probe.IsInvoking("Tick"));
}

INSTANTIATE_TEST_SUITE_P(Rates, InvokeRepeatingTest,
                         ::testing::Values(RepeatCase{1.0f, 1.0f, 40, 40}, RepeatCase{0.5f, 0.25f, 20, 10},
                                           RepeatCase{0.3f, 0.3f, 12, 12}, RepeatCase{2.0f, 0.7f, 80, 28},
                                           RepeatCase{0.1f, 0.1f, 4, 4}, RepeatCase{60.0f, 60.0f, 2400, 2400}),
                         [](const ::testing::TestParamInfo<RepeatCase>& param) {
                             return "Delay" + std::to_string(static_cast<int>(param.param.delay * 1000)) + "msRate" +
                                    std::to_string(static_cast<int>(param.param.rate * 1000)) + "ms";
                         });

TEST_F(InvokeTest, CancellingOneOfThreeRepeatingCallsLeavesTheOthersRunning) {
    for (const char* name : {"A", "B", "C"}) {
        Track(probe, name);
        probe.InvokeRepeating(name, 0.25f, 0.25f);
    }
    StepFrames(20);
    probe.CancelInvoke("B");
    EXPECT_TRUE(probe.IsInvoking("A"));
    EXPECT_FALSE(probe.IsInvoking("B"));
    EXPECT_TRUE(probe.IsInvoking("C"));
    StepFrames(20);
    EXPECT_EQ(calls["A"], (std::vector<uint64_t>{10, 20, 30, 40}));
    EXPECT_EQ(calls["B"], (std::vector<uint64_t>{10, 20}));
    EXPECT_EQ(calls["C"], (std::vector<uint64_t>{10, 20, 30, 40}));
    probe.CancelInvoke();
    StepFrames(20);
    EXPECT_EQ(calls["A"].size(), 4u);
    EXPECT_EQ(calls["C"].size(), 4u);
}

TEST_F(InvokeTest, AnUnregisteredNameIsLoggedAndIgnored) {
    probe.Invoke("Missing", 0.1f);
    probe.InvokeRepeating("AlsoMissing", 0, 0.1f);
    EXPECT_TRUE(Log::Contains("no method 'Missing' is registered on 'Host'"));
    EXPECT_TRUE(Log::Contains("no method 'AlsoMissing' is registered on 'Host'"));
    EXPECT_FALSE(probe.IsInvoking("Missing"));
    probe.CancelInvoke("Missing");  // harmless
    StepFrames(10);
    EXPECT_TRUE(calls.empty());
}

TEST_F(InvokeTest, ACallCanCancelOrRearmItself) {
    int repeats = 0, rearms = 0;
    probe.RegisterMethod("Repeat", [&] {
        if (++repeats == 3) probe.CancelInvoke("Repeat");
    });
    probe.RegisterMethod("Rearm", [&] {
        if (++rearms < 4) probe.Invoke("Rearm", 0.1f);
    });
    probe.InvokeRepeating("Repeat", 0.1f, 0.1f);
    probe.Invoke("Rearm", 0.1f);
    StepFrames(100);
    EXPECT_EQ(repeats, 3);
    EXPECT_EQ(rearms, 4);
    EXPECT_FALSE(probe.IsInvoking("Repeat"));
    EXPECT_FALSE(probe.IsInvoking("Rearm"));
}

TEST_F(InvokeTest, ACallMayRegisterMoreMethodsWhileItRuns) {
    std::string seen;
    // Small enough to live inside its std::function, so moving that function moves the captures.
    probe.RegisterMethod("Setup", [this, &seen] {
        for (int i = 0; i < 64; ++i) probe.RegisterMethod("Extra" + std::to_string(i), [] {});
        seen = "done";  // reads the running call's own captures after the registrations
    });
    probe.Invoke("Setup", 0.1f);
    StepFrames(5);
    EXPECT_EQ(seen, "done");
    EXPECT_GE(probe.MethodIndex("Extra63"), 0);
}

TEST_F(InvokeTest, CallsStopOnDestroyButNotOnDeactivation) {
    Track(probe, "Tick");
    probe.InvokeRepeating("Tick", 0.1f, 0.1f);
    StepFrames(4);
    host.SetActive(false);
    StepFrames(4);
    EXPECT_EQ(calls["Tick"], (std::vector<uint64_t>{4, 8}));
    host.SetActive(true);
    probe.onUpdate = [&](Probe&) {
        if (world.FrameCount() == 10) world.Destroy(host);
    };
    StepFrames(20);
    EXPECT_EQ(calls["Tick"], (std::vector<uint64_t>{4, 8}));
    EXPECT_EQ(world.Find("Host"), nullptr);
}

}  // namespace
}  // namespace bh
