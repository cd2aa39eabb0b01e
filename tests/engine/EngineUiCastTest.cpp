// The UI ray cast's kept answers and subtree bounds: a cast after any change the engine allows
// finds what a plain walk of every canvas finds, within a frame and across frames; the UI input
// and the over-UI test of one touch share one walk while nothing changed between them.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <functional>
#include <random>
#include <string>
#include <vector>

#include "engine/Engine.h"
#include "tests/engine/EngineProbe.h"

namespace bh {
namespace {

using test::Probe;

// The cast as the UI event system defines it, walking every active object of every canvas with
// nothing kept and nothing passed over: the reference the engine's answers are held to.
GameObject* PlainCast(const std::vector<GameObject*>& canvases, Vector2 p) {
    GameObject* best = nullptr;
    int32_t bestOrder = 0;
    std::function<void(GameObject&, int32_t, Vector3, Vector3, float)> walk = [&](GameObject& o, int32_t order,
                                                                                Vector3 position, Vector3 scale,
                                                                                float angle) {
        if (!o.ActiveSelf()) return;
        if (auto* group = o.GetComponent<CanvasGroup>(); group && !group->BlocksRaycasts()) return;
        const Vector2 rect = o.transform.RectSize();
        const float hx = std::abs(rect.x * scale.x) / 2, hy = std::abs(rect.y * scale.y) / 2;
        const bool inside = p.x >= position.x - hx && p.x <= position.x + hx && p.y >= position.y - hy &&
                            p.y <= position.y + hy;
        if (o.transform.ClipsChildren() && !inside) return;
        if (inside)
            for (const auto& c : o.Components())
                if (Graphic* g = c->AsGraphic(); g && g->Enabled() && g->RaycastTarget() && (!best || order >= bestOrder)) {
                    best = &o;
                    bestOrder = order;
                }
        for (Transform* child : o.transform.Children()) {
            Vector3 childPosition = position, childScale = scale;
            float childAngle = angle;
            Transform::DescendFrame(*child, childPosition, childScale, childAngle);
            walk(child->gameObject, order, childPosition, childScale, childAngle);
        }
    };
    for (GameObject* o : canvases) {
        const auto* canvas = o->GetComponent<Canvas>();
        if (!canvas || !canvas->Enabled() || !o->ActiveInHierarchy()) continue;
        Vector3 position, scale;
        float angle = 0;
        o->transform.WorldFrame(position, scale, angle);
        walk(*o, canvas->SortingOrder(), position, scale, angle);
    }
    return best;
}

const char* NameOf(const GameObject* o) { return o ? o->name.c_str() : "nothing"; }

// A menu with a close button and a list button over a full-screen field image on a lower canvas;
// "Probe" runs the game's part of a frame in the update pass, after the UI input has cast.
struct MenuScene {
    MenuScene() {
        GameObject& back = world.CreateObject("FieldCanvas");
        back.AddComponent<Canvas>().SetSortingOrder(-1);
        field = &Rect("Field", back, {640, 360}, {1280, 720});
        GameObject& top = world.CreateObject("MenuCanvas");
        canvas = &top.AddComponent<Canvas>();
        canvases = {&back, &top};
        menu = &Rect("Menu", top, {640, 360}, {600, 400});
        menu->GetComponent<Image>()->SetRaycastTarget(false);
        group = &menu->AddComponent<CanvasGroup>();
        close = &Rect("Close", *menu, {250, 150}, {80, 80});   // at 890, 510
        list = &Rect("List", *menu, {0, -50}, {400, 200});     // 440..840, 210..410
        Rect("ListLabel", *list, {}, {380, 180}).GetComponent<Image>()->SetRaycastTarget(false);
        probe = &world.CreateObject("Probe").AddComponent<Probe>();
    }

    GameObject& Rect(const std::string& name, GameObject& parent, Vector2 at, Vector2 size) {
        GameObject& o = world.CreateObject(name, &parent);
        o.transform.SetLocalPosition({at.x, at.y, 0});
        o.transform.SetRectSize(size);
        o.AddComponent<Image>();
        return o;
    }

