// The evolution battle as the player fights it: the monsters of a row one after another, real
// projectiles landing one waiting hit at a time with twice their damage, the 20-second timer that
// stands still while a reward is on screen, the stone, gold and diamond rewards, the evolve offer
// with the result screen, and the way back to the normal battle (time out, row done, give-up).
// The battle world with the evolution objects built into it as the game scene builds them.
#include <string>
#include <vector>

#include "BattleFixture.h"
#include "ads/AdvertiseManager.h"
#include "ui/PopupArming.h"
#include "battle/EvolutionManager.h"
#include "scenes/AdObjects.h"
#include "scenes/EvolutionObjects.h"
#include "ui/EvolutionEffect.h"
#include "ui/RewardPopup.h"

namespace bh::test {
namespace {

// A test calls StartWithEvolution, then EnterRow, then Beat and TakeReward once per monster. A
// failed ASSERT inside one of these helpers returns from the helper only, so the test body goes on
// and may report further failures that follow from the first.
class EvolutionBattleTest : public BattleTest {
protected:
    void StartWithEvolution(const std::function<void(DataInfo&)>& edit = {}) {
        // The player is saved before the world is made, because BattleWorld is built from that
        // save; `edit` is the place to change the stored data.
        SavePlayer(*save, assets, edit);
        game = std::make_unique<BattleWorld>(*save, assets);
        // The evolution, ad and menu objects enter `refs` before Start, so the game finds them
        // when it begins.
        BuildEvolutionObjects(game->world, game->refs);
        BuildAdObjects(game->world, game->refs);
        game->Ui().menuPanels[ToIndex(UIMenuType::Eveolution)] = &BuildEvolutionMenu(game->world, game->refs);
        AudioManager& audio = *AudioManager::Instance();
        // The two music sources are created here so that tests can tell which clip is set and
        // whether the fanfare plays.
        audio.mainBgmSource = &W().CreateObject("MainBgm").AddComponent<AudioSource>();
        audio.successBgmSource = &W().CreateObject("EvolutionFanfare").AddComponent<AudioSource>();
        audio.successBgmSource->clip = W().GetClip("Audio/BGM/EvolutionFanfare");
        ASSERT_TRUE(game->Start());
    }

    // The instance is dereferenced unchecked, so StartWithEvolution has to come first.
    EvolutionManager& Evo() { return *EvolutionManager::Instance(); }
    // A mutable reference into the loaded table, so a test can change a monster for its own world.
    // Health is changed before EnterRow, while the drop chance may still be changed during the
    // fight, up to the kill. An unknown index throws.
    Monster& Record(int32_t index) { return game->Data().monsterDic.at(index); }
    // Gives -1 while no monster is on the field, so comparisons with a real index fail without a
    // null access.
    int FightingIndex() { return Evo().evolutionMonster ? Evo().evolutionMonster->index : -1; }

    // Enters the battle of `row` as the menu's purchase does, through the fade to the running timer.
    void EnterRow(int32_t row) {
        game->Battle().SetEvolutionBattle(row);
        ASSERT_TRUE(FramesUntil([&] { return Evo().IsTimerRunning(); }, 80));
        // Sounds of the way in are dropped, so Played counts from the start of the fight.
        W().ClearAudioEvents();
    }

    // Beats the monster on the field without a hit and waits for its reward popup to open and take
    // presses (it arms first when it opens soon after the last press).
    void Beat() {
        // Setting the health to 0 goes through the same setter that ends a monster, without a
        // projectile and its flash or number.
        Evo().CurrentHp(0);
        // Waits for TakesPresses and not just for the panel to show, since a press during the
        // arming time would be ignored.
        ASSERT_TRUE(FramesUntil([&] { return game->Ui().rewardPopup->TakesPresses(); }, 40));
    }
    // Presses the reward popup's button and waits for the popup to close.
    void TakeReward() {
        PressButton("RewardButton");
        ASSERT_TRUE(FramesUntil([&] { return !Shown("RewardPanel"); }, 40));
    }
    // Makes the next reward roll fall where `wanted` says (the stone check draws first).
    void NextRewardRoll(const std::function<bool(int32_t)>& wanted) {
        // Works on a copy of the world's generator, so looking ahead does not use up numbers. The
        // first draw stands for the stone check and the second for the reward roll. If the second
        // does not suit, the real source moves on by one number and the look ahead is repeated.
        // Call it right before the kill, as any draw in between would change the roll.
        for (int i = 0; i < 1000; ++i) {
            Random peek = W().RandomSource();
            peek.Range(0, 100);
            if (wanted(peek.Range(0, 100))) return;
            W().RandomSource().NextUInt();
        }
        FAIL() << "no such roll";
    }

