// Battle frames without heap allocations: projectiles in flight, the boss countdown (its text is
// rewritten in place), the boost timer, the gold labels' timers and the attack gate; and no pooled
// object made after start-up, however long the battle runs.
#include "AllocationCounter.h"
#include "BattleFixture.h"

namespace bh::test {
namespace {

using BattleAllocationTest = BattleTest;

TEST_F(BattleAllocationTest, FlightCountdownAndTimersAllocateNothing) {
    StartBattle();
    game->Battle().WaveIndex(9);
    game->Army().SetArmy(game->Battle().SetEnemyHp());  // a boss, and its countdown
    game->Army().maxHp = game->Army().currentHp = 1'000'000'000;
    game->Monster().CurrentHp(game->Monster().maxHp);  // the boost and its timer
    for (int i = 0; i < 5; ++i)
        if (GameObject* label = game->Pool().GetGoldText()) label->GetComponent<GoldText>()->SetText(1003);
    TapField();  // the attack gate counts down
    for (int i = 0; i < 4; ++i) game->Monster().currentMonster->Attack(i % 2 == 0);
    Frame();  // the first frame of everything just started
    ASSERT_TRUE(game->Battle().IsBossCountdownRunning());
    ASSERT_TRUE(game->Controller().isBoostAutoAttack);
    ASSERT_EQ(Projectiles().size(), 5u);

    AllocationCounter::Start();
    Frame(20);  // half a second: the projectiles are still on their way
    const long allocations = AllocationCounter::Stop();

    EXPECT_EQ(allocations, 0);
    EXPECT_EQ(Projectiles().size(), 5u) << "measured in flight";
    for (CAttackMove* p : Projectiles()) EXPECT_FALSE(p->isAttack);
    EXPECT_EQ(TextOf("BossTimerText"), "19.4") << "23 frames since the boss came";
    EXPECT_EQ(GoldLabels().size(), 0u) << "the labels' half second ran out within the stretch";
    EXPECT_TRUE(game->Battle().isCanAttack);
}

TEST_F(BattleAllocationTest, NoPooledObjectIsMadeAfterStartUpHoweverLongTheBattleRuns) {
    StartBattle();
    const std::size_t objects = W().ObjectCount();
    ObjectPool& pool = game->Pool();
    auto sizes = [&] {
        std::vector<std::size_t> out{pool.floatingTextList.size(), pool.goldTextList.size(), pool.zigzag_list.size(),
                                     pool.strongPush_list.size(), pool.shelling_list.size(),
                                     pool.fragmentation_list.size(), pool.cyclone_list.size(),
                                     pool.bothsides_list.size()};
        for (const auto& effects : pool.hitEffect_List) out.push_back(effects.hitEffect.size());
        return out;
    };
    EXPECT_EQ(sizes(), std::vector<std::size_t>(12, 50u));

    // A minute of fast automatic attacks: kills, boxes and their labels, a boss with its reward.
    game->Battle().IsAutoAttack(true);
    game->Battle().IsBuffSpeed(true);
    game->Battle().WaveIndex(5);
    RunFor(60.0);
    EXPECT_GT(game->Data().dataInfo.questCount[ToIndex(QuestType::KillArmyCount)], 3);
    EXPECT_GT(game->Data().dataInfo.questCount[ToIndex(QuestType::GetItemBoxCount)], 10);
    EXPECT_EQ(W().ObjectCount(), objects);
    EXPECT_EQ(sizes(), std::vector<std::size_t>(12, 50u));
}

}  // namespace
}  // namespace bh::test
