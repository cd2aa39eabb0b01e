// Attacks as the player makes them: the tap rate, the automatic attack with and without the speed
// buff, and the projectiles each attack launches (their look, their flight, their hit and fade).
#include "BattleFixture.h"

namespace bh::test {
namespace {

using AttackTest = BattleTest;

// The stretches are counted in frames: TapField steps one itself, so a tap and a bare Frame make
// 0.05 s. The second tap falls inside the 0.1 s gate and is dropped, not queued; the third, four
// frames after the first, lands exactly on the limit and must pass.
TEST_F(AttackTest, TwoTapsWithinATenthOfASecondMakeOneAttack) {
    StartBattle();
    TapField();
    Frame();
    TapField();  // 0.05 s after the first
    EXPECT_EQ(Attacks(), 1);
    EXPECT_EQ(Projectiles().size(), 1u);
    Frame();
    TapField();  // 0.1 s after the first
    EXPECT_EQ(Attacks(), 2);
}

TEST_F(AttackTest, TheAutomaticAttackFollowsTheIntervalRule) {
    StartBattle();
    // Enough health to outlast the roughly 60 attacks below; a death in the middle would interrupt
    // the steady rhythm being counted.
    game->Army().maxHp = game->Army().currentHp = 1'000'000;
    PressButton("AutoAttackButton");
    EXPECT_EQ(TextOf("AutoAttackText"), "ON");
    EXPECT_EQ(Obj("AutoAttackButton").GetComponent<Image>()->sprite, SpriteManager::Instance()->etcSprites[0]);
    // PressButton has already stepped two frames with the attack switched on, so each stretch
    // counts from its own start: 2.5 s / 0.25 s = 10.
    int before = Attacks();
    RunFor(2.5);
    EXPECT_EQ(Attacks() - before, 10) << "every 0.25 s";

    game->Battle().IsBuffSpeed(true);
    before = Attacks();
    RunFor(2.5);
    EXPECT_EQ(Attacks() - before, 20) << "every 0.125 s with the speed buff";

    // Switched off during the buff: the buff keeps the fast interval, and attacks stop with it.
    PressButton("AutoAttackButton");
    EXPECT_EQ(TextOf("AutoAttackText"), "OFF");
    before = Attacks();
    RunFor(2.5);
    EXPECT_EQ(Attacks() - before, 20);
    game->Battle().IsBuffSpeed(false);
    before = Attacks();
    RunFor(2.5);
    EXPECT_EQ(Attacks() - before, 0);

    // The speed buff alone attacks every 0.25 s.
    game->Battle().IsBuffSpeed(true);
    // Switch off and buff on, as in the stretch that gave 20, yet now 10: the interval depends on
    // the order in which the two were set, so these steps can't be reordered.
    before = Attacks();
    RunFor(2.5);
    EXPECT_EQ(Attacks() - before, 10);
}

TEST_F(AttackTest, TheAutomaticAttackWaitsWhileTheBattleIsStopped) {
    StartBattle();
    game->Battle().IsAutoAttack(true);
    game->Controller().isGameStop = true;
    const int before = Attacks();
    RunFor(1.0);
    EXPECT_EQ(Attacks(), before);
    game->Controller().isGameStop = false;
    RunFor(1.0);
    // 1.0 s / 0.25 s = 4. Attacks that fell due during the stopped second are not made up
    // afterwards, or there would be more.
    EXPECT_EQ(Attacks() - before, 4);
}

TEST_F(AttackTest, ACriticalLaunchIsDrawnLargerWithTheAdditiveMaterial) {
    StartBattle();
    const float base = DefineConst::MONSTER_SCALE[0] * 0.5f;
    // The flag has to span the whole tap, because the launch happens in the frame TapField steps.
    // It is cleared straight after so that nothing later becomes critical through it.
    game->Controller().isBoostAutoAttack = true;  // every attack critical
    TapField();
    game->Controller().isBoostAutoAttack = false;
    RunFor(0.1);
    game->Monster().currentMonster->Attack(false);
    ASSERT_EQ(Projectiles().size(), 2u);
    // Projectiles() lists pool order, not launch order. With no member freed yet the two agree, so
    // index 0 is the tap's launch and index 1 the direct one.
    CAttackMove& critical = *Projectiles()[0];
    CAttackMove& plain = *Projectiles()[1];
    EXPECT_TRUE(critical.isCritical);
    EXPECT_FLOAT_EQ(critical.GetTransform().LocalScale().x, base * 1.5f);
    const Material* additive = W().GetMaterial("Additive");
    for (SpriteRenderer* s : critical.spriteRen) {
        EXPECT_EQ(s->material, additive);
        EXPECT_EQ(s->sortingOrder, 1);
    }
    EXPECT_FALSE(plain.isCritical);
    EXPECT_FLOAT_EQ(plain.GetTransform().LocalScale().x, base);
    for (SpriteRenderer* s : plain.spriteRen) {
        EXPECT_EQ(s->material, plain.defaultMat);
        EXPECT_EQ(s->sortingOrder, 2) << "the second free member draws above the first";
    }
    EXPECT_EQ(plain.spriteRen[0]->sprite, W().GetSprite("Monster00_Idle"));
    EXPECT_EQ(plain.spriteRen[1]->sprite, W().GetSprite("Monster00_Hit"));

    // On the hit a plain projectile swells to 1.5 times its flight size; a critical one keeps its size.
    ASSERT_TRUE(FramesUntil([&] { return critical.isAttack && plain.isAttack; }));
    EXPECT_FLOAT_EQ(critical.GetTransform().LocalScale().x, base * 1.5f);
    EXPECT_FLOAT_EQ(plain.GetTransform().LocalScale().x, base * 1.5f);
    EXPECT_FALSE(Active(game->Pool().hitEffect_List[ToIndex(ObjectPoolType::Hit)].hitEffect).empty());
    RunFor(0.3);
    EXPECT_TRUE(Projectiles().empty()) << "gone 0.2 s into the fade";
    EXPECT_TRUE(Active(game->Pool().hitEffect_List[ToIndex(ObjectPoolType::Hit)].hitEffect).empty())
        << "each hit effect hides itself as its clip ends";
}

TEST_F(AttackTest, AProjectileCreepsThenRushesAndTurnsTowardItsEnd) {
    StartBattle();
    TapField();
    ASSERT_EQ(Projectiles().size(), 1u);
    CAttackMove& p = *Projectiles()[0];
    // Only the range of the end height is checked, so the test doesn't hang on one particular
    // value.
    EXPECT_GE(p.currentEndPosition.y, -3.0f);
    EXPECT_LE(p.currentEndPosition.y, -1.7f);
    // The curve doesn't start exactly at its lower bound: at 0 it gives 0.1 + 0.4 / 256 =
    // 0.1015625, while at 1 it reaches 0.5.
    EXPECT_NEAR(CAttackMove::EaseInExpo(0.1f, 0.5f, 0), 0.1f + 0.4f / 256, 1e-6);
    EXPECT_FLOAT_EQ(CAttackMove::EaseInExpo(0.1f, 0.5f, 1), 0.5f);
    const float x0 = p.GetTransform().Position().x;
    RunFor(0.5);
    const float creep = p.GetTransform().Position().x - x0;
    RunFor(0.25);
    // Distance covered in the last 0.25 s alone. It must beat the creep although that had twice
    // the time.
    const float rush = p.GetTransform().Position().x - x0 - creep;
    EXPECT_LT(creep, 1.0f);
    EXPECT_GT(rush, creep);
    const Vector3 offset = p.currentEndPosition - p.GetTransform().Position();
    EXPECT_NEAR(p.GetTransform().Angle(), std::atan2(offset.y, offset.x) * RAD_TO_DEG, 1.0f);
}

TEST_F(AttackTest, AProjectileThatMissesReachesItsEndAndVanishesWithoutAHit) {
    StartBattle();
    game->Battle().SettingEvolution();  // the army's field is hidden: nothing stands in the way
    game->Monster().currentMonster->Attack(false);
    ASSERT_EQ(Projectiles().size(), 1u);
    CAttackMove& p = *Projectiles()[0];
    ASSERT_TRUE(FramesUntil([&] { return !p.Object().ActiveSelf(); }));
    // Going inactive also follows a hit, so the unset flag, the far x and the absent hit effect
    // together show that the flight ran to its end.
    EXPECT_FALSE(p.isAttack);
    EXPECT_GT(p.GetTransform().Position().x, 5.5f);
    EXPECT_TRUE(Active(game->Pool().hitEffect_List[ToIndex(ObjectPoolType::Hit)].hitEffect).empty());
}

TEST_F(AttackTest, AFadeToBlackRemovesEveryProjectileInFlight) {
    StartBattle();
    for (int i = 0; i < 4; ++i) {
        TapField();
        // With the frame inside TapField this makes 4 frames, 0.1 s, just enough for the gate to
        // accept each tap; fewer would leave under four projectiles.
        Frame(3);
    }
    ASSERT_EQ(Projectiles().size(), 4u);
    game->Ui().FadeIn(1.5f);
    Frame();
    EXPECT_TRUE(Projectiles().empty());
}

TEST_F(AttackTest, WhenTheArmyDiesProjectilesPastTheLineFadeAndTheOthersFlyOn) {
    StartBattle();
    game->Monster().currentMonster->Attack(false);
    RunFor(0.2);
    game->Monster().currentMonster->Attack(false);
    ASSERT_EQ(Projectiles().size(), 2u);
    CAttackMove& ahead = *Projectiles()[0];
    CAttackMove& behind = *Projectiles()[1];
    // Put the first one past x = 3 and the second at x = 2, as the flight would.
    ahead.GetTransform().SetPosition({3.05f, -1.6f, 0});
    behind.GetTransform().SetPosition({2, -2.5f, 0});
    // The checks right below run without a frame in between: the death itself starts the fade,
    // within this call.
    game->Army().CurrentHp(0);
    EXPECT_TRUE(ahead.isDoFade);
    EXPECT_FALSE(ahead.isAttack);
    EXPECT_FALSE(behind.isDoFade);
    const Vector3 stopped = ahead.GetTransform().Position();
    Frame(2);
    EXPECT_EQ(ahead.GetTransform().Position(), stopped) << "a fading projectile does not move";
    EXPECT_GT(behind.GetTransform().Position().x, 2);
    // Together with the two frames above this is 0.3 s, longer than the 0.2 s fade.
    RunFor(0.25);
    EXPECT_FALSE(ahead.Object().ActiveSelf());
    EXPECT_TRUE(behind.Object().ActiveSelf());
}

TEST_F(AttackTest, AllFiftyProjectilesOfAKindInFlightLaunchNothingMoreButTheAttackStillCounts) {
    StartBattle();
    // Direct launches skip the tap gate, and no frame passes between them, so all 50 pool members
    // are in use at once. They trigger no attack animation, which is why Attacks() is 1 after the
    // tap.
    for (int i = 0; i < 50; ++i) game->Monster().currentMonster->Attack(false);
    ASSERT_EQ(Projectiles().size(), 50u);
    const std::size_t objects = W().ObjectCount();
    TapField();
    EXPECT_EQ(Attacks(), 1);
    // The tap still adds its one point to the monster's count, though no projectile could be
    // launched for it.
    EXPECT_EQ(game->Monster().CurrentHp(), 1);
    EXPECT_EQ(Projectiles().size(), 50u);
    // An exhausted pool doesn't grow: the object count is the same as before the tap.
    EXPECT_EQ(W().ObjectCount(), objects);
}

}  // namespace
}  // namespace bh::test
