// A pooled effect that grows while it plays is drawn at the same size every time it is taken from
// the pool again: its growth starts over from the scale it was given, it does not build on the last.
#include <gtest/gtest.h>

#include <memory>

#include "engine/Engine.h"

namespace bh::test {
namespace {

TEST(PooledEffectTest, AReplayedGrowingEffectStartsFromItsOwnScale) {
    World world;
    GameObject& effect = world.CreateObject("Effect");
    auto clip = std::make_shared<AnimatorController>();
    clip->states = {AnimatorState{
        "Play", 0.25f, false, "", {{AnimationTrack::Property::Scale, {{0, 0.6f}, {1, 1.2f}}}}, {}}};
    clip->defaultState = "Play";
    effect.AddComponent<Animator>().controller = clip;
    effect.SetActive(false);  // in the pool
    for (int play = 0; play < 5; ++play) {
        effect.SetActive(true);
        world.Step(World::FIXED_FRAME_TIME);
        EXPECT_NEAR(effect.transform.LocalScale().x, 0.6f + 0.6f * 0.1f, 1e-4) << "play " << play;
        for (int i = 0; i < 12; ++i) world.Step(World::FIXED_FRAME_TIME);
        EXPECT_NEAR(effect.transform.LocalScale().x, 1.2f, 1e-4) << "play " << play;
        effect.SetActive(false);                                            // back to the pool
        effect.transform.SetLocalPosition({static_cast<float>(play), 0, 0});  // placed anew for the next play
    }
    EXPECT_EQ(effect.transform.LocalPosition().x, 4.0f) << "the pool's placement stays";
}

}  // namespace
}  // namespace bh::test
