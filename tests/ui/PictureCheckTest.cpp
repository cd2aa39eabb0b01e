// The picture check of the battle screen's loose pieces: with each menu open in turn (and none),
// the tutorial's instruction box at each step, damage numbers of every length thrown over the enemy
// and at the screen's corners, the online list open and the quit question up, none of the damage
// numbers, the instruction box and the online button with its list is drawn over an open menu's
// window or a popup's window, and none of them leaves the screen; no label beneath the instruction
// box shows through it, and the tutorial's ring crosses no label of an open menu; the battle screen's
// toggles and their captions lie wholly under an open menu or wholly clear of it, and the numbers over
// the evolution opponent leave its health read-out uncovered. It reads the
// scene's rectangles and the drawer's order: the root canvases by sorting order, each drawn through
// its hierarchy in order.
// And the gold boxes a kill throws come to rest on the screen where no control lies over them.
#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <unordered_map>
#include <vector>

#include "battle/ArmyManager.h"
#include "battle/BattleManager.h"
#include "battle/EvolutionManager.h"
#include "battle/FloatingText.h"
#include "battle/ObjectPool.h"
#include "tests/online/OnlineFixture.h"
#include "ui/Menu.h"
#include "ui/Tutorial.h"
#include "ui/TutorialGuide.h"
#include "ui/UIManager.h"

namespace bh::test {
namespace {

struct Box {
    float left, bottom, right, top;
};

Box BoxOf(const GameObject& o) {
    Vector3 position, scale;
    float angle = 0;
    o.transform.WorldFrame(position, scale, angle);
    const float w = o.transform.RectSize().x * std::abs(scale.x),
                h = o.transform.RectSize().y * std::abs(scale.y);
    return {position.x - w / 2, position.y - h / 2, position.x + w / 2, position.y + h / 2};
}

bool Overlap(const Box& a, const Box& b) {
    return a.left < b.right && b.left < a.right && a.bottom < b.top && b.bottom < a.top;
}

bool Contains(const Box& outer, const Box& inner) {
    return outer.left <= inner.left && inner.right <= outer.right && outer.bottom <= inner.bottom &&
           inner.top <= outer.top;
}

std::string Describe(const Box& b) {
    return "(" + std::to_string(b.left) + ", " + std::to_string(b.bottom) + ") - (" +
           std::to_string(b.right) + ", " + std::to_string(b.top) + ")";
}

// On screen: active, under an enabled canvas, and not faded out by a canvas group.
bool Visible(const GameObject& o) {
    if (!o.ActiveInHierarchy()) return false;
    float alpha = 1;
    for (const Transform* t = &o.transform; t; t = t->Parent()) {
        if (const auto* group = t->gameObject.GetComponent<CanvasGroup>()) alpha *= group->alpha;
        if (const auto* canvas = t->gameObject.GetComponent<Canvas>(); canvas && !canvas->Enabled())
            return false;
    }
    return alpha > 0.002f;
}

constexpr Vector2 BOX_HALF{30, 25};  // a gold box's picture, canvas pixels

// The pooled labels (damage numbers, gold labels) come and go over the field: not controls.
bool InPool(const GameObject& o) {
    for (const Transform* t = &o.transform; t; t = t->Parent()) {
        const std::string& name = t->gameObject.name;
        if (name == "TextParent" || name == "GoldTextParent" || name == "GoodsTextParent") return true;
    }
    return false;
}

bool OnCanvas(const GameObject& o) {
    for (const Transform* t = &o.transform; t; t = t->Parent())
        if (t->gameObject.GetComponent<Canvas>()) return true;
    return false;
}

class PictureCheckTest : public ::testing::Test {
protected:
    PictureCheckTest() { Log::SetQuiet(true); }
    ~PictureCheckTest() override { Log::SetQuiet(false); }

