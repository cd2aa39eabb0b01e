// The cosmetic animators run through the world frame by frame: the shader animators write the
// animated value into their object's own material every frame (never into the shared asset), and
// the robot offsets its animator's phase with a draw from the world's seeded random source.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <memory>
#include <vector>

#include "battle/Robot.h"
#include "battle/ShaderColorAnimator.h"
#include "battle/ShaderFloatAnimator.h"
#include "engine/Engine.h"

namespace bh {
namespace {

constexpr float FRAME = World::FIXED_FRAME_TIME;

// Two sprites sharing one material asset; the first carries the animator under test.
template <typename Animator>
struct SharedMaterialScene {
    // Members are initialised in declaration order, so the world has to stand before the material
    // that is fetched from it.
    World world{7};
    const Material* shared = world.GetMaterial("Glow");
    SpriteRenderer* animated = nullptr;
    SpriteRenderer* bystander = nullptr;
    Animator* animator = nullptr;

    // Everything is assigned before any Step, because an animator takes its material on its first
    // run and not when it is added. Both renderers start with the same pointer, so a write that
    // reached the asset would show on the bystander too.
    explicit SharedMaterialScene(const char* property) {
        GameObject& a = world.CreateObject("glowing");
        animated = &a.AddComponent<SpriteRenderer>();
        animated->material = shared;
        animator = &a.AddComponent<Animator>();
        animator->_shaderVariable = property;
        bystander = &world.CreateObject("plain").AddComponent<SpriteRenderer>();
        bystander->material = shared;
    }
};

TEST(CosmeticAnimatorTest, ColourFollowsItsAnimationIntoTheObjectsOwnMaterialEveryFrame) {
    SharedMaterialScene<ShaderColorAnimator> scene("_TintColor");
    ShaderColorAnimator& anim = *scene.animator;
    EXPECT_EQ(anim._material, nullptr) << "nothing is taken before the first run";

    // A linear fade from clear to white over 1 s stands in for the clip that animates `_value`.
    scene.world.Tweening().Float(
        &anim, 0, 1, 1, [&anim](float t) { anim._value = Lerp(Color::Clear(), Color::White(), t); }, {},
        TweenEase::Linear);

    // The integer id that the name maps to; the animator has to arrive at the same one from its
    // `_shaderVariable`, which is checked after the loop.
    const int32_t id = Material::PropertyToID("_TintColor");
    // 44 frames carry the run past the end of the 1 s fade, so the checks after the loop see the
    // final white and not a value on the way.
    for (int frame = 1; frame <= 44; ++frame) {
        scene.world.Step(FRAME);
        // An ASSERT, because the next line dereferences the pointer.
        ASSERT_NE(anim._material, nullptr);
        // The comparison is with the value held after the step, so it passes only if the tween
        // moves `_value` before the animator writes it within the frame. In the opposite order the
        // material would lag one frame behind.
        EXPECT_EQ(anim._material->GetColor(id), anim._value) << "frame " << frame << " shows this frame's value";
    }
    EXPECT_EQ(anim._shaderVariableId, id);
    EXPECT_EQ(anim._material, scene.animated->material) << "the renderer draws with the animated copy";
    EXPECT_TRUE(scene.animated->HasOwnMaterial());
    EXPECT_EQ(anim._material->GetColor(id), Color::White()) << "the end of the animation stays";
    // Had the animator written through the shared pointer, the asset would now have this property.
    EXPECT_FALSE(scene.shared->HasColor(id)) << "the shared asset is untouched";
    EXPECT_EQ(scene.bystander->material, scene.shared);
}

TEST(CosmeticAnimatorTest, FloatIsWrittenEveryFrameEvenWhenItDoesNotChange) {
    SharedMaterialScene<ShaderFloatAnimator> scene("_Dissolve");
    ShaderFloatAnimator& anim = *scene.animator;
    const int32_t id = Material::PropertyToID("_Dissolve");

    struct Case {
        float value;   // what the animation holds this frame
        bool clobber;  // something else wrote the property since the last frame
    };
    // The third row repeats 0.25 after an outside write of 99, so an animator that skipped
    // unchanged values would leave 99 in place. The fifth row changes the value and clobbers it at
    // once, and -0.5 shows that nothing is clamped to 0..1. The first row must not clobber:
    // `_material` is still null until the first step.
    const std::vector<Case> cases = {
        {0.0f, false}, {0.25f, false}, {0.25f, true}, {1.0f, false}, {-0.5f, true}, {-0.5f, false},
    };
    for (std::size_t i = 0; i < cases.size(); ++i) {
        anim._value = cases[i].value;
        if (cases[i].clobber) anim._material->SetFloat(id, 99);
        scene.world.Step(FRAME);
        EXPECT_EQ(anim._material->GetFloat(id), cases[i].value) << "case " << i;
    }
    EXPECT_EQ(anim._material, scene.animated->material);
    EXPECT_FALSE(scene.shared->HasFloat(id));
}

// Whichever animator runs first gives the renderer its own copy, and the other has to pick up that
// same copy. If it made a second one, the first animator would go on writing into a material the
// renderer no longer draws with.
TEST(CosmeticAnimatorTest, TwoAnimatorsOnOneObjectShareItsOwnMaterial) {
    World world;
    GameObject& o = world.CreateObject("crystal");
    SpriteRenderer& renderer = o.AddComponent<SpriteRenderer>();
    renderer.material = world.GetMaterial("Crystal");
    auto& colour = o.AddComponent<ShaderColorAnimator>();
    colour._shaderVariable = "_EdgeColor";
    colour._value = {0, 1, 1, 0.5f};
    auto& number = o.AddComponent<ShaderFloatAnimator>();
    number._shaderVariable = "_EdgeWidth";
    number._value = 0.125f;

    world.Step(FRAME);
    ASSERT_EQ(colour._material, number._material);
    EXPECT_EQ(renderer.material, colour._material);
    // The parentheses around the colour keep the macro from splitting its braces at the commas.
    EXPECT_EQ(colour._material->GetColor("_EdgeColor"), (Color{0, 1, 1, 0.5f}));
    EXPECT_EQ(colour._material->GetFloat("_EdgeWidth"), 0.125f);
}

TEST(CosmeticAnimatorTest, AnimatorsWithoutWhatTheyDriveWarnAndStayIdle) {
    // The log is not tied to a World, so lines from an earlier test could satisfy the Contains
    // checks unless it is emptied first. For the same reason the quiet mode is switched off again
    // at the end.
    Log::SetQuiet(true);
    Log::ClearRecent();
    World world;
    GameObject& o = world.CreateObject("bare");
    o.AddComponent<ShaderColorAnimator>()._shaderVariable = "_TintColor";
    o.AddComponent<ShaderFloatAnimator>()._shaderVariable = "_Dissolve";
    o.AddComponent<Robot>();
    world.RunFor(0.25);
    EXPECT_TRUE(Log::Contains("ShaderColorAnimator on 'bare' has no sprite renderer for '_TintColor'"));
    EXPECT_TRUE(Log::Contains("ShaderFloatAnimator on 'bare' has no sprite renderer for '_Dissolve'"));
    EXPECT_TRUE(Log::Contains("Robot on 'bare' has no animator to offset"));
    EXPECT_EQ(o.GetComponent<ShaderFloatAnimator>()->_material, nullptr);
    Log::SetQuiet(false);
}

TEST(CosmeticAnimatorTest, RobotStartsAtAPhaseDrawnFromTheWorldsSeededSource) {
    constexpr uint64_t SEED = 1234;
    World world(SEED);
    GameObject& o = world.CreateObject("robot");
    auto& animator = o.AddComponent<Animator>();
    o.AddComponent<Robot>();
    EXPECT_EQ(animator.GetFloat("Offset"), 0.0f) << "set when first run, not at creation";

    world.Step(FRAME);
    // A second generator with the same seed replays the sequence. Anything added to this world
    // that draws before the robot would shift the expected number.
    Random expected(SEED);  // the robot's is the world's first draw
    // Read here through the constant and below as "Offset", so the two names have to agree for the
    // last check to pass.
    const float offset = animator.GetFloat(Robot::OFFSET_PARAMETER);
    EXPECT_EQ(offset, expected.Range(0.0f, 1.0f));

    world.RunFor(1);
    EXPECT_EQ(animator.GetFloat("Offset"), offset) << "drawn once, not every frame";
}

// The seeds are fixed, so the outcome does not vary from run to run. The bounds are loose for 200
// even draws: about 100 are expected in each half with a deviation near 7, so 70 lies some four
// deviations below.
TEST(CosmeticAnimatorTest, ManyRobotsSpreadOverTheWholeRangeAndASeedRepeatsThem) {
    auto offsets = [](uint64_t seed) {
        World world(seed);
        std::vector<Animator*> animators;
        for (int i = 0; i < 200; ++i) {
            GameObject& o = world.CreateObject("robot");
            animators.push_back(&o.AddComponent<Animator>());
            o.AddComponent<Robot>();
        }
        world.Step(FRAME);
        std::vector<float> out;
        // Read in creation order, so two runs are compared robot by robot and not just as sets of
        // numbers.
        for (Animator* a : animators) out.push_back(a->GetFloat("Offset"));
        return out;
    };
    const std::vector<float> run = offsets(99);
    EXPECT_EQ(offsets(99), run) << "the same seed gives the same phases";
    EXPECT_NE(offsets(100), run);
    const auto [low, high] = std::minmax_element(run.begin(), run.end());
    EXPECT_GE(*low, 0.0f);
    EXPECT_LE(*high, 1.0f);
    EXPECT_LT(*low, 0.05f) << "the draws reach the bottom of [0, 1]";
    EXPECT_GT(*high, 0.95f) << "and the top";
    EXPECT_GT(std::count_if(run.begin(), run.end(), [](float v) { return v < 0.5f; }), 70);
    EXPECT_GT(std::count_if(run.begin(), run.end(), [](float v) { return v >= 0.5f; }), 70);
}

// An object as the battle's assets carry the animators: a looping clip drives the animators'
// values through Field tracks, starting at the phase its Robot drew.
struct ClipDrivenObject {
    // These pointers are borrowed from the world the object was created in and are valid only
    // while it lives.
    SpriteRenderer* renderer;
    Animator* animator;
    ShaderFloatAnimator* glow;
    ShaderColorAnimator* tint;
};

// Built as a scene or a resource is: the object wakes when it is whole.
ClipDrivenObject MakeClipDriven(World& world, const std::shared_ptr<const AnimatorController>& clip) {
    // Waking is held back until EndBatch, so the components find the controller and the shader
    // names already set when they start.
    world.BeginBatch();
    GameObject& o = world.CreateObject("box");
    // A braced list is evaluated from left to right, so the components are added in the order of
    // the struct's fields.
    ClipDrivenObject made{&o.AddComponent<SpriteRenderer>(), &o.AddComponent<Animator>(),
                          &o.AddComponent<ShaderFloatAnimator>(), &o.AddComponent<ShaderColorAnimator>()};
    made.animator->controller = clip;
    made.glow->_shaderVariable = "_FlashAmount";
    made.tint->_shaderVariable = "_TintColor";
    o.AddComponent<Robot>();
    world.EndBatch();
    return made;
}

TEST(CosmeticAnimatorTest, ClipsDriveTheValuesThroughTracksEachCopyAtItsOwnPhase) {
    using Property = AnimationTrack::Property;
    auto clip = std::make_shared<AnimatorController>();
    // A 1 s ramp of the float from 0 to 1 and of the tint's green channel from 1 down to 0.
    clip->states = {AnimatorState{"Loop", 1, true, "",
                                  {{Property::Field, {{0, 0}, {1, 1}}, "_value"},
                                   {Property::Field, {{0, 1}, {1, 0}}, "_value.g"}},
                                  {}, Robot::OFFSET_PARAMETER}};
    clip->defaultState = "Loop";
    World world(5);
    // Both objects share one clip; what sets them apart is the offset parameter on their own
    // animators. The two tracks find different behaviours through one field name: "_value" reaches
    // the float and "_value.g" one channel of the colour.
    const ClipDrivenObject a = MakeClipDriven(world, clip), b = MakeClipDriven(world, clip);
    world.Step(FRAME);
    world.RunFor(0.5);
    const int32_t flash = Material::PropertyToID("_FlashAmount"), tint = Material::PropertyToID("_TintColor");
    for (const ClipDrivenObject* o : {&a, &b}) {
        const float offset = o->animator->GetFloat("Offset");
        // The clip lasts 1 s, so seconds and the offset add directly, and dropping the whole part
        // gives the place in the loop. At time 0.5 with offset 0.7 the sum is 1.2, which leaves
        // 0.2: the float should read 0.2 and green 0.8.
        float expected = static_cast<float>(world.Time()) + offset;
        expected -= std::floor(expected);
        EXPECT_NEAR(o->renderer->material->GetFloat(flash), expected, 1e-3) << "offset " << offset;
        EXPECT_NEAR(o->renderer->material->GetColor(tint).g, 1 - expected, 1e-3);
        EXPECT_EQ(o->renderer->material->GetColor(tint).r, 1.0f) << "an undriven channel keeps its value";
    }
    EXPECT_NE(a.renderer->material->GetFloat(flash), b.renderer->material->GetFloat(flash))
        << "two copies do not glow in step";
}

TEST(CosmeticAnimatorTest, ATrackOfAFieldNoBehaviourHasWarnsAndLeavesTheRestMoving) {
    using Property = AnimationTrack::Property;
    Log::SetQuiet(true);
    Log::ClearRecent();
    auto clip = std::make_shared<AnimatorController>();
    // The unknown field comes first on purpose: failing to bind it must not keep the track after
    // it from moving.
    clip->states = {AnimatorState{"Loop", 1, true, "",
                                  {{Property::Field, {{0, 0}, {1, 1}}, "_valeu"},
                                   {Property::Field, {{0, 0}, {1, 1}}, "_value"}}}};
    clip->defaultState = "Loop";
    World world;
    const ClipDrivenObject o = MakeClipDriven(world, clip);
    world.RunFor(0.5);
    EXPECT_TRUE(Log::Contains("no behaviour has the field '_valeu'"));
    // This state names no offset parameter, so the robot's draw does not shift it, and 0.5 s into
    // the 1 s ramp gives 0.5. The tolerance leaves room for a small difference in timing.
    EXPECT_NEAR(o.glow->_value, 0.5f, 0.03f);
    Log::SetQuiet(false);
}

}  // namespace
}  // namespace bh