    int Played(std::string_view clip) const {
        int n = 0;
        // Counts since the last ClearAudioEvents; events without a clip are passed over.
        for (const AudioEvent& e : game->world.AudioEvents()) n += e.clip && e.clip->name == clip ? 1 : 0;
        return n;
    }

    // Projectiles launched in one frame share their motion and reach the opponent in the same frame.
    void LaunchTogether(int count) {
        for (int i = 0; i < count; ++i) game->Monster().currentMonster->Attack(false);
    }
    bool AnyProjectileHit() {
        // Stops at the first frame in which a projectile has touched, so the caller can look at
        // the state before running on.
        return FramesUntil([&] {
            for (CAttackMove* p : Projectiles())
                if (p->isAttack) return true;
            return false;
        });
    }
    bool BackInTheNormalBattle() {
        // Checks what must be hidden as well as what must be shown, so a half finished switch does
        // not count as being back.
        return game->Battle().battleMode == BattleMode::Comman && Shown("ArmyField") && !Shown("EvolutionField") &&
               Shown("BattlePanel") && !Shown("EvolutionPanel");
    }
};

TEST_F(EvolutionBattleTest, ARowFightsItsMonstersInTurnAndTheLastRowHasTwo) {
    struct Case {
        int32_t row;
        std::vector<int> monsters;
    };
    // A row r starts at monster 3r + 1: row 5 at 16 and row 11 at 34. The last row ends at 35 and
    // so has two monsters instead of three.
    const Case cases[] = {{0, {1, 2, 3}}, {5, {16, 17, 18}}, {11, {34, 35}}};
    for (const Case& c : cases) {
        SCOPED_TRACE("row " + std::to_string(c.row));
        // A fresh store for each case keeps the kill count and the rewards of the row before out
        // of the next one; the quest count below is compared with this row alone.
        save = SaveStore::OpenInMemory();
        StartWithEvolution();
        EnterRow(c.row);
        EXPECT_EQ(game->Battle().battleMode, BattleMode::Evolution);
        EXPECT_TRUE(Shown("EvolutionField"));
        EXPECT_FALSE(Shown("ArmyField"));
        std::vector<int> fought;
        for (std::size_t i = 0; i < c.monsters.size(); ++i) {
            fought.push_back(FightingIndex());
            // Health grows by 1000 per index, so monster 1 shows 2000 and monster 35 shows 36000,
            // written without a thousands separator.
            EXPECT_EQ(TextOf("EvolutionHpText"), "HP : " + std::to_string(1000 * (FightingIndex() + 1)));
            EXPECT_EQ(Obj("EvolutionMonsterSprite").GetComponent<SpriteRenderer>()->sprite,
                      Record(FightingIndex()).IdleSprite);
            Beat();
            TakeReward();
            // One more frame after the popup has closed before the next round reads the monster on
            // the field.
            Frame();
        }
        EXPECT_EQ(fought, c.monsters);
        EXPECT_TRUE(Evo().isEndEvolution) << "the row is done";
        EXPECT_EQ(game->Data().dataInfo.questCount[ToIndex(QuestType::KillEvolutionCount)],
                  static_cast<int32_t>(c.monsters.size()));
        // Long enough for the fade out, after which the normal battle must be in place.
        RunFor(1.6);
        EXPECT_EQ(Played("EvolutionFail"), 1) << "every evolution battle ends with it";
        EXPECT_TRUE(BackInTheNormalBattle());
        EXPECT_FALSE(game->Army().isDie) << "a new army";
    }
}

TEST_F(EvolutionBattleTest, UnderTenTapsASecondTheOpponentFlashesBrieflyAndStaysVisibleMostOfTheTime) {
    StartWithEvolution();
    // Enough health that the taps of five seconds cannot beat the monster, which would end the
    // flashing early. It is set before EnterRow, so the monster enters with it.
    Record(1).EvolutionHealth = 1'000'000;
    EnterRow(0);
    const SpriteRenderer& look = *Obj("EvolutionMonsterSprite").GetComponent<SpriteRenderer>();
    const Material* white = W().GetMaterial("WhiteFlash");
    int whiteFrames = 0;
    constexpr int FRAMES = 200;  // five seconds, a tap every fourth frame
    for (int frame = 0; frame < FRAMES; ++frame) {
        if (frame % 4 == 0) TapField();
        Frame();
        // Sampled after each frame, so the count is the share of drawn frames that are white. The
        // limits are more than 10 and at most 40 of 200; a flash that lasted until the next hit
        // would come out far above that.
        whiteFrames += look.material == white ? 1 : 0;
    }
    ASSERT_LT(Evo().CurrentHp(), 1'000'000) << "the taps land";
    EXPECT_GT(whiteFrames, 10) << "the hits still flash";
    EXPECT_LE(whiteFrames, FRAMES / 5) << "white in at most one frame of five";
}

TEST_F(EvolutionBattleTest, EveryProcessedHitTakesTwiceItsDamage) {
    StartWithEvolution([](DataInfo& info) { info.upgradeLevel[ToIndex(UpgradeType::Power)] = 3; });  // 30 a hit
    Record(1).EvolutionHealth = 100;
    EnterRow(0);
    ASSERT_EQ(Evo().CurrentHp(), 100);

    LaunchTogether(1);
    ASSERT_TRUE(AnyProjectileHit());
    // `isHit` marks a hit that waits to be processed; the damage can be read once it has cleared.
    ASSERT_TRUE(FramesUntil([&] { return !Evo().isHit; }));
    EXPECT_EQ(Evo().CurrentHp(), 40) << "100 - 2 x 30";
    EXPECT_EQ(TextOf("EvolutionHpText"), "HP : 40");
    // 40 of 100 health left gives a fill of 0.4.
    EXPECT_FLOAT_EQ(Obj("EvolutionHpBarFill").GetComponent<Image>()->fillAmount, 0.4f);
    ASSERT_EQ(Numbers().size(), 1u);
    EXPECT_EQ(Numbers()[0]->GetComponentInChildren<Text>()->text, "30") << "the number shows the single value";
    EXPECT_EQ(Obj("EvolutionMonster").GetComponent<Animator>()->TriggerCount("EvolHit"), 1);
    const SpriteRenderer& look = *Obj("EvolutionMonsterSprite").GetComponent<SpriteRenderer>();
    EXPECT_EQ(look.material, W().GetMaterial("WhiteFlash")) << "the opponent flashes white";
    RunFor(0.15);
    EXPECT_EQ(look.material, Evo().materialDefault) << "the flash is brief";
    EXPECT_FALSE(Evo().isDie);

    // This hit takes 60 from the 40 that are left, and the health must stop at 0 and not show -20.
    LaunchTogether(1);
    ASSERT_TRUE(FramesUntil([&] { return Evo().isDie; }));
    EXPECT_EQ(Evo().CurrentHp(), 0) << "beaten on the second hit";
    // With the collider off, later projectiles cannot touch the beaten monster.
    EXPECT_FALSE(Evo().box2D->enabled);
    EXPECT_FALSE(game->Controller().IsGamePlaying);
    EXPECT_EQ(game->Data().dataInfo.questCount[ToIndex(QuestType::KillEvolutionCount)], 1);
    EXPECT_TRUE(FramesUntil([&] { return Shown("RewardButton"); }, 40));
}

TEST_F(EvolutionBattleTest, TheSecondHitOfAFrameIsDropped) {
    StartWithEvolution();  // 10 a hit against 2,000
    EnterRow(0);
    LaunchTogether(2);
    ASSERT_TRUE(AnyProjectileHit());
    // Proves the premise first: unless both projectiles touched in this frame, a single loss of
    // health could just mean that one of them missed.
    int touched = 0;
    for (CAttackMove* p : Projectiles()) touched += p->isAttack ? 1 : 0;
    ASSERT_EQ(touched, 2) << "both touched the opponent in the same frame";
    // Several frames, so a second hit that was merely queued would have time to land and show as
    // 1960.
    Frame(5);
    EXPECT_EQ(Evo().CurrentHp(), 2000 - 2 * 10) << "one hit applied, the other lost";
    EXPECT_EQ(Numbers().size(), 1u);
    EXPECT_FALSE(Evo().isHit);

    // With the waiting hit processed, the next projectile lands again.
    LaunchTogether(1);
    // Waits on the health itself: the next hit must bring 1980 down to 1960, which shows the
    // dropped hit did not block the ones after it.
    ASSERT_TRUE(FramesUntil([&] { return Evo().CurrentHp() < 1980; }));
    EXPECT_EQ(Evo().CurrentHp(), 1960);
}

TEST_F(EvolutionBattleTest, EachBeatenMonsterPaysAStoneGoldOrDiamonds) {
    enum class Kind { Stone, Gold, Diamond };
    struct Case {
        const char* name;
        int32_t row;
        int beatenFirst;  // monsters of the row beaten before the one rewarded
        Kind kind;
        std::string amount;
    };
    // Row 2 opens with monster 7 (2 x 3 + 1). Monster 35 is the second of row 11, so one monster
    // has to be beaten before it.
    const Case cases[] = {
        {"diamonds for monster 7", 2, 0, Kind::Diamond, "4"},
        {"diamonds for monster 35", 11, 1, Kind::Diamond, "18"},
        {"gold: five kills of the stage", 2, 0, Kind::Gold, "5,015"},
        {"a stone of the monster", 2, 0, Kind::Stone, "1"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        save = SaveStore::OpenInMemory();
        StartWithEvolution();
        EnterRow(c.row);
        for (int i = 0; i < c.beatenFirst; ++i) {
            Beat();
            TakeReward();
        }
        const int32_t index = FightingIndex();
        // 100 forces the stone and 0 rules it out, so that without a stone the second roll alone
        // decides between gold and diamonds.
        Record(index).DropProbability = c.kind == Kind::Stone ? 100 : 0;
        // A roll below 20 pays diamonds and one from 20 up pays gold. The lambda accepts a roll
        // when both sides agree: for the gold case 63 gives false == false and is taken, while 12
        // gives true == false and is passed over.
        if (c.kind != Kind::Stone) NextRewardRoll([&](int32_t roll) { return (roll < 20) == (c.kind == Kind::Diamond); });
        // A copy and not a reference, because the live data changes when the reward is taken.
        const DataInfo before = game->Data().dataInfo;
        Beat();
        auto stones = [index](const DataInfo& info) {
            // The entry may be missing for a monster whose stone has not been won yet, and `at`
            // would throw, so missing counts as 0.
            return info.monsterSpiritStoneDic.contains(index) ? info.monsterSpiritStoneDic.at(index) : 0;
        };

        const RewardPopup& popup = *game->Ui().rewardPopup;
        EXPECT_EQ(popup.amountText->text, c.amount);
        const Sprite* icon = c.kind == Kind::Stone  ? Record(index).IdleSprite
                             : c.kind == Kind::Gold ? W().GetSprite("Icon_Gold")
                                                    : W().GetSprite("Icon_Diamond");
        EXPECT_EQ(popup.goodsImage->sprite, icon);
        const DataInfo& shown = game->Data().dataInfo;
        EXPECT_EQ(shown.gold, before.gold) << "paid when the button is pressed";
        EXPECT_EQ(shown.diamond, before.diamond);
        EXPECT_EQ(stones(shown), stones(before));
        // Cleared after the popup has opened, so only the sounds made while taking the reward are
        // counted below.
        W().ClearAudioEvents();
        TakeReward();

        const DataInfo& after = game->Data().dataInfo;
        // The amount is parsed in the diamond case only; the gold text contains a comma, which
        // stoll would stop at.
        EXPECT_EQ(after.diamond - before.diamond, c.kind == Kind::Diamond ? std::stoll(c.amount) : 0);
        // 5 x 1003 is the 5,015 that the popup showed.
        EXPECT_EQ(after.gold - before.gold, c.kind == Kind::Gold ? 5 * 1003 : 0);
        EXPECT_EQ(stones(after), c.kind == Kind::Stone ? 1 : 0);
        EXPECT_EQ(Played("GetBox"), c.kind == Kind::Diamond ? 1 : 0);
        EXPECT_EQ(Played("Gold"), c.kind == Kind::Gold ? 1 : 0);
        // Below the highest index the fight moves on, as from 7 to 8. Monster 35 ends its row, so
        // no next one is expected.
        if (index < DefineConst::MAX_MONSTER_INDEX) {
            EXPECT_TRUE(game->Controller().IsGamePlaying);
            EXPECT_EQ(FightingIndex(), index + 1) << "the next monster comes";
            EXPECT_TRUE(Evo().box2D->enabled);
        } else {
            EXPECT_TRUE(Evo().isEndEvolution) << "the row is done";
        }
    }
}

TEST_F(EvolutionBattleTest, TheTimeStandsStillWhileARewardIsShownAndTheNextMonsterGetsTwentySeconds) {
    StartWithEvolution();
    EnterRow(0);
    EXPECT_EQ(TextOf("EvolutionTimerText"), "20 초");
    // The time is read here and not taken to be 20, because the timer may already have run a
    // little when EnterRow returns.
    const float start = Evo().time;
    RunFor(5.0);
    EXPECT_NEAR(Evo().time, start - 5, 1e-3f);
    EXPECT_EQ(TextOf("EvolutionTimerText"), "15 초");
    Beat();
    const float left = Evo().time;
    const float fill = Obj("EvolutionTimerFill").GetComponent<Image>()->fillAmount;
    RunFor(30.0);  // far longer than the time that was left
    // Compared exactly: the timer must not move at all while the reward shows, however long the
    // player waits.
    EXPECT_EQ(Evo().time, left);
    EXPECT_EQ(Obj("EvolutionTimerFill").GetComponent<Image>()->fillAmount, fill);
    EXPECT_EQ(game->Battle().battleMode, BattleMode::Evolution);

    // Pressed directly and not through TakeReward, which would run frames until the popup has
    // closed and use up part of the new 20 seconds. The tolerance of 0.03 allows for hardly more
    // than a frame.
    PressButton("RewardButton");
    EXPECT_EQ(FightingIndex(), 2);
    EXPECT_NEAR(Evo().time, 20, 0.03f);
    EXPECT_EQ(TextOf("EvolutionTimerText"), "20 초");
    RunFor(19.9);
    EXPECT_TRUE(Evo().IsTimerRunning()) << "a full 20 s for the next monster";
}

TEST_F(EvolutionBattleTest, RunningOutOfTimeReturnsToTheNormalBattle) {
    StartWithEvolution();
    const int32_t wave = game->Battle().WaveIndex();
    EnterRow(0);
    EXPECT_EQ(Evo().killtime, 20);
    RunFor(19.9);
    EXPECT_TRUE(Evo().IsTimerRunning());
    // 0.1 s is left, which rounds to 0 in the text although the timer still runs.
    EXPECT_EQ(TextOf("EvolutionTimerText"), "0 초") << "19.9 s in, rounded";
    EXPECT_EQ(Played("EvolutionFail"), 0);
    // These last 0.1 s bring the total to the 20 of `killtime`, and the sound must come with the
    // end and not before it.
    RunFor(0.1);
    EXPECT_FALSE(Evo().IsTimerRunning());
    EXPECT_EQ(Played("EvolutionFail"), 1);
    RunFor(1.55);  // the fade to black, then the normal battle
    EXPECT_TRUE(BackInTheNormalBattle());
    EXPECT_EQ(game->Battle().WaveIndex(), wave);
    EXPECT_EQ(game->Army().CurrentHp(), game->Army().maxHp) << "a new army of the same wave";
    EXPECT_EQ(AudioManager::Instance()->mainBgmSource->clip, W().GetClip("Audio/BGM/ManiBGM"));
    // Once the fade back is over the battle itself must be running again, not just its screen.
    RunFor(1.6);
    EXPECT_TRUE(game->Controller().IsBattleRunning());
}

TEST_F(EvolutionBattleTest, TheAdButtonIsHiddenForTheWholeBattleAndShownAgainInTheNormalOne) {
    struct Case {
        const char* way;
        std::function<void()> end;
    };
    // The lambdas capture the fixture and not the world, so they act on the world that
    // StartWithEvolution has just built for their case.
    const Case cases[] = {
        {"time runs out", [this] { RunFor(20.0); }},
        {"the player gives up", [this] { PressButton("GiveUpButton"); }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.way);
        StartWithEvolution();
        // Fetched again in each round, because the button belongs to the world made just before.
        GameObject* button = AdvertiseManager::Instance()->AdButton();
        ASSERT_NE(button, nullptr);
        EXPECT_TRUE(button->ActiveSelf()) << "the normal battle offers the video";
        EnterRow(0);
        EXPECT_FALSE(button->ActiveSelf()) << "no video may eat the fight's seconds";
        RunFor(3.0);
        EXPECT_FALSE(button->ActiveSelf());
        // In the first case the 3 s above and the 20 s here pass the limit together, so the fade
        // is already under way when the next wait begins. Giving up starts it at the press.
        c.end();
        RunFor(1.55);  // the fade to black, then the normal battle
        ASSERT_TRUE(BackInTheNormalBattle());
        EXPECT_TRUE(button->ActiveSelf());
    }
}

// The normal battle's wave label belongs to it: the evolution battle shows its own timer instead.
TEST_F(EvolutionBattleTest, TheWaveLabelLeavesForTheEvolutionBattleAndComesBackAfterIt) {
    StartWithEvolution();
    ASSERT_TRUE(Shown("WaveText"));
    EnterRow(0);
    EXPECT_FALSE(Shown("WaveText"));
    PressButton("GiveUpButton");
    RunFor(1.6);
    ASSERT_TRUE(BackInTheNormalBattle());
    EXPECT_TRUE(Shown("WaveText"));
}

TEST_F(EvolutionBattleTest, GivingUpEndsTheBattleAtTheTimersNextStep) {
    StartWithEvolution();
    EnterRow(0);
    // Just 3 of the 20 seconds have gone, so running out of time cannot be what ends this battle.
    RunFor(3.0);
    PressButton("GiveUpButton");
    EXPECT_FALSE(Evo().IsTimerRunning());
    EXPECT_EQ(Played("EvolutionFail"), 1);
    RunFor(1.55);
    EXPECT_TRUE(BackInTheNormalBattle());
}

// A finger that taps ten times a second where the popups' buttons come up: the reward popup of the
// beaten monster, the evolve offer after it and the result screen after that each stay deaf for
// as long as the taps keep coming (two seconds of them here), and the first tap after the finger
// has rested for the arming time answers each one.
TEST_F(EvolutionBattleTest, AFingerThatKeepsTappingAnswersNoPopupUnseen) {
    StartWithEvolution();
    Record(1).DropProbability = 100;
    Record(1).StoneRequirement = 1;
    EnterRow(0);
    Input& finger = W().TouchInput();
    const auto tap = [&](Vector2 at) {
        finger.PointerDown(0, at);
        Frame();
        finger.PointerUp(0, at);
        Frame();
    };
    // Two seconds of taps at `spot`, ten a second.
    const auto keepTapping = [&](std::string_view spot) {
        const Vector2 at = Obj(spot).transform.Position().XY();
        for (int i = 0; i < 20; ++i) {
            tap(at);
            Frame(2);
        }
    };
    // The finger rests for the arming time, then taps `spot` once.
    const auto restAndTap = [&](std::string_view spot) {
        RunFor(PopupArming::ARMING_SECONDS + 0.05);
        tap(Obj(spot).transform.Position().XY());
        Frame();
    };
    tap(Obj("RewardButton").transform.Position().XY());
    Evo().CurrentHp(0);  // beaten under the tapping finger
    Frame();
    ASSERT_TRUE(Shown("RewardPanel"));

    keepTapping("RewardButton");
    EXPECT_TRUE(Shown("RewardPanel") && !game->Ui().twoButtonPopup->IsShown()) << "two seconds of taps took the reward unseen";
    restAndTap("RewardButton");
    EXPECT_EQ(game->Data().dataInfo.monsterSpiritStoneDic[1], 1) << "the tap after a rest takes it";
    ASSERT_TRUE(game->Ui().twoButtonPopup->IsShown());

    keepTapping("YesButton");
    EXPECT_TRUE(game->Ui().twoButtonPopup->IsShown()) << "two seconds of taps answered the offer unseen";
    restAndTap("YesButton");
    EXPECT_FALSE(game->Ui().twoButtonPopup->IsShown()) << "the tap after a rest answers it";
    ASSERT_TRUE(FramesUntil([&] { return Shown("EvolutionConfirmButton"); }, 40));

    keepTapping("EvolutionConfirmButton");
    EXPECT_FALSE(game->Data().dataInfo.haveMonsterDic.contains(1)) << "two seconds of taps confirmed the result unseen";
    restAndTap("EvolutionConfirmButton");
    EXPECT_TRUE(game->Data().dataInfo.haveMonsterDic.contains(1)) << "the tap after a rest confirms it";
    EXPECT_EQ(FightingIndex(), 2) << "evolved: the next monster of the row";
}

TEST_F(EvolutionBattleTest, EnoughStonesOfferEvolvingIntoTheMonster) {
    for (const bool evolve : {true, false}) {
        SCOPED_TRACE(evolve ? "네: evolve now" : "나중에요: later");
        save = SaveStore::OpenInMemory();
        StartWithEvolution();
        Record(1).DropProbability = 100;
        Record(1).StoneRequirement = 1;
        EnterRow(0);
        ASSERT_FALSE(game->Data().dataInfo.haveMonsterDic.contains(1));
        Beat();
        const int32_t saves = game->Data().SavesWritten();
        TakeReward();
        EXPECT_EQ(game->Data().dataInfo.monsterSpiritStoneDic.at(1), 1);
        EXPECT_GT(game->Data().SavesWritten(), saves) << "the stone is saved at once";
        ASSERT_TRUE(Shown("YesButton"));
        EXPECT_EQ(TextOf("MessageText"), "진화할래용?");
        EXPECT_EQ(TextOf("YesText"), "네");
        EXPECT_EQ(TextOf("NoText"), "나중에요");
        EXPECT_EQ(FightingIndex(), 1) << "the offer waits for an answer";
        RunFor(PopupArming::ARMING_SECONDS);  // it opened under the finger that took the reward

        if (!evolve) {
            PressButton("NoButton");
            EXPECT_EQ(FightingIndex(), 2);
            EXPECT_EQ(game->Data().dataInfo.monsterSpiritStoneDic.at(1), 1) << "the stone is kept";
            EXPECT_FALSE(game->Data().dataInfo.haveMonsterDic.contains(1));
            EXPECT_EQ(game->Data().dataInfo.monsterIndex, 0);
            EXPECT_TRUE(game->Controller().IsGamePlaying);
            continue;
        }
        PressButton("YesButton");
        ASSERT_TRUE(FramesUntil([&] { return EvolutionEffect::Instance() && EvolutionEffect::Instance()->TakesPresses(); }, 40));
        const EvolutionEffect& effect = *EvolutionEffect::Instance();
        EXPECT_EQ(effect.beforeImage->sprite, Record(0).IdleSprite);
        EXPECT_EQ(effect.afterImage->sprite, Record(1).IdleSprite);
        EXPECT_EQ(effect.infoText->text,
                  "공격력 : 50 %\t치명타 확률 : 10 %  치명타 데미지 : 20 %  골드 보너스 : 150 %  아이템드랍 확률 : 100 %  "
                  "광기 추가 시간 : 1.5 초  광기 터치 감소 : 100 회  ");
        EXPECT_FALSE(game->Controller().IsGamePlaying);
        EXPECT_TRUE(AudioManager::Instance()->successBgmSource->IsPlaying()) << "the fanfare";
        const float left = Evo().time;
        RunFor(3.0);
        EXPECT_EQ(Evo().time, left);

        PressButton("EvolutionConfirmButton");
        const DataInfo& info = game->Data().dataInfo;
        EXPECT_TRUE(info.haveMonsterDic.contains(1));
        EXPECT_EQ(info.monsterIndex, 1);
        EXPECT_EQ(game->Monster().currentMonster, &Record(1)) << "it fights for the player now";
        EXPECT_EQ(info.questCount[ToIndex(QuestType::GetNewMonster)], 1);
        EXPECT_EQ(info.questCount[ToIndex(QuestType::CollectMonster)], static_cast<int32_t>(info.haveMonsterDic.size()));
        EXPECT_EQ(save->GetInt("monsterIndex"), 1) << "saved";
        EXPECT_FALSE(AudioManager::Instance()->successBgmSource->IsPlaying());
        EXPECT_EQ(AudioManager::Instance()->mainBgmSource->clip, W().GetClip("Audio/BGM/EvolutionBGM"));
        EXPECT_TRUE(game->Controller().IsGamePlaying);
        EXPECT_EQ(FightingIndex(), 2) << "the battle goes on with the next monster";
        EXPECT_NEAR(Evo().time, 20, 0.03f);
    }
}

}  // namespace
}  // namespace bh::test
