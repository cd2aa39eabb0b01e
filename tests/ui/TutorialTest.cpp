// The first-run tutorial played through the whole game scene as a new player meets it: the typed
// story with its sounds, the release of the battle, every step ended by the game event it asks for
// (real taps on the field and on gold boxes, boss kills, a Power purchase in the upgrade menu, an
// evolution won in the evolution battle, the auto-attack toggle), the 200-diamond reward that
// removes it, and later launches (after the end, or after quitting midway) without it.
#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <memory>
#include <string>
#include <string_view>

#include "ads/AdvertiseManager.h"
#include "battle/ArmyManager.h"
#include "battle/BattleManager.h"
#include "battle/EvolutionManager.h"
#include "battle/ObjectPool.h"
#include "core/DefineText.h"
#include "scenes/TutorialObjects.h"
#include "tests/battle/BattleWorld.h"
#include "tests/core/GameFixture.h"
#include "ui/EvolutionEffect.h"
#include "ui/RewardPopup.h"
#include "ui/TwoButtonPopup.h"
#include "ui/Tutorial.h"
#include "ui/TutorialGuide.h"
#include "ui/UIManager.h"

namespace bh::test {
namespace {

constexpr Vector2 FIELD_POINT{640, 460};

std::string_view Message(TutorialState state) { return DefineText::TUTORIAL_MESSAGE[static_cast<std::size_t>(ToIndex(state))]; }

int32_t CharacterCount(std::string_view text) {
    int32_t n = 0;
    for (unsigned char c : text) n += (c & 0xC0) != 0x80 ? 1 : 0;
    return n;
}

class TutorialTest : public ::testing::Test {
protected:
    TutorialTest() {
        Log::SetQuiet(true);
        inst.assets = BattleAssets();
    }

    // One launch of the game scene (which builds the tutorial), through its start-up.
    void Launch() {
        run.reset();
        run = std::make_unique<GameRun>(inst);
        run->StartGame();
    }

    World& W() { return run->world; }
    GameController& Controller() { return run->Controller(); }
    Tutorial* Tut() { return Controller().Tutorial; }
    TutorialState State() { return Tut() ? Tut()->tutorialState : TutorialState::MAX; }
    ArmyManager& Army() { return *ArmyManager::Instance(); }
    BattleManager& Battle() { return *BattleManager::Instance(); }
    UIManager& Ui() { return *UIManager::Instance(); }

    void Frame(int count = 1) {
        for (int i = 0; i < count; ++i) W().Step(World::FIXED_FRAME_TIME);
    }
    bool FramesUntil(const std::function<bool()>& done, int limit = 400) {
        for (int i = 0; i < limit; ++i) {
            if (done()) return true;
            Frame();
        }
        return done();
    }
    GameObject* Find(std::string_view name) {
        GameObject* found = nullptr;
        W().ForEachObject([&](GameObject& o) {
            if (!found && o.name == name) found = &o;
        });
        return found;
    }
    GameObject& Obj(std::string_view name) {
        GameObject* o = Find(name);
        EXPECT_NE(o, nullptr) << "no object named " << name;
        return o ? *o : *W().Find("MainCanvas");
    }
    bool Shown(std::string_view name) {
        GameObject* o = Find(name);
        return o && o->ActiveInHierarchy();
    }
    const std::string& TextOf(std::string_view name) { return Obj(name).GetComponentInChildren<Text>(true)->text; }

    void TapAt(Vector2 screen) {
        W().TouchInput().PointerDown(0, screen);
        W().TouchInput().PointerUp(0, screen);
        Frame();
    }
    // A finger on a button once nothing (a closing popup, the purchase banner) lies over it.
    void PressButton(std::string_view name) {
        GameObject& button = Obj(name);
        const Vector2 at = button.transform.Position().XY();
        EXPECT_TRUE(FramesUntil([&] {
            for (GameObject* hit = W().RaycastUI(at); hit; hit = hit->transform.Parent() ? &hit->transform.Parent()->gameObject : nullptr)
                if (hit == &button) return true;
            return false;
        })) << name << " stays covered";
        W().TouchInput().PointerDown(0, at);
        Frame();
        W().TouchInput().PointerUp(0, at);
        Frame();
    }

    int Played(std::string_view clip) const {
        int n = 0;
        for (const AudioEvent& e : run->world.AudioEvents()) n += e.clip && e.clip->name == clip ? 1 : 0;
        return n;
    }

