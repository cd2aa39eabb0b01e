// The world's frame: the order of the per-frame work, fixed-step running, and the application
// requests a driver reads back.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "engine/Engine.h"
#include "tests/engine/EngineProbe.h"

namespace bh {
namespace {

using test::Journal;
using test::Probe;

Routine NoteEveryFrame(Journal& journal, World& world) {
    for (;;) {
        co_await NextFrame{};
        journal.push_back("Routine@" + std::to_string(world.FrameCount()));
    }
}

TEST(WorldTest, AFrameRunsStartsTriggersUpdatesInvokesRoutinesTweensAndLateUpdatesInThatOrder) {
    Journal journal;
    World world;
    world.BeginBatch();
    GameObject& o = world.CreateObject("O");
    o.AddComponent<BoxCollider2D>().isTrigger = true;
    o.AddComponent<Rigidbody2D>().gravityScale = 0;
    Probe& p = o.AddComponent<Probe>();
    p.label = "O";
    p.journal = &journal;
    world.CreateObject("Other").AddComponent<BoxCollider2D>();
    world.EndBatch();
    p.RegisterMethod("Call", [&] { journal.push_back("Invoke@" + std::to_string(world.FrameCount())); });
    p.InvokeRepeating("Call", 0.025f, 0.025f);
    p.StartCoroutine(NoteEveryFrame(journal, world));
    world.Tweening().Float(&p, 0, 1, 10, [&](float) { journal.push_back("Tween@" + std::to_string(world.FrameCount())); });
    journal.clear();
    world.Step(World::FIXED_FRAME_TIME);
    world.Step(World::FIXED_FRAME_TIME);
    EXPECT_EQ(journal, (Journal{"O:Start@1", "O:Trigger:Other@1", "O:Update@1", "Invoke@1", "Routine@1", "Tween@1",
                                "O:LateUpdate@1", "O:Update@2", "Invoke@2", "Routine@2", "Tween@2",
                                "O:LateUpdate@2"}));
}

TEST(WorldTest, RunForStepsWholeFixedFramesAndKeepsCountOverManyCalls) {
    struct Case {
        double seconds;
        int calls;
        uint64_t frames;
    };
    const Case cases[] = {{1, 1, 40}, {0.5, 1, 20}, {0.025, 400, 400}, {0.1, 250, 1000}, {600, 1, 24000}, {0, 3, 0}};
    for (const Case& c : cases) {
        SCOPED_TRACE(std::to_string(c.calls) + " x " + std::to_string(c.seconds) + " s");
        World world;
        for (int i = 0; i < c.calls; ++i) world.RunFor(c.seconds);
        EXPECT_EQ(world.FrameCount(), c.frames);
        EXPECT_NEAR(world.Time(), static_cast<double>(c.frames) / 40, 1e-4);
        EXPECT_FLOAT_EQ(world.DeltaTime(), c.frames ? World::FIXED_FRAME_TIME : 0);
    }
}

TEST(WorldTest, QuitStopsRunForAtTheEndOfThatFrame) {
    World world;
    Probe& p = world.CreateObject("Quitter").AddComponent<Probe>();
    p.onUpdate = [&](Probe&) {
        if (world.FrameCount() == 7) world.Quit();
    };
    world.RunFor(10);
    EXPECT_TRUE(world.QuitRequested());
    EXPECT_EQ(world.FrameCount(), 7u);
}

TEST(WorldTest, ApplicationRequestsAndSoundsAreRecordedForTheDriver) {
    World world;
    world.OpenURL("market://details?id=brinehulk");
    EXPECT_EQ(world.OpenedUrls(), std::vector<std::string>{"market://details?id=brinehulk"});
    AudioSource& source = world.CreateObject("Audio").AddComponent<AudioSource>();
    source.clip = world.GetClip("Attack");
    EXPECT_EQ(source.clip, world.GetClip("Attack")) << "assets are interned by name";
    source.volume = 0.5f;
    source.Play();
    source.PlayOneShot(world.GetClip("Coin"), 0.5f);
    source.mute = true;
    source.PlayOneShot(world.GetClip("Coin"));
    ASSERT_EQ(world.AudioEvents().size(), 2u);
    EXPECT_EQ(world.AudioEvents()[0].clip->name, "Attack");
    EXPECT_FALSE(world.AudioEvents()[0].oneShot);
    EXPECT_EQ(world.AudioEvents()[1].clip->name, "Coin");
    EXPECT_FLOAT_EQ(world.AudioEvents()[1].volume, 0.25f);
    EXPECT_TRUE(source.IsPlaying());
    EXPECT_EQ(world.GetClip(""), nullptr);
}

// The music and fanfare sources are known by their channel role until they go, and a newer source of
// a role takes the place of the older one.
TEST(WorldTest, AudioRolesNameTheirSourcesUntilTheyGo) {
    World world;
    EXPECT_EQ(world.RoleSource(AudioRole::Music), nullptr);
    GameObject& first = world.CreateObject("MainBgm");
    AudioSource& music = first.AddComponent<AudioSource>();
    music.SetRole(AudioRole::Music);
    AudioSource& fanfare = world.CreateObject("Fanfare").AddComponent<AudioSource>();
    fanfare.SetRole(AudioRole::Fanfare);
    EXPECT_EQ(world.RoleSource(AudioRole::Music), &music);
    EXPECT_EQ(world.RoleSource(AudioRole::Fanfare), &fanfare);
    EXPECT_EQ(world.RoleSource(AudioRole::Effect), nullptr) << "effects are not tracked";

    fanfare.SetRole(AudioRole::Effect);
    EXPECT_EQ(world.RoleSource(AudioRole::Fanfare), nullptr) << "a source that gives its role up";
    AudioSource& second = world.CreateObject("MainBgm2").AddComponent<AudioSource>();
    second.SetRole(AudioRole::Music);
    EXPECT_EQ(world.RoleSource(AudioRole::Music), &second);
    world.Destroy(first);
    EXPECT_EQ(world.RoleSource(AudioRole::Music), &second) << "the older source going leaves the newer";
    world.Destroy(second.Object());
    EXPECT_EQ(world.RoleSource(AudioRole::Music), nullptr) << "a destroyed source is not named";
}

TEST(WorldTest, TheSimulatedClockRunsWithWorldTime) {
    World world;
    const auto start = std::chrono::system_clock::time_point{} + std::chrono::hours(24 * 365 * 50);
    world.Clock().UseSimulated(start);
    world.RunFor(90);
    EXPECT_EQ(std::chrono::duration_cast<std::chrono::seconds>(world.Now() - start).count(), 90);
    world.Clock().Shift(std::chrono::hours(8));
    EXPECT_EQ(std::chrono::duration_cast<std::chrono::seconds>(world.Now() - start).count(), 90 + 8 * 3600);
}

}  // namespace
}  // namespace bh
