// The animator as the game's clips use it: triggers between states, a state moving on when its time
// is up, tracks that move, scale and fade their object, and events that call methods by name.
#include <gtest/gtest.h>

#include "engine/Engine.h"

namespace bh {
namespace {

class Flash : public Behaviour {
public:
    Flash() {
        RegisterMethod("SpriteHit", [this] { calls.push_back("SpriteHit@" + std::to_string(GetWorld().FrameCount())); });
        RegisterMethod("ReturnColor", [this] { calls.push_back("ReturnColor@" + std::to_string(GetWorld().FrameCount())); });
    }
    std::vector<std::string> calls;
};

std::shared_ptr<AnimatorController> HitController() {
    auto c = std::make_shared<AnimatorController>();
    AnimatorState idle{"Idle", 1, true, "", {}, {}};
    AnimatorState hit{"Hit", 0.2f, false, "Idle", {}, {{0.0f, "SpriteHit"}, {0.5f, "ReturnColor"}}};
    hit.tracks.push_back({AnimationTrack::Property::Scale, {{0, 1}, {0.5f, 1.2f}, {1, 1}}});
    AnimatorState rise{"Rise", 1, false, "", {}, {}};
    rise.tracks.push_back({AnimationTrack::Property::OffsetY, {{0, 0}, {1, 2}}});
    rise.tracks.push_back({AnimationTrack::Property::Alpha, {{0, 1}, {0.5f, 1}, {1, 0}}});
    c->states = {idle, hit, rise};
    c->transitions = {{"ArmyHit", "Hit", ""}, {"Show", "Rise", "Idle"}};
    c->defaultState = "Idle";
    return c;
}

TEST(AnimatorTest, TriggerPlaysTheClipWithItsEventsAndReturns) {
    World world;
    GameObject& o = world.CreateObject("army");
    o.transform.SetLocalScale({2, 2, 1});
    Flash& flash = o.AddComponent<Flash>();
    Animator& anim = o.AddComponent<Animator>();
    anim.controller = HitController();
    world.Step(World::FIXED_FRAME_TIME);  // starts, enters Idle
    anim.Play("Idle");
    anim.SetTrigger("ArmyHit");
    world.Step(World::FIXED_FRAME_TIME);
    EXPECT_TRUE(anim.IsInState("Hit"));
    for (int i = 0; i < 3; ++i) world.Step(World::FIXED_FRAME_TIME);  // 0.1 s into a 0.2 s clip
    EXPECT_FLOAT_EQ(o.transform.LocalScale().x, 2 * 1.2f);
    for (int i = 0; i < 5; ++i) world.Step(World::FIXED_FRAME_TIME);
    EXPECT_TRUE(anim.IsInState("Idle"));
    EXPECT_EQ(o.transform.LocalScale().x, 2) << "the scale the clip began with is restored";
    ASSERT_EQ(flash.calls.size(), 2u);
    EXPECT_EQ(flash.calls[0].rfind("SpriteHit", 0), 0u);
    EXPECT_EQ(flash.calls[1].rfind("ReturnColor", 0), 0u);
    // The trigger only leads from Idle to Rise; set in Hit it waits for Idle.
    anim.SetTrigger("ArmyHit");
    anim.SetTrigger("Show");
    world.Step(World::FIXED_FRAME_TIME);
    EXPECT_TRUE(anim.IsInState("Hit"));
    EXPECT_TRUE(anim.IsTriggerSet("Show"));
}

TEST(AnimatorTest, TracksMoveAndFadeAndNormalisedTimeReachesTheEnd) {
    World world;
    GameObject& o = world.CreateObject("number");
    o.transform.SetLocalPosition({10, 20, 0});
    Text& text = o.AddComponent<Text>();
    Animator& anim = o.AddComponent<Animator>();
    anim.controller = HitController();
    world.Step(World::FIXED_FRAME_TIME);
    anim.Play("Rise");
    world.RunFor(0.75);
    EXPECT_NEAR(o.transform.LocalPosition().y, 20 + 1.5f, 1e-4);
    EXPECT_NEAR(text.color.a, 0.5f, 1e-4);
    EXPECT_LT(anim.NormalizedTime(), 0.95f);
    world.RunFor(0.25);
    EXPECT_GE(anim.NormalizedTime(), 0.95f);
    EXPECT_NEAR(text.color.a, 0, 1e-4);
    // Re-enabling starts over in the default state.
    o.SetActive(false);
    o.SetActive(true);
    EXPECT_TRUE(anim.IsInState("Idle"));
    EXPECT_EQ(anim.NormalizedTime(), 0);
    // ... from where it stood before the rise: a pooled number rises from the same place every time.
    EXPECT_NEAR(o.transform.LocalPosition().y, 20, 1e-4);
    anim.Play("Rise");
    world.RunFor(1);
    o.SetActive(false);
    o.SetActive(true);
    EXPECT_NEAR(o.transform.LocalPosition().y, 20, 1e-4);
}

}  // namespace
}  // namespace bh