    // Presses continue on each story sentence once it is typed, through the last one.
    void FinishStory() {
        for (int32_t i = 0; i < DefineText::STORY_TEXT_COUNT; ++i) {
            ASSERT_TRUE(FramesUntil([&] { return Shown("TutorialContinueButton"); })) << "sentence " << i;
            PressButton("TutorialContinueButton");
        }
    }

    // Leaves the army one health point, taps the field and waits for the kill.
    void KillArmy() {
        Frame(5);  // the attack gate is open again
        Army().CurrentHp(1);
        TapAt(FIELD_POINT);
        ASSERT_TRUE(FramesUntil([&] { return Army().isDie; })) << "the tap killed nothing";
    }
    // Kills an ordinary army and waits for the next one to stand.
    void KillAndWaitForNext() {
        KillArmy();
        ASSERT_TRUE(FramesUntil([&] { return !Army().isDie; }, 80));
    }
    // Kills armies up to the boss, kills it and takes its reward.
    void BeatNextBoss() {
        for (int i = 0; i < 12 && !Battle().isBoss; ++i) KillAndWaitForNext();
        ASSERT_TRUE(Battle().isBoss);
        KillArmy();
        ASSERT_TRUE(FramesUntil([&] { return Shown("BossRewardButton"); }, 80));
        Frame(30);  // the popup opens
        PressButton("BossRewardButton");
        ASSERT_FALSE(Controller().isGameStop) << "the reward releases the battle";
        ASSERT_TRUE(FramesUntil([&] { return !Shown("BossClearRewardPanel"); }, 80));
    }
    // Opens a menu with its button along the bottom edge and lets it open.
    void OpenMenu(std::string_view button) {
        PressButton(button);
        Frame(30);
    }

