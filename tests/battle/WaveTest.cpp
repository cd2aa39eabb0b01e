// Waves and stages as the player goes through them: the boss of every tenth wave with its alarm and
// 20-second countdown, the endless loop after a failed boss and the challenge button, the last wave,
// the evolution battle taking over the field, and resuming after a restart.
#include "BattleFixture.h"
#include "ui/Alarm.h"

namespace bh::test {
namespace {

// Plays the battle across wave boundaries and checks the index, the army, the boss state and the
// labels together. Most tests jump close to the interesting wave with WaveIndex(n), then kill the
// army so that the game itself moves on. Indices start at 0 with ten waves to a stage, so index 19
// is stage 1 and reads "Wave 2 - 10". The saved DataInfo::wave holds a stage, not an index. The
// restart test does without the fixture, because it runs two worlds on one save.
class WaveTest : public BattleTest {
protected:
    // Kills the army of the current wave and steps until the next one stands.
    void KillAndWaitForNextArmy() {
        // A failed ASSERT leaves only this helper; the calling test carries on.
        ASSERT_TRUE(KillArmyWithOneTap());
        ASSERT_TRUE(FramesUntil([&] { return !game->Army().isDie; }));
    }
    // Asks for the flag and the picture together: isBoss must be set and exactly one of the army's
    // sprites active.
    bool BossOnField() {
        int shown = 0;
        for (SpriteRenderer* s : game->Army().spriteRen) shown += s->Object().ActiveInHierarchy() ? 1 : 0;
        return game->Battle().isBoss && shown == 1;
    }
    const std::string& AlarmText() { return Obj("AlarmText").GetComponent<Text>()->text; }
    // Counts how often the animation was triggered so far, not whether the alarm is visible now.
    int AlarmsShown() {
        return game->Ui().alarm->anim->TriggerCount("Show");
    }
};

TEST_F(WaveTest, TheTenthWaveIsABossWithTheAlarmAndATwentySecondCountdown) {
    StartBattle();
    // Index 8 is the last ordinary wave of the stage, so the kill, not the setter, brings in the
    // boss at index 9.
    game->Battle().WaveIndex(8);
    KillAndWaitForNextArmy();
    EXPECT_EQ(game->Battle().WaveIndex(), 9);
    EXPECT_EQ(WaveLabel(), "Wave  1 - 10");
    EXPECT_TRUE(BossOnField());
    EXPECT_EQ(game->Army().CurrentHp(), 5000);
    EXPECT_EQ(AlarmsShown(), 1);
    EXPECT_EQ(AlarmText(), "보스\n등! 장!");
    EXPECT_TRUE(Shown("BossTimer"));
    EXPECT_EQ(TextOf("BossTimerText"), "20.0");
    RunFor(5.0);
    EXPECT_EQ(TextOf("BossTimerText"), "15.0");
    // 15 of 20 seconds left is a fill of 0.75.
    EXPECT_NEAR(Obj("BossTimerBar").GetComponent<Image>()->fillAmount, 0.75f, 0.01f);
}

TEST_F(WaveTest, AFailedBossLoopsOnTheNinthWaveUntilTheChallengeButton) {
    // Saved stage 1 starts at index 1 * 10 = 10.
    StartBattle([](DataInfo& info) { info.wave = 1; });
    EXPECT_EQ(game->Battle().WaveIndex(), 10);
    game->Battle().WaveIndex(18);
    KillAndWaitForNextArmy();
    ASSERT_EQ(game->Battle().WaveIndex(), 19);
    ASSERT_TRUE(BossOnField());
    EXPECT_FALSE(Shown("ChallengeBossButton"));

    // The countdown runs on while a popup stops the game.
    game->Ui().EndGamePopup();
    game->Controller().isGameStop = true;
    // 19.9 s keep the boss and 0.15 s more make 20.05 s, just over the limit. Had the stop paused
    // the countdown, the boss would still stand at the second check.
    RunFor(19.9);
    EXPECT_EQ(game->Battle().WaveIndex(), 19);
    game->Controller().isGameStop = false;
    RunFor(0.15);
    EXPECT_EQ(game->Battle().WaveIndex(), 18);
    EXPECT_TRUE(game->Battle().isEndlessWave);
    EXPECT_FALSE(BossOnField());
    EXPECT_EQ(game->Army().CurrentHp(), 2000);
    EXPECT_FALSE(Shown("BossTimer"));
    EXPECT_TRUE(Shown("ChallengeBossButton"));
    EXPECT_EQ(WaveLabel(), "Wave  2 - 9");
    PressButton("NoButton");

    // Kills in the loop stay at wave index 18 and still pay.
    const int64_t gold = game->Data().GetHaveGold();
    KillAndWaitForNextArmy();
    KillAndWaitForNextArmy();
    EXPECT_EQ(game->Battle().WaveIndex(), 18);
    EXPECT_GT(game->Data().GetHaveGold(), gold);

    // The button moves from 18 to 19 at once, with no kill in between, and ends the loop.
    PressButton("ChallengeBossButton");
    EXPECT_EQ(game->Battle().WaveIndex(), 19);
    EXPECT_TRUE(BossOnField());
    EXPECT_FALSE(game->Battle().isEndlessWave);
    EXPECT_FALSE(Shown("ChallengeBossButton"));
    EXPECT_TRUE(Shown("BossTimer"));
    EXPECT_EQ(TextOf("BossTimerText"), "20.0") << "a fresh countdown";
    // 19.0 s and then 1.1 s bracket the 20 s limit from both sides.
    RunFor(19.0);
    EXPECT_EQ(game->Battle().WaveIndex(), 19) << "the fresh countdown has its full 20 s";
    RunFor(1.1);
    EXPECT_EQ(game->Battle().WaveIndex(), 18);
}

TEST_F(WaveTest, ABeatenBossStopsTheBattleUntilItsRewardIsTakenAndTheNextStageBegins) {
    StartBattle();
    game->Battle().WaveIndex(8);
    KillAndWaitForNextArmy();
    ASSERT_TRUE(BossOnField());
    // Read before the kill, since the reward is credited while the popup is still open.
    const int64_t gold = game->Data().GetHaveGold();
    ASSERT_TRUE(KillArmyWithOneTap());
    EXPECT_TRUE(game->Controller().isGameStop);
    EXPECT_GT(game->Data().GetHaveGold(), gold) << "credited before the popup closes";
    RunFor(1.5);
    EXPECT_TRUE(Boxes().empty()) << "a boss throws no boxes";
    EXPECT_TRUE(game->Army().isDie);
    const int attacks = Attacks();
    TapField();
    EXPECT_EQ(Attacks(), attacks) << "taps wait for the reward";
    EXPECT_FALSE(Shown("BossTimer"));

    // 1.5 s + 4.0 s = 5.5 s since the kill, past the popup's 5 s.
    RunFor(4.0);  // the reward popup takes itself after 5 s
    EXPECT_FALSE(game->Controller().isGameStop);
    EXPECT_FALSE(game->Army().isDie);
    EXPECT_EQ(game->Battle().WaveIndex(), 10);
    EXPECT_EQ(WaveLabel(), "Wave  2 - 1");
    EXPECT_FALSE(BossOnField());
    // The boss at index 9 belongs to stage 0, so 0 is saved although play has reached index 10.
    EXPECT_EQ(game->Data().dataInfo.wave, 0) << "the stage of the beaten boss is saved";
}

TEST_F(WaveTest, TheLastWaveIsNeverABossAndStays) {
    StartBattle([](DataInfo& info) { info.wave = DefineConst::MAX_STAGE; });
    EXPECT_EQ(game->Battle().WaveIndex(), 4990);
    // The kill leads to 4999, which ends in 9 like every boss index but is the exception. Further
    // kills and larger values such as 6000 stay there.
    game->Battle().WaveIndex(4998);
    KillAndWaitForNextArmy();
    EXPECT_EQ(game->Battle().WaveIndex(), 4999);
    EXPECT_EQ(game->Battle().Stage(), 499);
    EXPECT_FALSE(game->Battle().isBoss);
    EXPECT_FALSE(BossOnField());
    EXPECT_EQ(WaveLabel(), "Wave  500 - 10");
    KillAndWaitForNextArmy();
    EXPECT_EQ(game->Battle().WaveIndex(), 4999);
    EXPECT_FALSE(game->Battle().isBoss);
    game->Battle().WaveIndex(6000);
    EXPECT_EQ(game->Battle().WaveIndex(), 4999);
}

TEST_F(WaveTest, TheReviewPromptComesOnceAtWaveIndexOneHundred) {
    StartBattle();
    game->Battle().WaveIndex(99);
    EXPECT_EQ(game->Controller().ReviewPromptsShown(), 0);
    // The step from 99 to 100 raises the count; setting 100 again must leave it at 1.
    game->Battle().NextWave();
    EXPECT_EQ(game->Controller().ReviewPromptsShown(), 1);
    game->Battle().WaveIndex(100);
    EXPECT_EQ(game->Controller().ReviewPromptsShown(), 1);
}

TEST_F(WaveTest, AnEvolutionBattleDuringABossHidesTheCountdownWhichStillCancelsTheBoss) {
    StartBattle();
    game->Battle().WaveIndex(8);
    KillAndWaitForNextArmy();
    ASSERT_TRUE(BossOnField());
    game->Battle().SetEvolutionBattle(2);
    EXPECT_EQ(game->Battle().battleMode, BattleMode::Evolution);
    EXPECT_EQ(game->Battle().grade, 2);
    EXPECT_FALSE(Shown("BattlePanel"));
    EXPECT_FALSE(Shown("MenuButtonPanel"));
    EXPECT_FALSE(Shown("ArmyField"));
    EXPECT_TRUE(Shown("EvolutionPanel"));
    EXPECT_TRUE(Shown("EvolutionField"));
    EXPECT_EQ(AlarmText(), "진화 도전!!");
    EXPECT_EQ(SpriteManager::Instance()->backSprites[0], Obj("Background").GetComponent<SpriteRenderer>()->sprite);
    EXPECT_FALSE(Shown("BossTimer"));
    EXPECT_TRUE(game->Battle().IsBossCountdownRunning());
    // The countdown runs out behind the evolution battle: the boss is cancelled, the index drops
    // from 9 to 8 and the endless loop begins, all before the field returns.
    RunFor(20.0);
    EXPECT_FALSE(game->Battle().isBoss);
    EXPECT_EQ(game->Battle().WaveIndex(), 8);
    EXPECT_TRUE(game->Battle().isEndlessWave);

    game->Battle().SetBattleMode();
    EXPECT_EQ(game->Battle().battleMode, BattleMode::Comman);
    EXPECT_TRUE(Shown("BattlePanel"));
    EXPECT_TRUE(Shown("ArmyField"));
    EXPECT_FALSE(Shown("EvolutionField"));
    EXPECT_FALSE(game->Army().isDie);
    // 1000 is the health of an ordinary army in stage 0; the boss had 5000.
    EXPECT_EQ(game->Army().CurrentHp(), 1000);
}

TEST(WaveRestartTest, RestartAfterBeatingTheBossOfStageThreeResumesAtWaveIndexThirty) {
    auto save = SaveStore::OpenInMemory();
    const GameAssets assets = BattleAssets();
    SavePlayer(*save, assets, [](DataInfo& info) { info.wave = 3; });
    {
        // The inner scope destroys the first run before the second is built, so only the save
        // carries anything over.
        BattleWorld run(*save, assets);
        ASSERT_TRUE(run.Start());
        ASSERT_EQ(run.Battle().WaveIndex(), 30);
        run.Battle().WaveIndex(39);
        // SetEnemyHp has to follow the new index, as its result is the health SetArmy gives the
        // army. The boss check comes after both.
        run.Army().SetArmy(run.Battle().SetEnemyHp());
        ASSERT_TRUE(run.Battle().isBoss);
        // Kills the boss directly, without a tap. The stage saved is 39 / 10 = 3.
        run.Army().CurrentHp(0);
        EXPECT_EQ(run.Data().dataInfo.wave, 3);
        run.world.RunFor(5.5);
        EXPECT_EQ(run.Battle().WaveIndex(), 40) << "the next stage is played on";
    }
    BattleWorld restarted(*save, assets);
    ASSERT_TRUE(restarted.Start());
    // Play had reached index 40, but the saved stage 3 brings it back to 3 * 10 = 30, so the stage
    // of the beaten boss is played again.
    EXPECT_EQ(restarted.Battle().WaveIndex(), 30);
    EXPECT_EQ(restarted.Ui().stageText->text, "Wave  4 - 1");
    EXPECT_FALSE(restarted.Battle().isBoss);
}

}  // namespace
}  // namespace bh::test
