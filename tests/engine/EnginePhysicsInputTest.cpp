// 2D physics (gravity, trigger-enter events, point queries), the camera's screen mapping, touch
// phases and the UI event system (raycasts, button clicks, canvas groups).
#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "engine/Engine.h"
#include "tests/engine/EngineProbe.h"

namespace bh {
namespace {

using test::Probe;

class PhysicsTest : public ::testing::Test {
protected:
    void StepFrames(int n) {
        for (int i = 0; i < n; ++i) world.Step(World::FIXED_FRAME_TIME);
    }
    World world;
};

// --- gravity ---

TEST_F(PhysicsTest, GravityMovesOnlyDynamicBodiesWithGravity) {
    struct Case {
        const char* name;
        Rigidbody2D::BodyType type;
        float gravityScale;
        bool falls;
    };
    const Case cases[] = {{"dynamic", Rigidbody2D::BodyType::Dynamic, 1, true},
                          {"dynamic, double gravity", Rigidbody2D::BodyType::Dynamic, 2, true},
                          {"dynamic, no gravity", Rigidbody2D::BodyType::Dynamic, 0, false},
                          {"kinematic", Rigidbody2D::BodyType::Kinematic, 1, false},
                          {"static", Rigidbody2D::BodyType::Static, 1, false}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        World w;
        GameObject& o = w.CreateObject("Box");
        o.transform.SetLocalPosition({1, 2, 3});
        auto& body = o.AddComponent<Rigidbody2D>();
        body.bodyType = c.type;
        body.gravityScale = c.gravityScale;
        w.RunFor(1.0);
        const Vector3 p = o.transform.Position();
        EXPECT_FLOAT_EQ(p.x, 1);
        EXPECT_FLOAT_EQ(p.z, 3);
        if (c.falls) {
            // Free fall over one second: about g/2 per unit of gravity scale, to within a step's error.
            EXPECT_NEAR(p.y, 2 + World::GRAVITY * c.gravityScale / 2, 0.15f * c.gravityScale);
            EXPECT_NEAR(body.velocity.y, World::GRAVITY * c.gravityScale, 1e-3f * c.gravityScale);
        } else {
            EXPECT_FLOAT_EQ(p.y, 2);
        }
    }
}

TEST_F(PhysicsTest, ABodyOnAnInactiveObjectStaysPut) {
    GameObject& o = world.CreateObject("Box");
    o.AddComponent<Rigidbody2D>();
    o.SetActive(false);
    StepFrames(10);
    EXPECT_FLOAT_EQ(o.transform.Position().y, 0);
}

// --- triggers ---

// A mover slides along x through a still target; which of them is a trigger and which has a body
// decides whether they meet.
struct TriggerCase {
    const char* name;
    bool moverTrigger, targetTrigger, moverBody, targetBody;
    int expectedEnters;  // per side, for two passes through the target
};
void PrintTo(const TriggerCase& c, std::ostream* os) { *os << c.name; }

class TriggerTest : public PhysicsTest, public ::testing::WithParamInterface<TriggerCase> {};

TEST_P(TriggerTest, TriggerEnterOncePerContactStartOnBothSides) {
    const TriggerCase& c = GetParam();
    GameObject& mover = world.CreateObject("Mover");
    GameObject& target = world.CreateObject("Target");
    mover.transform.SetLocalPosition({-5, 0, 0});
    auto& moverBox = mover.AddComponent<BoxCollider2D>();
    moverBox.isTrigger = c.moverTrigger;
    auto& targetCircle = target.AddComponent<CircleCollider2D>();
    targetCircle.radius = 1;
    targetCircle.isTrigger = c.targetTrigger;
    for (auto [object, wanted] : {std::pair{&mover, c.moverBody}, std::pair{&target, c.targetBody}})
        if (wanted) object->AddComponent<Rigidbody2D>().gravityScale = 0;
    Probe& moverProbe = mover.AddComponent<Probe>();
    Probe& targetProbe = target.AddComponent<Probe>();
    // Two passes: in, stay overlapping for many frames, out, and in again.
    const float path[] = {-5, -1.4f, -1, 0, 0.3f, 0, 1, 1.4f, 5, 1.4f, 0, 0};
    std::vector<int> entersSeen;
    for (float x : path) {
        mover.transform.SetLocalX(x);
        for (int i = 0; i < 3; ++i) world.Step(World::FIXED_FRAME_TIME);
        entersSeen.push_back(moverProbe.triggerCount);
    }
    EXPECT_EQ(moverProbe.triggerCount, c.expectedEnters) << "enters after each move: " << ::testing::PrintToString(entersSeen);
    EXPECT_EQ(targetProbe.triggerCount, c.expectedEnters);
}

INSTANTIATE_TEST_SUITE_P(
    Pairs, TriggerTest,
    ::testing::Values(TriggerCase{"TriggerMoverWithBody", true, false, true, false, 2},
                      TriggerCase{"TriggerTargetBodyOnMover", false, true, true, false, 2},
                      TriggerCase{"BothTriggersBodyOnTarget", true, true, false, true, 2},
                      TriggerCase{"NoBodyNoEvent", true, true, false, false, 0},
                      TriggerCase{"NoTriggerNoEvent", false, false, true, true, 0}),
    [](const ::testing::TestParamInfo<TriggerCase>& param) { return std::string(param.param.name); });

TEST_F(PhysicsTest, TriggerEventsComeInCreationOrderAndMayDestroyWhatTheyHit) {
    GameObject& shot = world.CreateObject("Shot");
    shot.AddComponent<BoxCollider2D>().isTrigger = true;
    shot.AddComponent<Rigidbody2D>().gravityScale = 0;
    Probe& shotProbe = shot.AddComponent<Probe>();
    // Freed slots are reused last-in-first-out by the usual allocators, so the colliders made next
    // sit at falling addresses: the event order must not follow addresses.
    for (int i = 0; i < 3; ++i) world.CreateObject("Scrap").AddComponent<BoxCollider2D>();
    while (GameObject* scrap = world.Find("Scrap")) world.Destroy(*scrap);
    for (int i = 0; i < 3; ++i) {
        GameObject& army = world.CreateObject("Army" + std::to_string(i));
        army.tag = "Army";
        army.AddComponent<BoxCollider2D>();
    }
    std::vector<std::string> hit;
    shotProbe.onTrigger = [&](Probe&, Collider2D& other) {
        hit.push_back(other.Object().name);
        world.Destroy(other.Object());
    };
    StepFrames(3);
    EXPECT_EQ(hit, (std::vector<std::string>{"Army0", "Army1", "Army2"}));
    EXPECT_EQ(world.ObjectCount(), 1u);
}

TEST_F(PhysicsTest, ADisabledColliderLeavesTheContactAndEntersAgainWhenEnabled) {
    GameObject& a = world.CreateObject("A");
    auto& box = a.AddComponent<BoxCollider2D>();
    box.isTrigger = true;
    a.AddComponent<Rigidbody2D>().gravityScale = 0;
    Probe& probe = a.AddComponent<Probe>();
    world.CreateObject("B").AddComponent<BoxCollider2D>();
    StepFrames(3);
    box.enabled = false;
    StepFrames(3);
    box.enabled = true;
    StepFrames(3);
    EXPECT_EQ(probe.triggerCount, 2);
}

// --- point queries ---

TEST_F(PhysicsTest, OverlapPointAllFiltersByLayerAndOrdersByDepthThenCreation) {
    struct Made {
        const char* name;
        const char* layer;
        float z;
        bool active;
    };
    const Made made[] = {{"TouchFar", "Touch", 5, true},  {"ItemNear", "Item", -1, true},
                         {"TouchMid", "Touch", 0, true},  {"TouchMid2", "Touch", 0, true},
                         {"Plain", "Default", -9, true}, {"TouchOff", "Touch", -5, false},
                         {"TouchAway", "Touch", -3, true}};
    for (const Made& m : made) {
        GameObject& o = world.CreateObject(m.name);
        o.layer = world.NameToLayer(m.layer);
        o.transform.SetLocalPosition({0, 0, m.z});
        if (std::string(m.name) == "TouchAway") o.transform.SetLocalPosition({3, 0, m.z});
        o.AddComponent<BoxCollider2D>();
        o.SetActive(m.active);
    }
    struct Query {
        std::vector<std::string_view> layers;
        Vector2 point;
        std::vector<std::string> expected;
    };
    const Query queries[] = {
        {{"Touch"}, {0.2f, -0.3f}, {"TouchMid", "TouchMid2", "TouchFar"}},
        {{"Touch", "Item"}, {0, 0}, {"ItemNear", "TouchMid", "TouchMid2", "TouchFar"}},
        {{"Item"}, {0.5f, 0.5f}, {"ItemNear"}},  // on the edge counts
        {{"Item"}, {0.51f, 0}, {}},
        {{"Touch"}, {3, 0}, {"TouchAway"}},
        {{"Water"}, {0, 0}, {}},
        {{"Default", "Touch"}, {0, 0}, {"Plain", "TouchMid", "TouchMid2", "TouchFar"}},
    };
    std::vector<Collider2D*> hits;
    for (const Query& q : queries) {
        uint32_t mask = 0;
        for (std::string_view l : q.layers) mask |= world.LayerMask({l});
        world.OverlapPointAll(q.point, mask, hits);
        std::vector<std::string> names;
        for (Collider2D* c : hits) names.push_back(c->Object().name);
        EXPECT_EQ(names, q.expected) << "layers " << ::testing::PrintToString(q.layers);
    }
    EXPECT_EQ(world.LayerMask({"Touch", "Item"}), (1u << 8) | (1u << 9));
    EXPECT_EQ(world.NameToLayer("NoSuchLayer"), -1);
    EXPECT_EQ(world.LayerMask({"NoSuchLayer"}), 0u);
}

// Colliders follow their object's activity through its parents, also those added while a parent is
// inactive, and keep their creation order when others before them are destroyed (the list is
// compacted at the end of the frame, here across its first 64 slots).
TEST_F(PhysicsTest, PointQueriesFollowParentActivityAndCreationOrderAcrossDestroys) {
    GameObject& parent = world.CreateObject("Parent");
    std::vector<GameObject*> children;
    for (int i = 0; i < 70; ++i) {
        GameObject& c = world.CreateObject("C" + std::to_string(i), &parent);
        c.AddComponent<BoxCollider2D>();
        children.push_back(&c);
    }
    auto namesAt = [&](Vector2 point) {
        std::vector<Collider2D*> hits;
        world.OverlapPointAll(point, ~0u, hits);
        std::vector<std::string> names;
        for (Collider2D* c : hits) names.push_back(c->Object().name);
        return names;
    };
    for (int i = 0; i < 68; ++i) world.Destroy(*children[static_cast<std::size_t>(i)]);
    StepFrames(1);
    EXPECT_EQ(namesAt({0, 0}), (std::vector<std::string>{"C68", "C69"}));

    parent.SetActive(false);
    GameObject& late = world.CreateObject("Late", &parent);
    late.AddComponent<BoxCollider2D>();
    EXPECT_TRUE(namesAt({0, 0}).empty());
    children[69]->SetActive(false);
    parent.SetActive(true);
    EXPECT_EQ(namesAt({0, 0}), (std::vector<std::string>{"C68", "Late"}));

    // A trigger reaches the reactivated ones in the physics step too.
    GameObject& shot = world.CreateObject("Shot");
    shot.AddComponent<BoxCollider2D>().isTrigger = true;
    shot.AddComponent<Rigidbody2D>().gravityScale = 0;
    Probe& probe = shot.AddComponent<Probe>();
    StepFrames(1);
    EXPECT_EQ(probe.triggerCount, 2);
}

TEST_F(PhysicsTest, CircleAndScaledBoxPointTests) {
    GameObject& circle = world.CreateObject("Circle");
    circle.transform.SetLocalPosition({2, 2, 0});
    circle.transform.SetLocalScale({2, 2, 1});
    circle.AddComponent<CircleCollider2D>().radius = 0.5f;  // world radius 1
    GameObject& box = world.CreateObject("Box");
    box.transform.SetLocalScale({4, 1, 1});
    box.AddComponent<BoxCollider2D>().offset = {0.5f, 0};  // spans x in [0, 4] at this scale
    struct Case {
        Vector2 point;
        const char* expected;  // empty: none
    };
    const Case cases[] = {{{2.7f, 2.7f}, "Circle"}, {{2.8f, 2.8f}, ""},  {{3, 2}, "Circle"},
                          {{3.9f, 0.4f}, "Box"},    {{-0.1f, 0}, ""},     {{4.1f, 0}, ""}};
    std::vector<Collider2D*> hits;
    for (const Case& c : cases) {
        world.OverlapPointAll(c.point, world.LayerMask({"Default"}), hits);
        EXPECT_EQ(hits.empty() ? std::string() : hits.front()->Object().name, c.expected)
            << "at " << c.point.x << "," << c.point.y;
    }
}

// --- camera ---

TEST_F(PhysicsTest, CameraMapsScreenCornersAndCentreAndRoundTrips) {
    GameObject& camObject = world.CreateObject("Main Camera");
    Camera& cam = camObject.AddComponent<Camera>();
    ASSERT_EQ(world.MainCamera(), &cam);
    struct Case {
        Vector3 cameraAt;
        Vector3 screen;
        Vector3 expectedWorld;
    };
    const Case cases[] = {
        {{0, 0, 0}, {0, 0, 0}, {-6.4f, -3.6f, 0}},       {{0, 0, 0}, {1280, 720, 0}, {6.4f, 3.6f, 0}},
        {{0, 0, 0}, {640, 360, 0}, {0, 0, 0}},           {{0, 0, 0}, {1280, 0, 0}, {6.4f, -3.6f, 0}},
        {{0, 0, 0}, {0, 720, 0}, {-6.4f, 3.6f, 0}},      {{0, 0, 0}, {740, 460, 10}, {1, 1, 10}},
        {{2, -1, -10}, {0, 0, 10}, {-4.4f, -4.6f, 0}},   {{2, -1, -10}, {640, 360, 0}, {2, -1, -10}},
    };
    for (const Case& c : cases) {
        camObject.transform.SetLocalPosition(c.cameraAt);
        const Vector3 w = cam.ScreenToWorldPoint(c.screen);
        EXPECT_NEAR(w.x, c.expectedWorld.x, 1e-4f);
        EXPECT_NEAR(w.y, c.expectedWorld.y, 1e-4f);
        EXPECT_NEAR(w.z, c.expectedWorld.z, 1e-4f);
        const Vector3 back = cam.WorldToScreenPoint(w);
        EXPECT_NEAR(back.x, c.screen.x, 1e-2f);
        EXPECT_NEAR(back.y, c.screen.y, 1e-2f);
        EXPECT_NEAR(back.z, c.screen.z, 1e-4f);
    }
}

// --- touch phases ---

TEST(InputTest, TouchPhasesFollowPressesMovesAndReleases) {
    // Before one frame: Tap is down and up, Retap up and down again, TapHold down, up and down.
    enum class Op { Down, Move, Up, Tap, Retap, TapHold, None };
    struct Frame {
        Op op;
        Vector2 at;
        std::vector<TouchPhase> expected;  // finger 0's phase this frame; empty: no touch
    };
    using P = TouchPhase;
    struct Case {
        const char* name;
        std::vector<Frame> frames;
    };
    const Case cases[] = {
        {"press, hold, drag, hold, release",
         {{Op::Down, {10, 10}, {P::Began}},
          {Op::None, {}, {P::Stationary}},
          {Op::Move, {20, 10}, {P::Moved}},
          {Op::Move, {20, 10}, {P::Stationary}},  // a move to the same place is no move
          {Op::Up, {25, 10}, {P::Ended}},
          {Op::None, {}, {}}}},
        {"press and release within one frame",
         {{Op::None, {}, {}}, {Op::Tap, {5, 5}, {P::Began}}, {Op::None, {}, {P::Ended}}, {Op::None, {}, {}}}},
        {"lift and press again within one frame: a new touch that stays down",
         {{Op::Down, {5, 5}, {P::Began}},
          {Op::None, {}, {P::Stationary}},
          {Op::Retap, {6, 6}, {P::Began}},
          {Op::None, {}, {P::Stationary}},
          {Op::Move, {9, 9}, {P::Moved}},
          {Op::Up, {9, 9}, {P::Ended}}}},
        {"tap and press again within one frame",
         {{Op::TapHold, {5, 5}, {P::Began}}, {Op::None, {}, {P::Stationary}}, {Op::Up, {5, 5}, {P::Ended}}}},
        {"a tap, then a press before its end is reported: the press wins",
         {{Op::Tap, {5, 5}, {P::Began}},
          {Op::Down, {7, 7}, {P::Began}},
          {Op::None, {}, {P::Stationary}},
          {Op::Up, {7, 7}, {P::Ended}}}},
        {"move and release without a press do nothing",
         {{Op::Move, {5, 5}, {}}, {Op::Up, {5, 5}, {}}, {Op::None, {}, {}}}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        World world;
        Input& input = world.TouchInput();
        for (std::size_t f = 0; f < c.frames.size(); ++f) {
            const Frame& frame = c.frames[f];
            switch (frame.op) {
                case Op::Down: input.PointerDown(0, frame.at); break;
                case Op::Move: input.PointerMove(0, frame.at); break;
                case Op::Up: input.PointerUp(0, frame.at); break;
                case Op::Tap:
                    input.PointerDown(0, frame.at);
                    input.PointerUp(0, frame.at);
                    break;
                case Op::Retap:
                    input.PointerUp(0, frame.at);
                    input.PointerDown(0, frame.at);
                    break;
                case Op::TapHold:
                    input.PointerDown(0, frame.at);
                    input.PointerUp(0, frame.at);
                    input.PointerDown(0, frame.at);
                    break;
                case Op::None: break;
            }
            world.Step(World::FIXED_FRAME_TIME);
            std::vector<TouchPhase> phases;
            for (int i = 0; i < input.TouchCount(); ++i) phases.push_back(input.GetTouch(i).phase);
            EXPECT_EQ(phases, frame.expected) << "frame " << f;
            if (!frame.expected.empty() && frame.op != Op::None) {
                EXPECT_EQ(input.GetTouch(0).position, frame.at) << "frame " << f;
            }
        }
    }
}

TEST(InputTest, FingersAreReportedIndependently) {
    World world;
    Input& input = world.TouchInput();
    input.PointerDown(0, {1, 1});
    world.Step(World::FIXED_FRAME_TIME);
    input.PointerDown(3, {9, 9});
    input.PointerMove(0, {2, 2});
    world.Step(World::FIXED_FRAME_TIME);
    ASSERT_EQ(input.TouchCount(), 2);
    EXPECT_EQ(input.GetTouch(0).fingerId, 0);
    EXPECT_EQ(input.GetTouch(0).phase, TouchPhase::Moved);
    EXPECT_EQ(input.GetTouch(1).fingerId, 3);
    EXPECT_EQ(input.GetTouch(1).phase, TouchPhase::Began);
    EXPECT_EQ(input.PrimaryPosition(), (Vector2{2, 2}));
    input.ReleaseAll();
    world.Step(World::FIXED_FRAME_TIME);
    EXPECT_EQ(input.TouchCount(), 2);
    EXPECT_EQ(input.GetTouch(0).phase, TouchPhase::Ended);
    EXPECT_EQ(input.GetTouch(1).phase, TouchPhase::Ended);
    world.Step(World::FIXED_FRAME_TIME);
    EXPECT_EQ(input.TouchCount(), 0);
    input.PointerDown(-1, {0, 0});  // out of range: ignored
    input.PointerDown(Input::MAX_TOUCHES, {0, 0});
    world.Step(World::FIXED_FRAME_TIME);
    EXPECT_EQ(input.TouchCount(), 0);
}

// The back key as the game reads it, frame by frame, for the ways a driver reports it between frames.
TEST(InputTest, TheBackKeyCountsInEveryFrameItIsDownAndOnceForAPressShorterThanAFrame) {
    struct Case {
        const char* name;
        std::vector<std::vector<bool>> reports;  // before each frame, the key states reported in order
        std::vector<bool> held;                  // what each frame reads
    };
    const Case cases[] = {
        {"pressed and let go between two frames", {{true, false}, {}, {}}, {true, false, false}},
        {"two short presses before one frame count once", {{true, false, true, false}, {}}, {true, false}},
        {"held over three frames", {{true}, {}, {}, {false}, {}}, {true, true, true, false, false}},
        {"held, let go, then a short press", {{true}, {false}, {true, false}, {}}, {true, false, true, false}},
        {"never pressed", {{false}, {}}, {false, false}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        World world;
        Input& input = world.TouchInput();
        std::vector<bool> read;
        for (const auto& before : c.reports) {
            for (bool down : before) input.SetBackKey(down);
            world.Step(World::FIXED_FRAME_TIME);
            read.push_back(input.BackKeyHeld());
        }
        EXPECT_EQ(read, c.held);
    }
}

// The world passes on a change of the application's state once, however often the driver reports it.
TEST(ApplicationPauseTest, EveryBehaviourHearsEachChangeOnce) {
    struct Listener : Behaviour {
        std::vector<bool>* heard = nullptr;
        void OnApplicationPause(bool paused) override { heard->push_back(paused); }
    };
    World world;
    std::vector<bool> first, second;
    world.CreateObject("A").AddComponent<Listener>().heard = &first;
    world.CreateObject("B").AddComponent<Listener>().heard = &second;
    world.Step(World::FIXED_FRAME_TIME);
    EXPECT_FALSE(world.ApplicationPaused());
    for (bool paused : {false, true, true, true, false, false, true, false}) world.SetApplicationPaused(paused);
    EXPECT_EQ(first, (std::vector<bool>{true, false, true, false}));
    EXPECT_EQ(second, first);
    EXPECT_FALSE(world.ApplicationPaused());
}

// --- UI ---

// A canvas with two overlapping buttons, "Lower" (created first) and "Upper" drawn over it, and a
// panel elsewhere that is a raycast target without a button.
struct UiScene {
    UiScene() {
        canvasObject = &world.CreateObject("Canvas");
        canvasObject->AddComponent<Canvas>();
        lower = &MakeButton("Lower", {400, 300}, {200, 100});  // x 300..500
        upper = &MakeButton("Upper", {450, 300}, {200, 100});  // x 350..550
        panel = &world.CreateObject("Panel", canvasObject);
        panel->transform.SetLocalPosition({1000, 600, 0});
        panel->transform.SetRectSize({100, 100});
        panel->AddComponent<Image>();
    }

    Button& MakeButton(const std::string& name, Vector3 at, Vector2 size) {
        GameObject& o = world.CreateObject(name, canvasObject);
        o.transform.SetLocalPosition(at);
        o.transform.SetRectSize(size);
        o.AddComponent<Image>();
        Button& b = o.AddComponent<Button>();
        b.onClick.Subscribe(this, [this, name] { clicks.push_back(name); });
        return b;
    }

    // Presses finger 0 at `from`, lets a frame pass, moves through `via`, releases at `to`.
    void Tap(Vector2 from, Vector2 to, const std::vector<Vector2>& via = {}) {
        Input& input = world.TouchInput();
        input.PointerDown(0, from);
        world.Step(World::FIXED_FRAME_TIME);
        for (Vector2 v : via) {
            input.PointerMove(0, v);
            world.Step(World::FIXED_FRAME_TIME);
        }
        input.PointerUp(0, to);
        world.Step(World::FIXED_FRAME_TIME);
        world.Step(World::FIXED_FRAME_TIME);
    }

    World world;
    GameObject* canvasObject = nullptr;
    Button* lower = nullptr;
    Button* upper = nullptr;
    GameObject* panel = nullptr;
    std::vector<std::string> clicks;
};

TEST(UiTest, AButtonIsClickedByATouchThatBeginsAndEndsOverIt) {
    UiScene ui;
    struct Case {
        const char* name;
        Vector2 from, to;
        std::vector<Vector2> via;
        std::vector<std::string> expected;
    };
    const Case cases[] = {
        {"tap on the lower button's uncovered part", {320, 300}, {320, 300}, {}, {"Lower"}},
        {"tap where both overlap: the upper one", {450, 300}, {450, 300}, {}, {"Upper"}},
        {"begin on one, end on the other", {320, 300}, {540, 300}, {}, {}},
        {"begin outside, end over a button", {100, 100}, {450, 300}, {}, {}},
        {"drag off and back before the release", {540, 300}, {540, 300}, {{800, 100}, {540, 300}}, {"Upper"}},
        {"end off the button", {540, 300}, {800, 100}, {}, {}},
        {"tap a plain panel", {1000, 600}, {1000, 600}, {}, {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ui.clicks.clear();
        ui.Tap(c.from, c.to, c.via);
        EXPECT_EQ(ui.clicks, c.expected);
    }
}

TEST(UiTest, APressAndReleaseWithinOneFrameClicks) {
    UiScene ui;
    ui.world.TouchInput().PointerDown(0, {320, 300});
    ui.world.TouchInput().PointerUp(0, {320, 300});
    ui.world.Step(World::FIXED_FRAME_TIME);
    EXPECT_TRUE(ui.clicks.empty()) << "Began this frame";
    ui.world.Step(World::FIXED_FRAME_TIME);
    EXPECT_EQ(ui.clicks, std::vector<std::string>{"Lower"});
}

TEST(UiTest, InteractabilityAndCanvasGroupsDecideWhatATapReaches) {
    struct Case {
        const char* name;
        std::function<void(UiScene&)> setup;
        Vector2 at;
        std::vector<std::string> expected;
        bool overUi;
    };
    const Case cases[] = {
        {"plain", [](UiScene&) {}, {450, 300}, {"Upper"}, true},
        {"upper not interactable: it still catches the touch",
         [](UiScene& t) { t.upper->interactable = false; }, {450, 300}, {}, true},
        {"upper's group lets touches through",
         [](UiScene& t) { t.upper->Object().AddComponent<CanvasGroup>().SetBlocksRaycasts(false); }, {450, 300},
         {"Lower"}, true},
        {"canvas group not interactable",
         [](UiScene& t) { t.canvasObject->AddComponent<CanvasGroup>().interactable = false; }, {450, 300}, {}, true},
        {"whole canvas lets touches through",
         [](UiScene& t) { t.canvasObject->AddComponent<CanvasGroup>().SetBlocksRaycasts(false); }, {450, 300}, {},
         false},
        {"upper's image is no raycast target",
         [](UiScene& t) { t.upper->Object().GetComponent<Image>()->SetRaycastTarget(false); }, {450, 300}, {"Lower"},
         true},
        {"upper hidden", [](UiScene& t) { t.upper->Object().SetActive(false); }, {450, 300}, {"Lower"}, true},
        {"canvas disabled", [](UiScene& t) { t.canvasObject->GetComponent<Canvas>()->SetEnabled(false); }, {450, 300},
         {}, false},
        {"a higher canvas covers the buttons",
         [](UiScene& t) {
             GameObject& top = t.world.CreateObject("Overlay");
             top.AddComponent<Canvas>().SetSortingOrder(5);
             GameObject& cover = t.world.CreateObject("Cover", &top);
             cover.transform.SetLocalPosition({640, 360, 0});
             cover.transform.SetRectSize({1280, 720});
             cover.AddComponent<Image>();
         },
         {450, 300}, {}, true},
        {"a lower canvas under the buttons changes nothing",
         [](UiScene& t) {
             GameObject& back = t.world.CreateObject("Backdrop");
             back.AddComponent<Canvas>().SetSortingOrder(-5);
             GameObject& cover = t.world.CreateObject("Back", &back);
             cover.transform.SetLocalPosition({640, 360, 0});
             cover.transform.SetRectSize({1280, 720});
             cover.AddComponent<Image>();
         },
         {450, 300}, {"Upper"}, true},
        {"empty space", [](UiScene&) {}, {100, 650}, {}, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        UiScene t;
        c.setup(t);
        Input& input = t.world.TouchInput();
        input.PointerDown(2, c.at);
        t.world.Step(World::FIXED_FRAME_TIME);
        EXPECT_EQ(t.world.IsPointerOverUI(2), c.overUi);
        EXPECT_FALSE(t.world.IsPointerOverUI(0)) << "no such finger";
        input.PointerUp(2, c.at);
        t.world.Step(World::FIXED_FRAME_TIME);
        EXPECT_EQ(t.clicks, c.expected);
    }
}

TEST(UiTest, AButtonDestroyedWhileHeldIsNotClicked) {
    UiScene ui;
    ui.world.TouchInput().PointerDown(0, {320, 300});
    ui.world.Step(World::FIXED_FRAME_TIME);
    ui.world.Destroy(ui.lower->Object());
    ui.world.TouchInput().PointerUp(0, {320, 300});
    ui.world.Step(World::FIXED_FRAME_TIME);
    ui.world.Step(World::FIXED_FRAME_TIME);
    EXPECT_TRUE(ui.clicks.empty());
}

}  // namespace
}  // namespace bh