    // The drawer's sequence: root canvases by sorting order (creation order among equals), each
    // walked through its hierarchy.
    void NumberDrawOrder(World& world) {
        order.clear();
        std::vector<std::pair<int32_t, const GameObject*>> roots;
        world.ForEachObject([&](const GameObject& o) {
            const Canvas* canvas = o.GetComponent<Canvas>();
            if (!canvas) return;
            for (const Transform* up = o.transform.Parent(); up; up = up->Parent())
                if (up->gameObject.GetComponent<Canvas>()) return;
            roots.emplace_back(canvas->SortingOrder(), &o);
        });
        std::stable_sort(roots.begin(), roots.end(),
                         [](const auto& a, const auto& b) { return a.first < b.first; });
        int64_t next = 0;
        const auto walk = [&](const auto& self, const GameObject& o) -> void {
            order[&o] = next++;
            for (const Transform* child : o.transform.Children()) self(self, child->gameObject);
        };
        for (const auto& root : roots) walk(walk, *root.second);
    }

    // Every checked piece on screen, and under every open window it meets.
    void Check(OnlineRun& run, const std::string& situation) {
        NumberDrawOrder(run.world);
        std::vector<std::pair<std::string, const GameObject*>> pieces;
        for (const GameObject* number : ObjectPool::Instance()->floatingTextList)
            if (const Text* text = number->GetComponentInChildren<Text>(); text && Visible(text->Object()))
                pieces.emplace_back("damage number " + text->text, &text->Object());
        for (const char* name : {"TutorialTextImage", "TutorialArrow", "OnlineButton", "OnlineMenu"})
            if (const GameObject* o = Find(run, name); o && Visible(*o)) pieces.emplace_back(name, o);
        std::vector<std::pair<std::string, const GameObject*>> windows;
        for (const Menu* menu : UIManager::Instance()->menuPanels)
            if (menu && menu->IsOpen()) windows.emplace_back(menu->Object().name, &menu->Object());
        for (const char* name :
             {"TwoButtonWindow", "RewardWindow", "RankPopWindow", "ChatPanel", "LoginPanelWindow"})
            if (const GameObject* o = Find(run, name); o && Visible(*o)) windows.emplace_back(name, o);

        // The battle screen's toggles and their captions lie wholly under an open menu or wholly clear of it.
        for (const char* name : {"AutoAttackButton", "AutoAttackButtonCaption", "AutoSkillButton",
                                 "AutoSkillButtonCaption"})
            if (const GameObject* o = Find(run, name); o && Visible(*o))
                for (const Menu* menu : UIManager::Instance()->menuPanels)
                    if (menu && menu->IsOpen() && Overlap(BoxOf(*o), BoxOf(menu->Object())) &&
                        !Contains(BoxOf(menu->Object()), BoxOf(*o)))
                        ADD_FAILURE() << situation << ": " << menu->Object().name << "'s edge cuts " << name
                                      << " at " << Describe(BoxOf(*o));
        // The evolution battle's read-out of the opponent's health stays readable under the numbers.
        for (const char* name : {"EvolutionHpText", "EvolutionHpBar"})
            if (const GameObject* o = Find(run, name); o && Visible(*o))
                for (const auto& [what, piece] : pieces)
                    if (Overlap(BoxOf(*piece), BoxOf(*o)))
                        ADD_FAILURE() << situation << ": " << what << " covers " << name << " at "
                                      << Describe(BoxOf(*piece));
        // The instruction box keeps clear of the battle's own read-outs and buttons, shown or not yet.
        if (const GameObject* box = Find(run, "TutorialTextImage"); box && Visible(*box))
            for (const char* name :
                 {"BossTimer", "ChallengeBossButton", "ArmyHpBar", "BoostGauge", "EvolutionTimer",
                  "EvolutionHpBar", "EvolutionHpText", "AutoAttackButton", "OnlineButton"})
                if (const GameObject* o = Find(run, name); o && Overlap(BoxOf(*box), BoxOf(*o)))
                    ADD_FAILURE() << situation << ": the instruction box covers " << name;
        // Inside a menu the ring round the step's control leaves the labels beside it readable.
        if (const GameObject* ring = Find(run, "TutorialFocus"); ring && Visible(*ring))
            for (const auto& [name, window] : windows)
                run.world.ForEachObject([&](const GameObject& o) {
                    const Text* text = o.GetComponent<Text>();
                    if (!text || text->text.empty() || !Visible(o) || !Overlap(BoxOf(*ring), BoxOf(o))) return;
                    const auto at = order.find(&o);
                    if (at == order.end() || at->second > order.at(ring)) return;  // drawn over the ring
                    bool inWindow = false;
                    for (const Transform* t = &o.transform; t && !inWindow; t = t->Parent())
                        inWindow = &t->gameObject == window;
                    // A label inside the ring (the control's own) is what it marks; one its edge crosses is not.
                    if (inWindow && !Contains(BoxOf(*ring), BoxOf(o)))
                        ADD_FAILURE() << situation << ": the ring crosses " << o.name << " \"" << text->text << "\"";
                });
        // A label drawn before the instruction box and under it must not show through it.
        if (const GameObject* box = Find(run, "TutorialTextImage"); box && Visible(*box)) {
            const Image* boxImage = box->GetComponent<Image>();
            const CanvasGroup* group = box->GetComponent<CanvasGroup>();
            const float opacity = (boxImage ? boxImage->color.a : 0) * (group ? group->alpha : 1);
            const auto boxAt = order.find(box);
            run.world.ForEachObject([&](const GameObject& o) {
                const Text* text = o.GetComponent<Text>();
                if (!text || !text->Enabled() || text->text.empty() || text->color.a <= 0.01f || !Visible(o)) return;
                for (const Transform* t = &o.transform; t; t = t->Parent())
                    if (&t->gameObject == box) return;  // its own text
                const auto at = order.find(&o);
                if (boxAt == order.end() || at == order.end() || at->second > boxAt->second) return;
                if (Overlap(BoxOf(o), BoxOf(*box)) && opacity < 0.99f)
                    ADD_FAILURE() << situation << ": " << o.name << " \"" << text->text
                                  << "\" shows through the instruction box (opacity " << opacity << ")";
            });
        }
        // The guide's arrow touches what its ring marks: its tip lies inside the target, and the
        // ring and the arrow are drawn over the buff bar they may reach into.
        if (const GameObject* arrow = Find(run, "TutorialArrow"); arrow && Visible(*arrow)) {
            const Tutorial* tutorial = GameController::Instance()->Tutorial;
            const GameObject* guideObject = Find(run, "TutorialGuide");
            const TutorialGuide* guide = guideObject ? guideObject->GetComponent<TutorialGuide>() : nullptr;
            TutorialGuide::Rect target;
            if (tutorial && guide && guide->Target(tutorial->tutorialState, target)) {
                const Box arrowBox = BoxOf(*arrow);
                const float tipX = (arrowBox.left + arrowBox.right) / 2, tipY = arrowBox.bottom;
                const Box t{target.centre.x - target.size.x / 2, target.centre.y - target.size.y / 2,
                            target.centre.x + target.size.x / 2, target.centre.y + target.size.y / 2};
                if (!(tipX >= t.left && tipX <= t.right && tipY >= t.bottom && tipY <= t.top))
                    ADD_FAILURE() << situation << ": the arrow's tip (" << tipX << ", " << tipY
                                  << ") is not inside its target " << Describe(t);
            }
        }
        if (const GameObject* bar = Find(run, "BuffBar"); bar && Visible(*bar))
            for (const char* name : {"TutorialFocus", "TutorialArrow"})
                if (const GameObject* o = Find(run, name); o && Visible(*o) && Overlap(BoxOf(*o), BoxOf(*bar)) &&
                                                           order.at(o) < order.at(bar))
                    ADD_FAILURE() << situation << ": the buff bar is drawn over " << name;
        CheckControlsApart(run, situation);
        for (const auto& [what, piece] : pieces) {
            const Box box = BoxOf(*piece);
            if (box.left < -0.5f || box.bottom < -0.5f || box.right > Camera::SCREEN_WIDTH + 0.5f ||
                box.top > Camera::SCREEN_HEIGHT + 0.5f)
                ADD_FAILURE() << situation << ": " << what << " leaves the screen at " << Describe(box);
            for (const auto& [name, window] : windows)
                if (Overlap(box, BoxOf(*window)) && order.at(piece) > order.at(window))
                    ADD_FAILURE() << situation << ": " << what << " is drawn over " << name << " at "
                                  << Describe(box);
        }
    }