    World world;
    std::vector<GameObject*> canvases;
    Canvas* canvas = nullptr;
    GameObject* field = nullptr;
    GameObject* menu = nullptr;
    CanvasGroup* group = nullptr;
    GameObject* close = nullptr;
    GameObject* list = nullptr;
    Probe* probe = nullptr;
};

TEST(UiCastTest, AChangeBetweenTwoCastsOfOneFrameIsSeenByTheSecond) {
    struct Case {
        const char* name;
        Vector2 at;
        std::function<void(MenuScene&)> change;
        const char* before;
        const char* after;
        std::function<void(MenuScene&)> setup = {};  // before the frame
    };
    const Case cases[] = {
        {"the menu closed", {890, 510}, [](MenuScene& s) { s.menu->SetActive(false); }, "Close", "Field"},
        {"the button deactivated", {890, 510}, [](MenuScene& s) { s.close->SetActive(false); }, "Close", "Field"},
        {"the button moved away", {890, 510}, [](MenuScene& s) { s.close->transform.SetLocalX(-250); }, "Close", "Field"},
        {"the button moved under the finger", {400, 510},
         [](MenuScene& s) { s.close->transform.SetLocalPosition({-240, 150, 0}); }, "Field", "Close"},
        {"the menu slid away", {890, 510}, [](MenuScene& s) { s.menu->transform.SetLocalY(-400); }, "Close", "Field"},
        {"the menu moved by its world position", {890, 510},
         [](MenuScene& s) { s.menu->transform.SetPosition({100, 100, 0}); }, "Close", "Field"},
        {"the menu shrunk", {890, 510}, [](MenuScene& s) { s.menu->transform.SetLocalScale({0.5f, 0.5f, 1}); }, "Close",
         "Field"},
        {"the menu turned half round", {890, 510}, [](MenuScene& s) { s.menu->transform.SetLocalAngle(180); }, "Close",
         "Field"},
        {"the button's rectangle shrunk", {920, 540}, [](MenuScene& s) { s.close->transform.SetRectSize({20, 20}); },
         "Close", "Field"},
        {"the menu's group stopped blocking", {890, 510}, [](MenuScene& s) { s.group->SetBlocksRaycasts(false); },
         "Close", "Field"},
        {"the button stopped being a target", {890, 510},
         [](MenuScene& s) { s.close->GetComponent<Image>()->SetRaycastTarget(false); }, "Close", "Field"},
        {"the button's image disabled", {890, 510},
         [](MenuScene& s) { s.close->GetComponent<Image>()->SetEnabled(false); }, "Close", "Field"},
        {"the label became a target", {640, 310},
         [](MenuScene& s) { s.list->transform.Find("ListLabel")->gameObject.GetComponent<Image>()->SetRaycastTarget(true); },
         "List", "ListLabel"},
        {"the menu canvas disabled", {890, 510}, [](MenuScene& s) { s.canvas->SetEnabled(false); }, "Close", "Field"},
        {"the menu canvas sent below the field", {890, 510}, [](MenuScene& s) { s.canvas->SetSortingOrder(-2); },
         "Close", "Field"},
        {"the button moved under a hidden parent", {890, 510},
         [](MenuScene& s) {
             GameObject& hidden = s.world.CreateObject("Hidden", s.menu);
             hidden.SetActive(false);
             s.close->transform.SetParent(&hidden.transform);
         },
         "Close", "Field"},
        {"the list grew over the button", {890, 490},
         [](MenuScene& s) { s.list->transform.SetRectSize({600, 400}); }, "Close", "List"},  // 340..940, 110..510
        {"the button raised over the grown list", {890, 490},
         [](MenuScene& s) { s.close->transform.SetSiblingIndex(1); }, "List", "Close",
         [](MenuScene& s) { s.list->transform.SetRectSize({600, 400}); }},
        {"a cover opened over everything", {890, 510},
         [](MenuScene& s) { s.Rect("Cover", *s.menu, {}, {1280, 720}); }, "Close", "Cover"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        MenuScene s;
        if (c.setup) c.setup(s);
        std::string first, second;
        bool overUi = false;
        s.probe->onUpdate = [&](Probe&) {
            if (s.world.TouchInput().TouchCount() == 0) return;
            first = NameOf(s.world.RaycastUI(c.at));
            c.change(s);
            second = NameOf(s.world.RaycastUI(c.at));
            overUi = s.world.IsPointerOverUI(0);
            EXPECT_EQ(s.world.RaycastUI(c.at), PlainCast(s.canvases, c.at));
        };
        s.world.Step(World::FIXED_FRAME_TIME);
        s.world.TouchInput().PointerDown(0, c.at);
        s.world.Step(World::FIXED_FRAME_TIME);  // the UI input casts first, then the probe
        EXPECT_EQ(first, c.before);
        EXPECT_EQ(second, c.after);
        EXPECT_TRUE(overUi) << "the field image is UI too";
    }
}

TEST(UiCastTest, ADestroyedMenuIsGoneFromTheFirstCastAfterTheFrame) {
    MenuScene s;
    s.world.TouchInput().PointerDown(0, {890, 510});
    s.world.Step(World::FIXED_FRAME_TIME);
    EXPECT_EQ(s.world.RaycastUI({890, 510}), s.close);
    s.world.Destroy(*s.menu);  // outside a frame: at once
    EXPECT_EQ(s.world.RaycastUI({890, 510}), s.field);
    s.world.Destroy(*s.field);
    EXPECT_EQ(s.world.RaycastUI({890, 510}), nullptr);
}

TEST(UiCastTest, OneTouchIsWalkedOnceByTheUiInputAndTheOverUiTest) {
    MenuScene s;
    bool overUi = false;
    s.probe->onUpdate = [&](Probe&) {
        if (s.world.TouchInput().TouchCount() > 0) overUi = s.world.IsPointerOverUI(0);
    };
    s.world.TouchInput().PointerDown(0, {890, 510});
    const uint64_t walks = s.world.UiCastWalks();
    s.world.Step(World::FIXED_FRAME_TIME);
    EXPECT_TRUE(overUi);
    EXPECT_EQ(s.world.UiCastWalks(), walks + 1) << "the over-UI test took the UI input's answer";

    // Labels and world sprites that move every frame change nothing a cast can see.
    GameObject& label = s.world.CreateObject("Label", s.menu);
    label.AddComponent<Text>().SetRaycastTarget(false);
    GameObject& sprite = s.world.CreateObject("Sprite");
    sprite.AddComponent<SpriteRenderer>();
    EXPECT_EQ(s.world.RaycastUI({890, 510}), s.close);
    const uint64_t version = s.world.UiVersion(), walked = s.world.UiCastWalks();
    label.transform.SetLocalPosition({10, 20, 0});
    label.transform.SetRectSize({300, 300});
    sprite.transform.SetLocalScale({3, 3, 1});
    EXPECT_EQ(s.world.UiVersion(), version);
    EXPECT_EQ(s.world.RaycastUI({890, 510}), s.close);
    EXPECT_EQ(s.world.UiCastWalks(), walked);
}

// An arm of three objects, only the last a target: the bounds kept for the first two must follow
// the last wherever a change of theirs puts it, through rotation, mirroring and scale.
TEST(UiCastTest, ASubtreesBoundsFollowItsDeepestTargetThroughEveryTransform) {
    struct Case {
        const char* name;
        std::function<void(Transform& root, Transform& arm, Transform& hand)> change;
    };
    const Case cases[] = {
        {"the arm turned a quarter", [](Transform&, Transform& arm, Transform&) { arm.SetLocalAngle(90); }},
        {"the arm turned a little", [](Transform&, Transform& arm, Transform&) { arm.SetLocalAngle(30); }},
        {"the root turned half round", [](Transform& root, Transform&, Transform&) { root.SetLocalAngle(180); }},
        {"the arm mirrored", [](Transform&, Transform& arm, Transform&) { arm.SetLocalScale({-1, 1, 1}); }},
        {"the root squashed and flipped", [](Transform& root, Transform&, Transform&) { root.SetLocalScale({2, -0.5f, 1}); }},
        {"the hand reached far out", [](Transform&, Transform&, Transform& hand) { hand.SetLocalPosition({900, -300, 0}); }},
        {"the hand grew", [](Transform&, Transform&, Transform& hand) { hand.SetRectSize({600, 600}); }},
        {"the arm moved in the world", [](Transform&, Transform& arm, Transform&) { arm.SetPosition({100, 650, 0}); }},
        {"the hand moved to the root", [](Transform& root, Transform&, Transform& hand) { hand.SetParent(&root); }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        World world;
        GameObject& canvas = world.CreateObject("Canvas");
        canvas.AddComponent<Canvas>();
        GameObject& root = world.CreateObject("Root", &canvas);
        root.transform.SetLocalPosition({640, 360, 0});
        root.transform.SetRectSize({100, 100});
        root.AddComponent<Text>().SetRaycastTarget(false);
        GameObject& arm = world.CreateObject("Arm", &root);
        arm.transform.SetLocalPosition({100, 0, 0});
        GameObject& hand = world.CreateObject("Hand", &arm);
        hand.transform.SetLocalPosition({200, 0, 0});
        hand.transform.SetRectSize({40, 40});
        hand.AddComponent<Image>();
        const std::vector<GameObject*> canvases{&canvas};
        const Vector2 before = hand.transform.Position().XY();
        ASSERT_EQ(world.RaycastUI(before), &hand);
        c.change(root.transform, arm.transform, hand.transform);
        const Vector2 after = hand.transform.Position().XY();
        EXPECT_EQ(world.RaycastUI(after), &hand) << "at " << after.x << ", " << after.y;
        EXPECT_EQ(world.RaycastUI(before), PlainCast(canvases, before));
        for (const Vector2 edge : {Vector2{after.x + 19, after.y + 19}, Vector2{after.x - 19, after.y - 19},
                                   Vector2{after.x + 300, after.y}, Vector2{after.x, after.y - 300}})
            EXPECT_EQ(world.RaycastUI(edge), PlainCast(canvases, edge)) << "at " << edge.x << ", " << edge.y;
    }
}

// Random trees under three canvases, changed one engine call at a time in every way the UI cast
// can see; after each change, casts at object centres, at random points and at points asked
// before (the kept answers) match the plain walk.
TEST(UiCastTest, AfterEveryKindOfChangeACastFindsWhatAPlainWalkFinds) {
    std::mt19937 rng(16);
    auto chance = [&](int percent) { return static_cast<int>(rng() % 100) < percent; };
    auto uniform = [&](float lo, float hi) { return std::uniform_real_distribution<float>(lo, hi)(rng); };
    auto pick = [&](const auto& v) { return v[rng() % std::size(v)]; };
    const float SCALES[] = {1, 1, 1, 0.5f, 2, -1, 0};
    const float ANGLES[] = {0, 0, 0, 0, 0, 30, 90};

    World world;
    std::vector<GameObject*> canvases, objects;
    auto decorate = [&](GameObject& o, bool rootChild) {
        o.transform.SetLocalPosition(rootChild ? Vector3{uniform(0, 1280), uniform(0, 720), 0}
                                               : Vector3{uniform(-200, 200), uniform(-200, 200), 0});
        o.transform.SetRectSize({uniform(10, 400), uniform(10, 300)});
        if (chance(20)) o.transform.SetLocalScale({pick(SCALES), pick(SCALES), 1});
        if (chance(10)) o.transform.SetLocalAngle(pick(ANGLES));
        if (chance(60)) {
            Image& image = o.AddComponent<Image>();
            image.SetRaycastTarget(chance(70));
            image.SetEnabled(chance(90));
        }
        if (chance(20)) o.AddComponent<Text>().SetRaycastTarget(false);
        if (chance(10)) o.AddComponent<CanvasGroup>().SetBlocksRaycasts(chance(50));
        if (chance(8)) o.transform.SetClipsChildren(true);
        if (chance(10)) o.SetActive(false);
    };
    for (int c = 0; c < 3; ++c) {
        GameObject& root = world.CreateObject("Canvas" + std::to_string(c));
        root.AddComponent<Canvas>().SetSortingOrder(static_cast<int32_t>(rng() % 3) - 1);
        canvases.push_back(&root);
        objects.push_back(&root);
        for (int i = 0; i < 30; ++i) {
            GameObject* parent = chance(40) ? &root : pick(objects);
            GameObject& o = world.CreateObject("O" + std::to_string(objects.size()), parent);
            decorate(o, parent == &root);
            objects.push_back(&o);
        }
    }
    auto isCanvas = [&](const GameObject* o) { return std::find(canvases.begin(), canvases.end(), o) != canvases.end(); };
    auto within = [](const GameObject* o, const GameObject* root) {
        for (const Transform* t = &o->transform; t; t = t->Parent())
            if (&t->gameObject == root) return true;
        return false;
    };
    auto anyImage = [&]() -> Image* {
        for (int tries = 0; tries < 20; ++tries)
            if (auto* image = pick(objects)->GetComponent<Image>()) return image;
        return nullptr;
    };

    const std::vector<std::function<void()>> changes = {
        [&] { pick(objects)->transform.SetLocalPosition({uniform(-300, 1300), uniform(-300, 800), 0}); },
        [&] { pick(objects)->transform.SetLocalX(uniform(-300, 300)); },
        [&] { pick(objects)->transform.SetLocalY(uniform(-300, 300)); },
        [&] { pick(objects)->transform.SetPosition({uniform(0, 1280), uniform(0, 720), 0}); },
        [&] { pick(objects)->transform.SetLocalScale({pick(SCALES), pick(SCALES), 1}); },
        [&] { pick(objects)->transform.SetLocalAngle(pick(ANGLES)); },
        [&] { pick(objects)->transform.SetAngle(pick(ANGLES)); },
        [&] { pick(objects)->transform.SetRectSize({uniform(0, 500), uniform(0, 400)}); },
        [&] { pick(objects)->transform.SetClipsChildren(chance(50)); },
        [&] {
            GameObject* o = pick(objects);
            o->SetActive(!o->ActiveSelf());
        },
        [&] {
            GameObject* o = pick(objects);
            GameObject* to = pick(objects);
            if (!isCanvas(o) && !within(to, o)) o->transform.SetParent(&to->transform, chance(50));
        },
        [&] { pick(objects)->transform.SetSiblingIndex(static_cast<int>(rng() % 4)); },
        [&] {
            if (Image* image = anyImage()) image->SetRaycastTarget(!image->RaycastTarget());
        },
        [&] {
            if (Image* image = anyImage()) image->SetEnabled(!image->Enabled());
        },
        [&] {
            GameObject* o = pick(objects);
            if (auto* group = o->GetComponent<CanvasGroup>())
                group->SetBlocksRaycasts(!group->BlocksRaycasts());
            else
                o->AddComponent<CanvasGroup>().SetBlocksRaycasts(chance(50));
        },
        [&] {
            Canvas* canvas = pick(canvases)->GetComponent<Canvas>();
            if (chance(50))
                canvas->SetEnabled(!canvas->Enabled());
            else
                canvas->SetSortingOrder(static_cast<int32_t>(rng() % 3) - 1);
        },
        [&] { pick(objects)->AddComponent<Image>(); },
        [&] {
            GameObject* parent = pick(objects);
            GameObject& o = world.CreateObject("O" + std::to_string(objects.size()), parent);
            decorate(o, isCanvas(parent));
            objects.push_back(&o);
        },
        [&] {
            GameObject* o = pick(objects);
            if (isCanvas(o) || o->transform.Children().size() > 2) return;  // the trees keep their size
            std::erase_if(objects, [&](GameObject* x) { return within(x, o); });
            world.Destroy(*o);  // outside a frame: at once
        },
    };

    std::vector<Vector2> asked;
    int hits = 0;
    for (int step = 0; step < 3000; ++step) {
        const std::size_t kind = rng() % changes.size();
        changes[kind]();
        std::vector<Vector2> points;
        for (int i = 0; i < 4; ++i) points.push_back(pick(objects)->transform.Position().XY());
        points.push_back({uniform(0, 1280), uniform(0, 720)});
        if (!asked.empty())
            for (int i = 0; i < 3; ++i) points.push_back(pick(asked));
        for (const Vector2 p : points) {
            SCOPED_TRACE("step " + std::to_string(step) + ", change " + std::to_string(kind));
            GameObject* expected = PlainCast(canvases, p);
            ASSERT_EQ(NameOf(world.RaycastUI(p)), std::string(NameOf(expected))) << "at " << p.x << ", " << p.y;
            ASSERT_EQ(world.RaycastUI(p), expected) << "asked again";
            hits += expected != nullptr;
            asked.push_back(p);
            if (asked.size() > 8) asked.erase(asked.begin());
        }
    }
    EXPECT_GT(hits, 2000) << "the test looks at real hits";
}

}  // namespace
}  // namespace bh
