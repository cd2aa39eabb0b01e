// Colour, alpha and volume tweens as the world steps them: timing in frames, exact end values,
// completion, and killing.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "engine/Engine.h"
#include "tests/engine/EngineProbe.h"

namespace bh {
namespace {

class TweenTest : public ::testing::Test {
protected:
    void StepFrames(int n) {
        for (int i = 0; i < n; ++i) world.Step(World::FIXED_FRAME_TIME);
    }
    World world;
    GameObject& object = world.CreateObject("Thing");
};

struct ColorCase {
    const char* name;
    Color from, to;
    float duration;
    int frames;
};
void PrintTo(const ColorCase& c, std::ostream* os) { *os << c.name; }

class ColorToTest : public TweenTest, public ::testing::WithParamInterface<ColorCase> {};

// Runs one colour tween on a component of type T and checks timing, the end value and completion.
template <typename T>
void CheckColorTween(World& world, T& target, const ColorCase& c) {
    target.color = c.from;
    int completed = 0;
    world.Tweening().ColorTo(target, c.to, c.duration, [&completed] { ++completed; });
    for (int i = 0; i < c.frames - 1; ++i) world.Step(World::FIXED_FRAME_TIME);
    EXPECT_EQ(completed, 0) << "one frame before the end";
    EXPECT_NE(target.color, c.to);
    world.Step(World::FIXED_FRAME_TIME);
    EXPECT_EQ(completed, 1) << "done after exactly " << c.frames << " frames";
    EXPECT_EQ(target.color, c.to) << "the target colour itself, not a rounding short of it";
    for (int i = 0; i < 10; ++i) world.Step(World::FIXED_FRAME_TIME);
    EXPECT_EQ(completed, 1) << "completion runs once";
    EXPECT_EQ(target.color, c.to);
    EXPECT_FALSE(world.Tweening().IsTweening(&target));
}

TEST_P(ColorToTest, ImageReachesTheTargetExactlyAtTheEnd) {
    CheckColorTween(world, object.AddComponent<Image>(), GetParam());
}
TEST_P(ColorToTest, SpriteRendererReachesTheTargetExactlyAtTheEnd) {
    CheckColorTween(world, object.AddComponent<SpriteRenderer>(), GetParam());
}
TEST_P(ColorToTest, TextReachesTheTargetExactlyAtTheEnd) {
    CheckColorTween(world, object.AddComponent<Text>(), GetParam());
}

INSTANTIATE_TEST_SUITE_P(
    Colors, ColorToTest,
    ::testing::Values(ColorCase{"FadeToClearOverOneSecond", Color::White(), Color::Clear(), 1.0f, 40},
                      ColorCase{"OddChannelsOverTwoSeconds", {0.3f, 0.6f, 0.9f, 1}, {0.7f, 0.1f, 0.2f, 0.5f}, 2.0f, 80},
                      ColorCase{"BlackToYellowQuarterSecond", Color::Black(), Color::Yellow(), 0.25f, 10},
                      ColorCase{"RedToCyanTenthOfASecond", {0.9f, 0.1f, 0.1f, 0.3f}, {0.1f, 0.7f, 0.7f, 0.9f}, 0.1f, 4}),
    [](const ::testing::TestParamInfo<ColorCase>& param) { return std::string(param.param.name); });

TEST_F(TweenTest, VolumeMovesLinearlyAndEndsExactlyOnTheTarget) {
    struct Case {
        float from, to, duration;
        int frames;
    };
    const Case cases[] = {{1, 0, 1, 40}, {0.1f, 0.7f, 0.5f, 20}, {0.7f, 0.3f, 2, 80}, {0, 0.9f, 0.3f, 12}};
    for (const Case& c : cases) {
        SCOPED_TRACE(std::to_string(c.from) + " -> " + std::to_string(c.to));
        int completed = 0;
        World w;
        AudioSource& source = w.CreateObject("Music").AddComponent<AudioSource>();
        source.volume = c.from;
        w.Tweening().VolumeTo(source, c.to, c.duration, [&completed] { ++completed; });
        auto steps = [&w](int n) {
            for (int i = 0; i < n; ++i) w.Step(World::FIXED_FRAME_TIME);
        };
        steps(c.frames / 2);
        EXPECT_NEAR(source.volume, (c.from + c.to) / 2, 1e-4f) << "linear: halfway in value at half time";
        steps(c.frames / 2 - 1);
        EXPECT_EQ(completed, 0);
        steps(1);
        EXPECT_EQ(completed, 1);
        EXPECT_EQ(source.volume, c.to);
    }
}

TEST_F(TweenTest, FadeMovesAGroupsAlpha) {
    CanvasGroup& group = object.AddComponent<CanvasGroup>();
    group.alpha = 0;
    bool done = false;
    world.Tweening().FadeTo(group, 1, 0.5f, [&done] { done = true; });
    StepFrames(10);
    EXPECT_GT(group.alpha, 0.5f) << "eased out: more than half way at half time";
    EXPECT_LT(group.alpha, 1);
    StepFrames(10);
    EXPECT_TRUE(done);
    EXPECT_EQ(group.alpha, 1);
}

TEST_F(TweenTest, KillingATargetStopsItsTweensWithoutCompletion) {
    Image& image = object.AddComponent<Image>();
    AudioSource& source = object.AddComponent<AudioSource>();
    int completed = 0;
    world.Tweening().ColorTo(image, Color::Clear(), 1, [&completed] { ++completed; });
    world.Tweening().ColorTo(image, Color::Red(), 1, [&completed] { ++completed; });
    world.Tweening().VolumeTo(source, 0, 1, [&completed] { ++completed; });
    StepFrames(10);
    const Color halfway = image.color;
    world.Tweening().KillTarget(&image);
    EXPECT_FALSE(world.Tweening().IsTweening(&image));
    EXPECT_TRUE(world.Tweening().IsTweening(&source));
    StepFrames(40);
    EXPECT_EQ(image.color, halfway) << "left where it was";
    EXPECT_EQ(completed, 1) << "only the volume tween completed";
    EXPECT_EQ(world.Tweening().ActiveCount(), 0u);
}

TEST_F(TweenTest, KillByIdStopsOnlyThatTween) {
    AudioSource& source = object.AddComponent<AudioSource>();
    int completed = 0;
    const TweenId first = world.Tweening().Float(&source, 0, 1, 1, [](float) {}, [&completed] { completed += 1; });
    world.Tweening().Float(&source, 0, 1, 1, [](float) {}, [&completed] { completed += 10; });
    world.Tweening().Kill(first);
    EXPECT_EQ(world.Tweening().ActiveCount(), 1u);
    StepFrames(40);
    EXPECT_EQ(completed, 10);
}

TEST_F(TweenTest, DestroyingAComponentsObjectKillsItsTweens) {
    GameObject& doomed = world.CreateObject("Doomed");
    Image& image = doomed.AddComponent<Image>();
    AudioSource& source = doomed.AddComponent<AudioSource>();
    int completed = 0;
    world.Tweening().ColorTo(image, Color::Clear(), 1, [&completed] { ++completed; });
    world.Tweening().VolumeTo(source, 0, 1, [&completed] { ++completed; });
    StepFrames(5);
    world.Destroy(doomed);
    EXPECT_EQ(world.Tweening().ActiveCount(), 0u);
    StepFrames(40);  // a live tween would now write into freed components
    EXPECT_EQ(completed, 0);
}

TEST_F(TweenTest, ACompletionMayStartTheNextTween) {
    Image& image = object.AddComponent<Image>();
    image.color = Color::White();
    std::vector<uint64_t> finished;
    world.Tweening().ColorTo(image, Color::Clear(), 0.25f, [&] {
        finished.push_back(world.FrameCount());
        world.Tweening().ColorTo(image, Color::Red(), 0.25f, [&] { finished.push_back(world.FrameCount()); });
    });
    StepFrames(30);
    // A tween started during a frame takes that frame's step, as one started from Update does.
    EXPECT_EQ(finished, (std::vector<uint64_t>{10, 19}));
    EXPECT_EQ(image.color, Color::Red());
}

TEST_F(TweenTest, AZeroDurationTweenLandsOnTheTargetInTheNextFrame) {
    AudioSource& source = object.AddComponent<AudioSource>();
    source.volume = 0.2f;
    bool done = false;
    world.Tweening().VolumeTo(source, 0.8f, 0, [&done] { done = true; });
    StepFrames(1);
    EXPECT_TRUE(done);
    EXPECT_EQ(source.volume, 0.8f);
}

}  // namespace
}  // namespace bh