    // No two controls a finger can reach overlap (a control inside another, a button on its own
    // window, is part of it): every button and the banner that a touch at its centre reaches.
    void CheckControlsApart(OnlineRun& run, const std::string& situation) {
        std::vector<const GameObject*> controls;
        run.world.ForEachObject([&](const GameObject& o) {
            if ((!o.GetComponent<Button>() && o.name != "AdBanner") || !Visible(o) || !OnCanvas(o)) return;
            const Box b = BoxOf(o);
            // A layer over the whole screen (a tap beside the online list closes it) lies behind the rest.
            if (b.right - b.left >= Camera::SCREEN_WIDTH && b.top - b.bottom >= Camera::SCREEN_HEIGHT) return;
            const GameObject* hit = run.world.RaycastUI({(b.left + b.right) / 2, (b.bottom + b.top) / 2});
            for (const GameObject* up = hit; up; up = up->transform.Parent() ? &up->transform.Parent()->gameObject : nullptr)
                if (up == &o) {
                    controls.push_back(&o);
                    return;
                }
        });
        const auto within = [](const GameObject* inner, const GameObject* outer) {
            for (const Transform* t = &inner->transform; t; t = t->Parent())
                if (&t->gameObject == outer) return true;
            return false;
        };
        for (std::size_t i = 0; i < controls.size(); ++i)
            for (std::size_t j = i + 1; j < controls.size(); ++j) {
                const GameObject* a = controls[i];
                const GameObject* b = controls[j];
                if (within(a, b) || within(b, a) || !Overlap(BoxOf(*a), BoxOf(*b))) continue;
                ADD_FAILURE() << situation << ": " << a->name << " at " << Describe(BoxOf(*a)) << " overlaps "
                              << b->name << " at " << Describe(BoxOf(*b));
            }
    }