    Installation inst;
    std::unique_ptr<GameRun> run;
};

TEST_F(TutorialTest, TheFirstLaunchTypesTheStoryWithItsSoundsAndThenReleasesTheBattle) {
    Launch();
    ASSERT_NE(Tut(), nullptr);
    EXPECT_TRUE(Controller().isPlayTutorial);
    EXPECT_TRUE(Controller().isGameStop);
    EXPECT_FALSE(Controller().mainCanvas->Enabled());
    EXPECT_EQ(Ui().autoAttackCanvasGroup->alpha, 0);
    EXPECT_FALSE(AdvertiseManager::Instance()->AdButton()->ActiveSelf());
    EXPECT_FALSE(Shown("BuffBar"));
    EXPECT_TRUE(Shown("TutorialDialoguePanel"));
    EXPECT_FALSE(Shown("TutorialTextImage"));
    EXPECT_EQ(State(), TutorialState::Start);
    EXPECT_TRUE(TextOf("TutorialText").empty()) << "the story step has no instruction";
    EXPECT_EQ(Played("TypeWriter"), 1) << "the typing sound starts with the first sentence";
    EXPECT_TRUE(Tut()->audios->IsPlaying());

    for (int32_t i = 0; i < DefineText::STORY_TEXT_COUNT; ++i) {
        SCOPED_TRACE(i);
        const std::string_view text = DefineText::STORY_TEXT[static_cast<std::size_t>(i)];
        if (i > 0) {
            // The whole sentence takes one interval per character; the button waits for the last.
            const double typing = CharacterCount(text) * Tutorial::TYPE_INTERVAL;
            W().RunFor(typing - 0.1);
            EXPECT_FALSE(Shown("TutorialContinueButton"));
            EXPECT_NE(TextOf("TutorialDialogueText"), text);
            EXPECT_TRUE(std::string_view(text).starts_with(TextOf("TutorialDialogueText"))) << "typed in order";
            EXPECT_TRUE(Tut()->audios->IsPlaying());
            W().RunFor(0.15);
        }
        ASSERT_TRUE(FramesUntil([&] { return Shown("TutorialContinueButton"); }, 400));
        EXPECT_EQ(TextOf("TutorialDialogueText"), text);
        EXPECT_FALSE(Tut()->audios->IsPlaying()) << "the typing sound stops with the text";
        EXPECT_EQ(Played("Scream"), i >= 2 ? 1 : 0) << "the scream comes with the third sentence";
        EXPECT_TRUE(Controller().isGameStop) << "the battle waits for the story";
        PressButton("TutorialContinueButton");
        EXPECT_FALSE(Shown("TutorialContinueButton"));
        if (i < DefineText::STORY_TEXT_COUNT - 1) {
            EXPECT_EQ(Played("TypeWriter"), i + 2);
        }
    }
    EXPECT_EQ(Played("Scream"), 1);
    EXPECT_EQ(Played("TypeWriter"), DefineText::STORY_TEXT_COUNT);
    EXPECT_FALSE(Shown("TutorialDialoguePanel"));
    EXPECT_TRUE(Shown("TutorialTextImage"));
    EXPECT_EQ(TextOf("TutorialText"), Message(TutorialState::ArmyKill));
    EXPECT_TRUE(TextOf("TutorialDialogueText").empty());
    EXPECT_FALSE(Tut()->audios->IsPlaying());
    EXPECT_TRUE(Controller().mainCanvas->Enabled());
    EXPECT_FALSE(Controller().isGameStop);
    EXPECT_EQ(State(), TutorialState::ArmyKill);
    EXPECT_EQ(Tut()->tutorialStep, 1);
    // The step leaves the rest of the battle's hidden widgets alone.
    EXPECT_EQ(Ui().autoAttackCanvasGroup->alpha, 0);
    EXPECT_FALSE(AdvertiseManager::Instance()->AdButton()->ActiveSelf());
}

TEST_F(TutorialTest, EveryStepEndsWithItsOwnEventUpToTheDiamondReward) {
    Launch();
    FinishStory();
    ASSERT_EQ(State(), TutorialState::ArmyKill);
    GameDataManager& data = run->Data();

    // ArmyKill ends once the killed army's boxes are out and the next army stands (the standing
    // army collects the boxes: that pickup belongs to the step before CatchGold).
    KillArmy();
    EXPECT_EQ(State(), TutorialState::ArmyKill) << "the boxes are still flying";
    ASSERT_TRUE(FramesUntil([&] { return !Army().isDie; }, 80));
    EXPECT_EQ(State(), TutorialState::CatchGold);
    EXPECT_EQ(TextOf("TutorialText"), Message(TutorialState::CatchGold));

    // CatchGold: a box picked up by touch.
    KillArmy();
    W().RunFor(0.85);
    GameObject* box = nullptr;
    for (GameObject* o : ObjectPool::Instance()->hitEffect_List[ToIndex(ObjectPoolType::Gold)].hitEffect)
        if (o->ActiveSelf() && !box) box = o;
    ASSERT_NE(box, nullptr);
    EXPECT_EQ(State(), TutorialState::CatchGold);
    TapAt(run->world.MainCamera()->WorldToScreenPoint(box->transform.Position()).XY());
    EXPECT_FALSE(box->ActiveSelf()) << "the touch collected the box";
    EXPECT_EQ(State(), TutorialState::KillBoss);
    EXPECT_EQ(TextOf("TutorialText"), Message(TutorialState::KillBoss));
    ASSERT_TRUE(FramesUntil([&] { return !Army().isDie; }, 80));

    // KillBoss: the boss reward taken. The auto-skill toggle and its caption come and go with the bar.
    const auto toggleShown = [&](std::string_view name) {
        const CanvasGroup* group = Obj("AutoSkillButton").GetComponent<CanvasGroup>();
        return Shown(name) && group && group->alpha > 0;
    };
    EXPECT_FALSE(Shown("BuffBar"));
    EXPECT_FALSE(toggleShown("AutoSkillButton"));
    EXPECT_FALSE(toggleShown("AutoSkillButtonCaption"));
    BeatNextBoss();
    EXPECT_EQ(State(), TutorialState::PowerUp);
    EXPECT_TRUE(Shown("BuffBar")) << "the power step shows the buff bar";
    EXPECT_TRUE(toggleShown("AutoSkillButton"));
    EXPECT_TRUE(toggleShown("AutoSkillButtonCaption"));

    // PowerUp: another upgrade leaves the step; a Power purchase ends it.
    data.SetGold(1'000'000);
    OpenMenu("UpgradeButton");
    W().RunFor(1.1);  // the menu's prices refresh every second
    ASSERT_TRUE(Shown("UpgradeBuyButton0"));
    const auto critical = static_cast<std::size_t>(ToIndex(UpgradeType::Critical));
    const int32_t criticalLevel = data.dataInfo.upgradeLevel[critical];
    PressButton("UpgradeBuyButton" + std::to_string(ToIndex(UpgradeType::Critical)));
    ASSERT_EQ(data.dataInfo.upgradeLevel[critical], criticalLevel + 1) << "the critical purchase went through";
    EXPECT_EQ(State(), TutorialState::PowerUp);
    const auto power = static_cast<std::size_t>(ToIndex(UpgradeType::Power));
    const int32_t powerLevel = data.dataInfo.upgradeLevel[power];
    PressButton("UpgradeBuyButton" + std::to_string(ToIndex(UpgradeType::Power)));
    ASSERT_EQ(data.dataInfo.upgradeLevel[power], powerLevel + 1) << "the power purchase went through";
    EXPECT_EQ(State(), TutorialState::KillBoss2);
    EXPECT_EQ(TextOf("TutorialText"), Message(TutorialState::KillBoss2));
    PressButton("UpgradeCloseButton");
    ASSERT_TRUE(FramesUntil([&] { return W().RaycastUI(FIELD_POINT) == nullptr; })) << "the field is free again";

    // KillBoss2: the next boss reward taken; the evolution step closes the menus.
    BeatNextBoss();
    EXPECT_EQ(State(), TutorialState::Evolution);
    EXPECT_EQ(TextOf("TutorialText"), Message(TutorialState::Evolution));

    // Evolution: the first row's battle, its monster beaten, its stone evolved and registered.
    Monster& first = data.monsterDic.at(1);
    first.DropProbability = 100;
    first.StoneRequirement = 1;
    OpenMenu("EvolutionButton");
    PressButton("EvolutionGoButton0");
    ASSERT_TRUE(FramesUntil([&] { return EvolutionManager::Instance() && EvolutionManager::Instance()->IsTimerRunning(); }, 200));
    EvolutionManager& evo = *EvolutionManager::Instance();
    Frame(5);
    evo.CurrentHp(1);
    TapAt(FIELD_POINT);
    ASSERT_TRUE(FramesUntil([&] { return Ui().rewardPopup->TakesPresses(); }, 200));
    PressButton("RewardButton");
    ASSERT_TRUE(FramesUntil([&] { return Ui().twoButtonPopup->TakesPresses(); }, 80));
    EXPECT_EQ(State(), TutorialState::Evolution) << "a stone alone is not a new monster";
    PressButton("YesButton");
    ASSERT_TRUE(FramesUntil([&] { return EvolutionEffect::Instance() && EvolutionEffect::Instance()->TakesPresses(); }, 80));
    EXPECT_EQ(Ui().autoAttackCanvasGroup->alpha, 0);
    PressButton("EvolutionConfirmButton");
    EXPECT_TRUE(data.dataInfo.haveMonsterDic.contains(1));
    EXPECT_EQ(State(), TutorialState::AutoTouch);
    EXPECT_EQ(TextOf("TutorialText"), Message(TutorialState::AutoTouch));
    EXPECT_TRUE(evo.isEndEvolution) << "the tutorial ends the evolution battle";
    EXPECT_EQ(Ui().autoAttackCanvasGroup->alpha, 1) << "the auto-attack button appears";
    EXPECT_TRUE(Ui().autoAttackCanvasGroup->BlocksRaycasts());
    ASSERT_TRUE(FramesUntil([&] { return Battle().battleMode == BattleMode::Comman && Controller().IsBattleRunning(); }, 400));
    Frame(80);  // the fade back is over

    // AutoTouch: the toggle pressed; End offers the reward.
    PressButton("AutoAttackButton");
    EXPECT_TRUE(Battle().isAutoAttack);
    EXPECT_EQ(State(), TutorialState::End);
    EXPECT_EQ(TextOf("TutorialText"), Message(TutorialState::End));
    ASSERT_TRUE(FramesUntil([&] { return Ui().rewardPopup->TakesPresses(); }, 80));
    EXPECT_EQ(TextOf("RewardAmountText"), "보석 200개");
    EXPECT_EQ(Obj("RewardIcon").GetComponent<Image>()->sprite, SpriteManager::Instance()->itemDropIcon[ToIndex(DropItemType::Diamond)]);
    ASSERT_NE(AdvertiseManager::Instance()->AdButton(), nullptr);
    EXPECT_TRUE(AdvertiseManager::Instance()->AdButton()->ActiveSelf()) << "the normal battle after the evolution battle shows it";

    const int64_t diamonds = data.GetHaveDiamond();
    const int boxSounds = Played("GetBox");
    PressButton("RewardButton");
    EXPECT_EQ(data.GetHaveDiamond(), diamonds + Tutorial::REWARD_DIAMONDS);
    EXPECT_EQ(Played("GetBox"), boxSounds + 1);
    EXPECT_FALSE(Controller().isPlayTutorial);
    EXPECT_EQ(Controller().Tutorial, nullptr);
    EXPECT_TRUE(AdvertiseManager::Instance()->AdButton()->ActiveSelf()) << "the ad button comes back";
    EXPECT_TRUE(Shown("BuffBar"));
    EXPECT_FALSE(Shown("TutorialTextImage"));
    EXPECT_FALSE(Shown("TutorialCanvas"));
    Frame();
    EXPECT_EQ(Find("Tutorial"), nullptr) << "the component is gone for good";

    // A later launch: no tutorial, no second reward.
    const int64_t kept = data.GetHaveDiamond();
    Launch();
    EXPECT_EQ(Controller().Tutorial, nullptr);
    EXPECT_FALSE(Controller().isPlayTutorial);
    EXPECT_EQ(run->Data().GetHaveDiamond(), kept);
}

TEST_F(TutorialTest, EvolvingFromTheCollectionEndsTheEvolutionStepAndLeadsToTheReward) {
    Launch();
    FinishStory();
    // The steps before are played through their own events in the test above.
    while (State() != TutorialState::Evolution) Tut()->NextTutorial();
    GameDataManager& data = run->Data();
    const Monster& target = data.monsterDic.at(1);
    data.dataInfo.monsterSpiritStoneDic[1] = target.StoneRequirement;
    Frame(30);  // the menus the step closed are gone

    OpenMenu("DocumentButton");
    PressButton("DocumentTab0");
    PressButton("DocumentSlot0_1");
    EXPECT_EQ(TextOf("DocumentChangeText"), "진화 하기");
    PressButton("DocumentChangeButton");
    ASSERT_TRUE(FramesUntil([&] { return EvolutionEffect::Instance() && EvolutionEffect::Instance()->TakesPresses(); }, 80));
    EXPECT_EQ(State(), TutorialState::Evolution) << "only the confirmation registers the monster";
    PressButton("EvolutionConfirmButton");
    EXPECT_TRUE(data.dataInfo.haveMonsterDic.contains(1));
    EXPECT_EQ(State(), TutorialState::AutoTouch);
    EXPECT_EQ(TextOf("TutorialText"), Message(TutorialState::AutoTouch));
    EXPECT_EQ(Ui().autoAttackCanvasGroup->alpha, 1) << "the auto-attack button appears";
    Frame(80);

    PressButton("AutoAttackButton");
    EXPECT_EQ(State(), TutorialState::End);
    ASSERT_TRUE(FramesUntil([&] { return Ui().rewardPopup->TakesPresses(); }, 80));
    const int64_t diamonds = data.GetHaveDiamond();
    PressButton("RewardButton");
    EXPECT_EQ(data.GetHaveDiamond(), diamonds + Tutorial::REWARD_DIAMONDS);
    EXPECT_EQ(Controller().Tutorial, nullptr);
}

// The tutorial's evolution fight under a finger that taps fast, about thirteen times a second, as a
// player does: over the opponent, over the field and over the middle of the screen where the
// reward, the evolve offer and the result screen put their buttons. Unbeaten, the fight lasts its
// whole 20 s. Beaten, the reward waits for the player: taps that keep coming never answer it (nor
// the offer, nor the result screen), the time stands still, and the fight ends only after the
// player has stopped, read and pressed each button in turn.
TEST_F(TutorialTest, AFastTappingPlayerFightsTheWholeEvolutionBattleAndOnlyDeliberatePressesEndIt) {
    for (const bool beatable : {false, true}) {
        SCOPED_TRACE(beatable ? "the opponent is beaten" : "the opponent outlasts the time");
        run.reset();
        inst.save = SaveStore::OpenInMemory();  // a new player each time
        inst.env.save = inst.save.get();
        Launch();
        FinishStory();
        while (State() != TutorialState::Evolution) Tut()->NextTutorial();
        Monster& first = run->Data().monsterDic.at(1);
        first.DropProbability = 100;
        first.StoneRequirement = 1;
        first.EvolutionHealth = beatable ? 300 : 1'000'000'000;
        Frame(30);
        OpenMenu("EvolutionButton");
        PressButton("EvolutionGoButton0");
        ASSERT_TRUE(FramesUntil([&] { return EvolutionManager::Instance() && EvolutionManager::Instance()->IsTimerRunning(); }, 200));
        EvolutionManager& evo = *EvolutionManager::Instance();
        const double began = W().Time();
        const Vector3 opponent = W().MainCamera()->WorldToScreenPoint(evo.GetTransform().Position());
        const Vector2 spots[] = {opponent.XY(),
                                 FIELD_POINT,
                                 Obj("RewardButton").transform.Position().XY(),
                                 Obj("YesButton").transform.Position().XY(),
                                 Obj("NoButton").transform.Position().XY(),
                                 Obj("EvolutionConfirmButton").transform.Position().XY(),
                                 {640, 360}};
        double beatenAt = -1;
        for (int frame = 0; frame < 25 * 40 && evo.IsTimerRunning(); ++frame) {
            if (frame % 3 == 0) {
                const Vector2 at = spots[(frame / 3) % std::size(spots)];
                W().TouchInput().PointerDown(0, at);
                W().TouchInput().PointerUp(0, at);
            }
            Frame();
            if (beatenAt < 0 && evo.isDie) beatenAt = W().Time();
        }
        if (!beatable) {
            EXPECT_FALSE(evo.IsTimerRunning());
            EXPECT_NEAR(W().Time() - began, 20.0, 0.1) << "the whole time of the fight";
            EXPECT_EQ(State(), TutorialState::Evolution);
            continue;
        }
        ASSERT_GE(beatenAt, 0) << "the taps beat the opponent";
        EXPECT_TRUE(evo.IsTimerRunning()) << "taps that keep coming answered a popup unseen";
        EXPECT_TRUE(Shown("RewardPanel")) << "the reward still waits";
        EXPECT_EQ(State(), TutorialState::Evolution);
        EXPECT_FALSE(run->Data().dataInfo.haveMonsterDic.contains(1));
        const float left = evo.time;
        EXPECT_GT(left, 10.0f);

        // The player stops, reads and presses each button.
        W().RunFor(1.0);
        PressButton("RewardButton");
        ASSERT_TRUE(FramesUntil([&] { return Ui().twoButtonPopup->TakesPresses(); }, 80));
        PressButton("YesButton");
        ASSERT_TRUE(FramesUntil([&] { return EvolutionEffect::Instance() && EvolutionEffect::Instance()->TakesPresses(); }, 80));
        W().RunFor(1.0);
        PressButton("EvolutionConfirmButton");
        EXPECT_TRUE(run->Data().dataInfo.haveMonsterDic.contains(1));
        EXPECT_EQ(State(), TutorialState::AutoTouch);
        EXPECT_TRUE(FramesUntil([&] { return !evo.IsTimerRunning(); }, 5)) << "the tutorial's evolution ends the fight";
    }
}

// The guide: for each step the ring lies over what the step waits on (an arrow above the small
// targets outside menus), and none while another menu hides that; the instruction box stands over
// the sky, or in the top strip while a menu is open.
TEST_F(TutorialTest, TheGuideMarksWhatEachStepWaitsOnAndMovesTheBoxOutOfTheMenus) {
    struct Case {
        TutorialState step;
        const char* menuButton;  // opened first, or null
        const char* target;      // the object the ring lies over; null: the army's soldiers
        bool arrow;
        bool ring = true;  // false: the target is in a closed menu, so nothing is marked
    };
    const Case cases[] = {
        {TutorialState::ArmyKill, nullptr, nullptr, false},
        {TutorialState::PowerUp, nullptr, "UpgradeButton", true},
        {TutorialState::PowerUp, "UpgradeButton", "UpgradeBuyButton0", false},
        {TutorialState::PowerUp, "OptionButton", nullptr, false, false},
        {TutorialState::Evolution, nullptr, "EvolutionButton", true},
        {TutorialState::Evolution, "EvolutionButton", "EvolutionGoButton0", false},
        {TutorialState::Evolution, "DocumentButton", nullptr, false, false},
        {TutorialState::AutoTouch, nullptr, "AutoAttackButton", true},
    };
    Launch();
    FinishStory();
    Frame(2);
    const auto apart = [](Vector2 a, Vector2 b) { return std::hypot(a.x - b.x, a.y - b.y); };
    const auto ringCovers = [&](Vector2 point) {
        const Transform& ring = Obj("TutorialFocus").transform;
        const Vector2 c = ring.Position().XY(), half = ring.RectSize() * 0.5f;
        return std::abs(point.x - c.x) <= half.x && std::abs(point.y - c.y) <= half.y;
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::to_string(ToIndex(c.step)) + (c.menuButton ? std::string(" in a menu") : ""));
        Tut()->tutorialStep = ToIndex(c.step);
        Tut()->tutorialState = c.step;
        Tut()->StartTutorial(c.step);
        Frame(2);
        if (c.menuButton) OpenMenu(c.menuButton);
        Frame(2);
        ASSERT_EQ(Shown("TutorialFocus"), c.ring);
        EXPECT_EQ(Shown("TutorialArrow"), c.arrow);
        if (c.ring && c.target) {
            const Transform& target = Obj(c.target).transform;
            EXPECT_LT(apart(Obj("TutorialFocus").transform.Position().XY(), target.Position().XY()), 1.0f);
            EXPECT_GT(Obj("TutorialFocus").transform.RectSize().x, target.RectSize().x);
        } else if (c.ring) {
            for (const char* soldier : {"Soldier0", "Soldier1", "Soldier2"})
                EXPECT_TRUE(ringCovers(W().MainCamera()->WorldToScreenPoint(Obj(soldier).transform.Position()).XY()))
                    << soldier;
        }
        const Vector2 box = Obj("TutorialTextImage").transform.Position().XY();
        const Vector2 place = c.menuButton ? TutorialGuide::MENU_PLACE : TutorialGuide::FIELD_PLACE;
        EXPECT_LT(apart(box, place), 1.0f);
        Ui().CloseAllMenuPanel();
        Frame(30);
    }
    // Gold on the field: the ring finds the first box.
    Tut()->tutorialStep = ToIndex(TutorialState::CatchGold);
    Tut()->tutorialState = TutorialState::CatchGold;
    KillArmy();
    Frame(12);  // the first box is thrown and falls
    const GameObject* first = nullptr;
    for (const GameObject* b : ObjectPool::Instance()->hitEffect_List[ToIndex(ObjectPoolType::Gold)].hitEffect)
        if (!first && b->ActiveInHierarchy()) first = b;
    ASSERT_NE(first, nullptr);
    ASSERT_TRUE(Shown("TutorialFocus"));
    EXPECT_TRUE(ringCovers(W().MainCamera()->WorldToScreenPoint(first->transform.Position()).XY()));
    EXPECT_TRUE(Shown("TutorialArrow"));
}

TEST_F(TutorialTest, QuittingMidwayLaunchesNextTimeWithoutTheTutorialOrItsReward) {
    Launch();
    FinishStory();
    KillArmy();
    ASSERT_TRUE(FramesUntil([&] { return State() == TutorialState::CatchGold; }, 80));
    const int64_t diamonds = run->Data().GetHaveDiamond();

    Launch();
    Frame();
    ASSERT_TRUE(Ui().twoButtonPopup->IsShown()) << "the offline-gold offer of a later launch";
    EXPECT_EQ(Controller().Tutorial, nullptr);
    EXPECT_EQ(Find("Tutorial"), nullptr);
    EXPECT_FALSE(Controller().isPlayTutorial);
    EXPECT_FALSE(Shown("TutorialTextImage"));
    EXPECT_FALSE(Shown("TutorialDialoguePanel"));
    EXPECT_TRUE(Controller().mainCanvas->Enabled());
    EXPECT_TRUE(AdvertiseManager::Instance()->AdButton()->ActiveSelf());
    EXPECT_TRUE(Shown("BuffBar"));
    EXPECT_EQ(Ui().autoAttackCanvasGroup->alpha, 1);
    EXPECT_EQ(run->Data().GetHaveDiamond(), diamonds);

    // The battle's tutorial hooks find nothing to advance.
    Ui().twoButtonPopup->visible->SetActive(false);  // put away unanswered: no gold paid
    Ui().twoButtonPopup->visibleBlack->SetActive(false);
    W().RunFor(2.1);
    KillAndWaitForNext();
    EXPECT_EQ(Controller().Tutorial, nullptr);
}

}  // namespace
}  // namespace bh::test
