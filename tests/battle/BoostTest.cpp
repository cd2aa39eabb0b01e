// The boost ("광기") as the player sees it on the gauge: the count of attacks toward the requirement,
// the boost it starts, how long that lasts, and when its time stands still.
#include <algorithm>
#include <vector>

#include "BattleFixture.h"
#include "battle/ShaderFloatAnimator.h"

namespace bh::test {
namespace {

// Drives a running battle by taps, or by writing the attack count straight into the monster's
// CurrentHp, then reads back both the game state and the gauge. Here CurrentHp is the number of
// attacks so far and maxHp the requirement; reaching it by either route starts the boost.
class BoostTest : public BattleTest {
protected:
    bool Boosting() { return game->Controller().isBoostAutoAttack; }
    const std::string& GaugeText() { return TextOf("BoostText"); }
    // The fill comes back as it was set, with no cap at 1: a count of 715 against 700 reads about
    // 1.02.
    float GaugeFill() { return Obj("BoostFill").GetComponent<Image>()->fillAmount; }
    // Steps until the boost has ended; the seconds of play it took.
    double BoostSeconds() {
        const double start = W().Time();
        // 2000 frames of 0.025 s are 50 s, far beyond the longest boost tested here (4.9 s), so a
        // boost that does not end fails the test instead of hanging it. This has to be EXPECT,
        // since ASSERT cannot be used in a function that returns a value.
        EXPECT_TRUE(FramesUntil([&] { return !Boosting(); }, 2000));
        return W().Time() - start;
    }
};

TEST_F(BoostTest, TheEightHundredthAttackStartsTheBoost) {
    StartBattle();
    // With this much health the army outlives the taps, so no kill gets in the way of the count.
    game->Army().maxHp = game->Army().currentHp = 1'000'000'000;
    TapField();
    EXPECT_EQ(GaugeText(), "1 / 800 ");
    EXPECT_FLOAT_EQ(GaugeFill(), 1.0f / 800);
    game->Monster().CurrentHp(798);  // as 797 more attacks would leave it
    Frame(4);
    TapField();
    EXPECT_EQ(GaugeText(), "799 / 800 ");
    EXPECT_FALSE(Boosting());
    Frame(4);
    TapField();
    EXPECT_TRUE(Boosting());
    EXPECT_TRUE(game->Monster().isBoost);
    // Starting the boost takes the count back to 0, which is why the five attacks below show as 5
    // / 800.
    EXPECT_EQ(game->Monster().CurrentHp(), 0);
    EXPECT_EQ(GaugeText(), "광기 발동!");
    EXPECT_TRUE(Shown("BoostBack"));
    EXPECT_TRUE(Projectiles().back()->isCritical) << "the attack that starts the boost is already critical";

    // Every attack during the boost is critical, and still counts.
    for (int i = 0; i < 5; ++i) {
        Frame(4);
        TapField();
        EXPECT_TRUE(Projectiles().back()->isCritical);
    }
    EXPECT_EQ(GaugeText(), "5 / 800 ");
    // 26 frames of 0.025 s, 0.65 s in all, have gone by since the start, so about 2.35 s of the 3
    // s are left.
    EXPECT_NEAR(BoostSeconds(), 3.0 - 26 * World::FIXED_FRAME_TIME, World::FIXED_FRAME_TIME + 1e-3);
    // The five attacks counted during the boost are dropped when it ends, so the next boost needs
    // the full 800 again.
    EXPECT_EQ(GaugeText(), "0 / 800 ");
    EXPECT_EQ(GaugeFill(), 0);
    EXPECT_FALSE(Shown("BoostBack"));
    EXPECT_FALSE(game->Monster().isBoost);
}

TEST_F(BoostTest, TheBoostLastsThreeSecondsPlusItsUpgradeAndTheMonstersBonus) {
    struct Case {
        int32_t boostTimeLevel;
        int32_t monster;
        double seconds;
    };
    // The upgrade adds 0.1 s a level: level 10 gives 3 + 1.0 = 4.0 s, while level 4 gives 3.4 s
    // and monster 1 adds 1.5 s to reach 4.9 s.
    for (const Case& c : {Case{0, 0, 3.0}, Case{4, 1, 4.9}, Case{10, 0, 4.0}}) {
        SCOPED_TRACE(c.seconds);
        save = SaveStore::OpenInMemory();
        StartBattle([&](DataInfo& info) {
            info.upgradeLevel[ToIndex(UpgradeType::BoostTime)] = c.boostTimeLevel;
            info.monsterIndex = c.monster;
            info.haveMonsterDic[c.monster] = 0;
        });
        // Writing the full count starts the boost without a frame passing, so BoostSeconds still
        // has the whole length to measure.
        game->Monster().CurrentHp(game->Monster().maxHp);
        ASSERT_TRUE(Boosting());
        EXPECT_FLOAT_EQ(game->Monster().autoTime, static_cast<float>(c.seconds));
        EXPECT_NEAR(BoostSeconds(), c.seconds, World::FIXED_FRAME_TIME + 1e-4);
        game.reset();
    }
}

TEST_F(BoostTest, TheRequirementFallsWithTheUpgradeAndTheMonster) {
    StartBattle([](DataInfo& info) {
        info.upgradeLevel[ToIndex(UpgradeType::BoostCount)] = 10;
        info.monsterIndex = 1;  // 100 attacks fewer
        info.haveMonsterDic[1] = 0;
    });
    EXPECT_EQ(game->Monster().maxHp, 800 - 200 - 100);
    game->Battle().ChangeMonster(game->Data().GetMonsterDataDictionary(0));
    EXPECT_EQ(game->Monster().maxHp, 600);
    EXPECT_EQ(game->Data().dataInfo.monsterIndex, 0) << "the change is saved";
}

TEST_F(BoostTest, ALowerRequirementThanTheCountOverfillsTheGaugeUntilTheNextAttack) {
    StartBattle([](DataInfo& info) { info.upgradeLevel[ToIndex(UpgradeType::BoostCount)] = 4; });
    ASSERT_EQ(game->Monster().maxHp, 720);
    game->Monster().CurrentHp(715);
    // Upgrade lowers maxHp without starting the boost, so 715 stays above 700 until the tap below
    // changes the count.
    game->Battle().Upgrade(UpgradeType::BoostCount);  // 800 - 100 = 700
    EXPECT_EQ(game->Monster().maxHp, 700);
    EXPECT_GT(GaugeFill(), 1);
    EXPECT_EQ(GaugeText(), "715 / 700 ");
    EXPECT_FALSE(Boosting());
    TapField();
    EXPECT_TRUE(Boosting());
}

TEST_F(BoostTest, BoostTimeStandsStillWhileTheBattleIsStoppedOrNotPlaying) {
    StartBattle();
    game->Monster().CurrentHp(game->Monster().maxHp);
    ASSERT_TRUE(Boosting());
    RunFor(1.0);
    const float left = game->Monster().time;
    EXPECT_NEAR(left, 2.0f - World::FIXED_FRAME_TIME, 1e-3);

    // A boss kill stops the battle until its reward is taken (5 s at most).
    game->Battle().WaveIndex(9);
    game->Army().SetArmy(game->Battle().SetEnemyHp());
    game->Army().CurrentHp(0);
    ASSERT_TRUE(game->Controller().isGameStop);
    // These 3 s stay inside the popup's 5 s; the 2.5 s further down bring it to 5.5 s, which
    // leaves the boost about half a second to run on.
    RunFor(3.0);
    EXPECT_EQ(game->Monster().time, left);
    EXPECT_TRUE(Boosting());
    EXPECT_NEAR(GaugeFill(), left / 3.0f, 1e-4);
    RunFor(2.5);  // the reward popup closes itself
    ASSERT_FALSE(game->Controller().isGameStop);
    EXPECT_LT(game->Monster().time, left);

    // This stops the clock by a second route: isGameStop is already false again here.
    game->Controller().IsGamePlaying = false;
    const float paused = game->Monster().time;
    RunFor(1.0);
    EXPECT_EQ(game->Monster().time, paused);
    game->Controller().IsGamePlaying = true;
    EXPECT_NEAR(BoostSeconds(), paused, World::FIXED_FRAME_TIME + 1e-4);
}

TEST_F(BoostTest, EvolutionAttacksDoNotCountAndEnteringTheEvolutionBattleEndsTheBoost) {
    StartBattle();
    game->Monster().CurrentHp(game->Monster().maxHp);
    ASSERT_TRUE(Boosting());
    game->Battle().SetEvolutionBattle(0);
    Frame();
    EXPECT_FALSE(Boosting());
    EXPECT_FALSE(game->Monster().isBoost);
    // The count was cleared when the boost started, so a counted attack would show here as 1.
    game->Monster().Attack(BattleMode::Evolution);
    EXPECT_EQ(game->Monster().CurrentHp(), 0);
}

// The field's animated materials as the player sees them: the boost backdrop's glow swings while the
// boost lasts, and the five thrown gold boxes glint, each at its own moment.
TEST_F(BoostTest, TheBoostBackdropGlowsAndTheGoldBoxesGlintOutOfStep) {
    StartBattle();
    game->Army().maxHp = game->Army().currentHp = 1'000'000'000;
    game->Monster().CurrentHp(799);
    TapField();
    ASSERT_TRUE(Boosting());
    const int32_t tint = Material::PropertyToID("_TintColor");
    const SpriteRenderer& backdrop = *Obj("BoostBack").GetComponent<SpriteRenderer>();
    std::vector<float> greens;
    for (int i = 0; i < 24; ++i) {
        Frame();
        greens.push_back(backdrop.material->GetColor(tint).g);
    }
    const auto [low, high] = std::minmax_element(greens.begin(), greens.end());
    EXPECT_GT(*high - *low, 0.2f) << "the glow moves over 0.6 s of the boost";

    ASSERT_TRUE(KillArmyWithOneTap());
    ASSERT_TRUE(FramesUntil([&] { return Boxes().size() == 5; }, 80));
    Frame(2);  // the boxes have run their first frame
    const int32_t flash = Material::PropertyToID("_FlashAmount");
    std::vector<float> scales;
    for (GameObject* box : Boxes()) {
        const Material* own = box->GetComponent<SpriteRenderer>()->material;
        ASSERT_NE(own, nullptr);
        EXPECT_TRUE(own->HasFloat(flash)) << "each box glints through its own material";
        // Exact equality holds because the material must carry the very value its own animator
        // last computed.
        EXPECT_EQ(own->GetFloat(flash), box->GetComponent<ShaderFloatAnimator>()->_value);
        scales.push_back(box->transform.LocalScale().x);
    }
    // std::unique drops only neighbouring duplicates, hence the sort. More than two distinct sizes
    // among the five boxes are required, so a few may coincide.
    std::sort(scales.begin(), scales.end());
    EXPECT_GT(std::unique(scales.begin(), scales.end()) - scales.begin(), 2) << "the boxes breathe out of step";
}

}  // namespace
}  // namespace bh::test