    GameObject* Find(OnlineRun& run, std::string_view name) {
        auto it = found.find(std::string(name));
        if (it != found.end()) return it->second;
        GameObject* o = nullptr;
        run.world.ForEachObject([&](GameObject& each) {
            if (!o && each.name == name) o = &each;
        });
        found.emplace(std::string(name), o);
        return o;
    }

    // Throws numbers of every length over the enemy and at the corners, and checks every frame of their rise.
    void ThrowNumbersAndCheck(OnlineRun& run, const std::string& situation) {
        struct Throw {
            int64_t value;
            FloatingTextType type;
            Vector3 at;
        };
        const Vector3 army =
            run.world.MainCamera()->WorldToScreenPoint(ArmyManager::Instance()->GetTransform().Position());
        const Throw throws[] = {
            {10, FloatingTextType::Damage, army},
            {1'234'567, FloatingTextType::Critical, army},
            {INT64_MAX, FloatingTextType::Critical, {1270, 710, 0}},
            {98'765'432'109, FloatingTextType::Buff, {5, 5, 0}},
        };
        for (const Throw& t : throws)
            if (GameObject* number = ObjectPool::Instance()->GetFloatingText(t.at))
                number->GetComponent<FloatingText>()->SetText(t.value, t.type);
        for (int frame = 0; frame < 34; frame += 3) {
            Check(run, situation + ", frame " + std::to_string(frame));
            run.Step(3);
        }
    }

    std::unordered_map<const GameObject*, int64_t> order;
    std::unordered_map<std::string, GameObject*> found;
};

TEST_F(PictureCheckTest, NumbersTheTutorialBoxAndTheOnlineButtonStayOnScreenAndUnderEveryOpenWindow) {
    OnlineInstallation inst;
    OnlineRun run(inst);
    run.Start();  // a first start: the story
    Tutorial* tutorial = GameController::Instance()->Tutorial;
    ASSERT_NE(tutorial, nullptr);
    run.world.RunFor(2.5);
    for (int sentence = 0; sentence <= Tutorial::LAST_SENTENCE; ++sentence) tutorial->NextSentence();
    run.Step(2);
    ASSERT_EQ(tutorial->tutorialState, TutorialState::ArmyKill);
    UIManager& ui = *UIManager::Instance();

    for (TutorialState step : {TutorialState::ArmyKill, TutorialState::CatchGold, TutorialState::KillBoss,
                               TutorialState::PowerUp, TutorialState::Evolution, TutorialState::AutoTouch}) {
        tutorial->tutorialStep = ToIndex(step);
        tutorial->tutorialState = step;
        tutorial->StartTutorial(step);
        const std::string stepName = "step " + std::to_string(ToIndex(step));
        if (step == TutorialState::KillBoss) {  // the boss escaped: the guide points at 보스 도전
            BattleManager::Instance()->CancelBossBattle();
            run.Step(2);
            ASSERT_TRUE(run.Shown("ChallengeBossButton"));
        }
        for (int m = -1; m < UI_MENU_TYPE_COUNT; ++m) {
            Menu* menu = m < 0 ? nullptr : ui.menuPanels[static_cast<std::size_t>(m)];
            if (m >= 0 && !menu) continue;
            if (menu) menu->OpenUI();
            run.Step(20);
            ASSERT_TRUE(!menu || menu->IsOpen());
            const std::string situation =
                stepName + (menu ? ", menu " + menu->Object().name : ", battle screen");
            ThrowNumbersAndCheck(run, situation);
            if (menu) {
                ui.EndGamePopup();  // the quit question over the open menu
                run.Step(10);
                Check(run, situation + ", quit question");
                run.Tap("NoButton");
                run.Step(10);
                menu->CloseUI();
                run.Step(20);
            }
        }
    }
    // The online list open over the battle; a tap beside it closes it without attacking; then a
    // window of its own opened from it.
    run.Tap("OnlineButton");
    ASSERT_TRUE(run.Shown("OnlineMenu"));
    Check(run, "online list open");
    const int32_t attacksBefore = run.world.Find("Monster")->GetComponent<Animator>()->TriggerCount("Attack");
    run.TapAt({500, 400});
    EXPECT_FALSE(run.Shown("OnlineMenu")) << "a tap beside the list closes it";
    EXPECT_EQ(run.world.Find("Monster")->GetComponent<Animator>()->TriggerCount("Attack"), attacksBefore)
        << "and does not reach the field";
    run.Tap("OnlineButton");
    ASSERT_TRUE(run.Shown("OnlineMenu"));
    run.Tap("RankButton");
    run.Step(20);
    EXPECT_FALSE(run.Shown("OnlineMenu")) << "the list closes when one of its buttons is pressed";
    Check(run, "ranking open");
}

TEST_F(PictureCheckTest, NumbersOverTheEvolutionOpponentLeaveItsHealthReadable) {
    OnlineInstallation inst;
    PlayFirstRun(inst);
    OnlineRun run(inst);
    run.StartAndSettle();
    // A returning player's battle screen with the boss escaped: the challenge beside the ad button.
    BattleManager::Instance()->CancelBossBattle();
    run.Step(2);
    ASSERT_TRUE(run.Shown("ChallengeBossButton"));
    ASSERT_TRUE(run.Shown("DiamondAdButton"));
    Check(run, "boss escaped");
    BattleManager::Instance()->SetEvolutionBattle(0);
    EvolutionManager& opponent = *EvolutionManager::Instance();
    for (int frame = 0; frame < 120 && !opponent.IsTimerRunning(); ++frame) run.Step();
    ASSERT_TRUE(opponent.IsTimerRunning());
    ASSERT_TRUE(run.Shown("EvolutionHpText"));
    // Where a hit throws its number: the corners of the spread round the opponent.
    const Vector3 p = opponent.GetTransform().Position();
    for (const Vector3 spot : {Vector3{p.x - 1, p.y - 0.3f, 0}, Vector3{p.x, p.y + 0.5f, 0},
                               Vector3{p.x - 1, p.y + 0.5f, 0}, Vector3{p.x, p.y - 0.3f, 0}})
        for (const auto& [value, type] : {std::pair{int64_t{10}, FloatingTextType::Damage},
                                           std::pair{int64_t{1'234'567}, FloatingTextType::Critical}}) {
            const Vector3 at = run.world.MainCamera()->WorldToScreenPoint(spot);
            if (GameObject* number = ObjectPool::Instance()->GetFloatingText({at.x, at.y, 0}))
                number->GetComponent<FloatingText>()->SetText(value, type);
        }
    for (int frame = 0; frame < 34; frame += 3) {
        Check(run, "evolution battle, frame " + std::to_string(frame));
        run.Step(3);
    }
}

TEST_F(PictureCheckTest, GoldBoxesRestOnTheScreenWhereNoControlCoversThem) {
    OnlineInstallation inst;
    PlayFirstRun(inst);
    OnlineRun run(inst);
    run.StartAndSettle();
    const std::vector<GameObject*>& boxes =
        ObjectPool::Instance()
            ->hitEffect_List[static_cast<std::size_t>(ToIndex(ObjectPoolType::Gold))]
            .hitEffect;
    int checked = 0;
    for (int kill = 0; kill < 8; ++kill) {
        ArmyManager& army = *ArmyManager::Instance();
        ASSERT_TRUE(army.Object().ActiveInHierarchy());
        army.CurrentHp(1);
        army.Hit(army.GetTransform().Position(), false);
        run.world.RunFor(0.9);  // five boxes thrown 0.2 s apart, each resting 0.2 s after its throw
        for (const GameObject* box : boxes) {
            if (!box->ActiveInHierarchy()) continue;
            ++checked;
            const Vector3 at = run.world.MainCamera()->WorldToScreenPoint(box->transform.Position());
            EXPECT_TRUE(at.x > BOX_HALF.x && at.x < Camera::SCREEN_WIDTH - BOX_HALF.x && at.y > BOX_HALF.y &&
                        at.y < Camera::SCREEN_HEIGHT - BOX_HALF.y)
                << "a box rests (partly) off the screen at " << at.x << ", " << at.y;
            const Box rest{at.x - BOX_HALF.x, at.y - BOX_HALF.y, at.x + BOX_HALF.x, at.y + BOX_HALF.y};
            run.world.ForEachObject([&](const GameObject& o) {
                const Image* image = o.GetComponent<Image>();
                const Text* text = o.GetComponent<Text>();
                const bool drawn = (image && image->Enabled() && image->color.a > 0.01f) ||
                                   (text && text->Enabled() && text->color.a > 0.01f && !text->text.empty());
                if (!drawn || !Visible(o) || InPool(o) || !OnCanvas(o)) return;
                if (Overlap(rest, BoxOf(o)))
                    ADD_FAILURE() << "a box resting at " << Describe(rest) << " lies under " << o.name;
            });
        }
        run.world.RunFor(0.6);  // the next army collects them
    }
    EXPECT_GE(checked, 30);
}

}  // namespace
}  // namespace bh::test
