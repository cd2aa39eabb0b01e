// The enemy army as a player meets it: hits landing one per frame, the damage numbers, the death
// with its five gold boxes and the next army a second later, the looks per stage and the hit flash.
#include <algorithm>
#include <cstdint>

#include "BattleFixture.h"

namespace bh::test {
namespace {

// Hits reach the army here in two ways: as real projectiles, launched together and stepped until
// they touch it, or by calling Hit() directly where only the result of a hit matters.
class ArmyTest : public BattleTest {
protected:
    // Three projectiles launched in one frame: they share their x motion, so they reach the army in
    // the same frame.
    void LaunchTogether(int count) {
        const Monster& monster = *game->Monster().currentMonster;
        // No frame is stepped between the launches, so the projectiles start at the same moment.
        for (int i = 0; i < count; ++i) monster.Attack(false);
    }
    // Steps until the first of the launched projectiles hits; returns with the hits queued.
    bool UntilHitsQueued(std::size_t count) {
        // Waits until at least `count` projectiles carry the isAttack flag in the same frame.
        // Projectiles that arrived in different frames might never satisfy it, so callers assert
        // the result.
        return FramesUntil([&] {
            std::size_t hit = 0;
            for (CAttackMove* p : Projectiles()) hit += p->isAttack ? 1 : 0;
            return hit >= count;
        });
    }
};

TEST_F(ArmyTest, AKillThrowsFiveBoxesAndTheNextArmyComesASecondLater) {
    StartBattle();
    ASSERT_EQ(WaveLabel(), "Wave  1 - 1");
    ASSERT_TRUE(KillArmyWithOneTap());
    // All the times below are measured from this moment: boxes at 0, 0.2, 0.4, 0.6 and 0.8
    // seconds, the next army at 1.0.
    const double death = W().Time();
    EXPECT_EQ(game->Battle().WaveIndex(), 1) << "the wave index advances at the kill";
    EXPECT_EQ(WaveLabel(), "Wave  1 - 1") << "the label changes with the next army";

    std::vector<double> thrown;
    std::size_t seen = Boxes().size();
    // A box already out when the kill returns counts as thrown at time 0; the loop only notices
    // boxes that appear in later frames.
    thrown.insert(thrown.end(), seen, 0.0);
    double spawn = -1;
    while (W().Time() - death < 1.5) {
        Frame();
        // Adds one entry per frame in which the number grows, so two boxes thrown in the same
        // frame would leave the list short of five.
        if (Boxes().size() > seen) thrown.push_back(W().Time() - death);
        // Keeps the highest number seen, because the count drops to zero when the spawn collects
        // the boxes.
        seen = std::max(seen, Boxes().size());
        // Only the first frame with a living army is recorded; the negative start value marks that
        // none has come yet.
        if (spawn < 0 && !game->Army().isDie) spawn = W().Time() - death;
    }
    ASSERT_EQ(thrown.size(), 5u);
    for (std::size_t i = 0; i < thrown.size(); ++i) EXPECT_NEAR(thrown[i], 0.2 * static_cast<double>(i), 1e-6) << i;
    EXPECT_NEAR(spawn, 1.0, 1e-6);
    EXPECT_EQ(WaveLabel(), "Wave  1 - 2");
    EXPECT_EQ(game->Army().CurrentHp(), 1000) << "full health of the stage";
    EXPECT_EQ(game->Army().hpImage->fillAmount, 1);
    EXPECT_TRUE(Boxes().empty()) << "the boxes left on the field were collected at the spawn";
}

TEST_F(ArmyTest, AThrownBoxFallsForAFifthOfASecondThenRests) {
    StartBattle();
    const Vector3 army = game->Army().GetTransform().Position();
    ASSERT_TRUE(KillArmyWithOneTap());
    ASSERT_EQ(Boxes().size(), 1u);
    GameObject& box = *Boxes()[0];
    const auto destroyed = Active(game->Pool().hitEffect_List[ToIndex(ObjectPoolType::Destroy)].hitEffect);
    ASSERT_EQ(destroyed.size(), 1u);
    // The effect is allowed some scatter: from 1 left of the army up to its own x, and from 0.3
    // below to 0.5 above its y.
    EXPECT_NEAR(destroyed[0]->transform.Position().x, army.x - 0.5f, 0.5f);
    EXPECT_NEAR(destroyed[0]->transform.Position().y, army.y + 0.1f, 0.4f);
    const Vector3 thrown = box.transform.Position();
    EXPECT_EQ(thrown.y, army.y - ArmyManager::BOX_DROP);
    EXPECT_GE(thrown.x, army.x - ArmyManager::BOX_LEFT);
    EXPECT_LE(thrown.x, army.x + ArmyManager::BOX_RIGHT);
    RunFor(0.1);
    EXPECT_LT(box.transform.Position().y, thrown.y);
    RunFor(0.1);
    const float rest = box.transform.Position().y;
    // Half of gravity, times a gravity scale of 2, times 0.2 squared gives a fall of about 0.39.
    // The tolerance leaves room for physics that moves in steps.
    EXPECT_NEAR(thrown.y - rest, 0.5f * 9.81f * 2 * 0.2f * 0.2f, 0.1f);
    EXPECT_EQ(box.GetComponent<Rigidbody2D>()->gravityScale, 0);
    // This ends 0.7 seconds after the kill, before the spawn at one second would collect the box.
    RunFor(0.5);
    EXPECT_EQ(box.transform.Position().y, rest);
    EXPECT_GT(game->ScreenOf(box.transform.Position()).y, 150) << "it rests on the field, above the buff bar";
    // The destroy effect plays where the army stood and hides itself when its clip ends.
    EXPECT_TRUE(Active(game->Pool().hitEffect_List[ToIndex(ObjectPoolType::Destroy)].hitEffect).empty());
}

TEST_F(ArmyTest, UntouchedBoxesArePaidInThrowOrderAtTheNextSpawn) {
    StartBattle();
    const int64_t before = game->Data().GetHaveGold();
    ASSERT_TRUE(KillArmyWithOneTap());
    // Between the fifth throw at 0.8 seconds and the spawn at 1.0, the only stretch in which all
    // five boxes lie on the field.
    RunFor(0.9);
    // The pointers are taken now because Boxes() is empty after the spawn, while the positions are
    // still needed to check the labels.
    const std::vector<GameObject*> boxes = Boxes();
    ASSERT_EQ(boxes.size(), 5u);
    EXPECT_EQ(game->Battle().dropBoxQueue.size(), 5u);
    // Now 1.05 seconds after the kill: the boxes have been collected and their half-second labels
    // are still up.
    RunFor(0.15);
    std::vector<Vector2> seenAt;  // where each box lay when it was collected
    for (GameObject* b : boxes) seenAt.push_back(game->ScreenOf(b->transform.Position()));

    EXPECT_TRUE(Boxes().empty());
    EXPECT_TRUE(game->Battle().dropBoxQueue.empty());
    // 1003 divided by 5 is 200 in whole numbers, and the remaining 3 gold are not paid out.
    EXPECT_EQ(game->Data().GetHaveGold() - before, 5 * 200) << "1,003 a kill: 200 a box";
    EXPECT_EQ(game->Data().dataInfo.questCount[ToIndex(QuestType::GetItemBoxCount)], 5);
    // The labels pop up where the boxes lay, the first box's label first.
    std::vector<GameObject*> labels = GoldLabels();
    ASSERT_EQ(labels.size(), 5u);
    for (std::size_t i = 0; i < labels.size(); ++i) {
        EXPECT_EQ(labels[i]->GetComponent<Text>()->text, "+200");
        EXPECT_NEAR(labels[i]->transform.Position().x, seenAt[i].x, 1e-3) << i;
        EXPECT_NEAR(labels[i]->transform.Position().y, seenAt[i].y, 1e-3) << i;
    }
    RunFor(0.5);
    EXPECT_TRUE(GoldLabels().empty()) << "each label shows for half a second";
}

TEST_F(ArmyTest, BoxPayFollowsTheGoldBonusAndTheGoldBuff) {
    // (kill gold c, gold bonus, gold buff) -> one box: trunc((bonus % + 1) x (c div 5)), x 1.3 in float.
    StartBattle();
    BattleManager& battle = game->Battle();
    // The division by five comes first and drops the remainder: 1003 and 1004 both give 200, and
    // 1005 is the first to give 201.
    EXPECT_EQ(battle.BoxGold(1003), 200);
    EXPECT_EQ(battle.BoxGold(1004), 200);
    EXPECT_EQ(battle.BoxGold(1005), 201);
    battle.isBuffGold = true;
    // The nearest float to 1.3 lies slightly below it. Multiplied in float, 200 x 1.3 rounds to
    // exactly 260; the same product in double would stay just under and truncate to 259.
    EXPECT_EQ(battle.BoxGold(1003), 260);
    EXPECT_EQ(battle.BoxGold(1004 * 5), static_cast<int64_t>(1004.0f * 1.3f)) << "1305.2 in float";
    // Switched off so that the next line measures the monster's bonus alone.
    battle.isBuffGold = false;
    battle.ChangeMonster(game->Data().GetMonsterDataDictionary(1));  // gold bonus 150
    EXPECT_EQ(battle.BoxGold(1003), 500) << "trunc(2.5 x 200)";
}

TEST_F(ArmyTest, ThreeHitsInOneFrameLandOverThreeFrames) {
    StartBattle();
    LaunchTogether(3);
    ASSERT_TRUE(UntilHitsQueued(3));
    std::size_t hits = 0;
    for (CAttackMove* p : Projectiles()) hits += p->isAttack ? 1 : 0;
    ASSERT_EQ(hits, 3u) << "all three touched the army in the same frame";
    std::vector<int64_t> health;
    for (int i = 0; i < 4; ++i) {
        // Read before the frame is stepped, so the first entry is the health right after the frame
        // in which the projectiles touched. The fourth entry repeats the third and shows that no
        // further hit is waiting.
        health.push_back(game->Army().CurrentHp());
        Frame();
    }
    // The hits came in during this frame's physics; the first is applied in the same frame.
    EXPECT_EQ(health, (std::vector<int64_t>{990, 980, 970, 970}));
    EXPECT_EQ(Numbers().size(), 3u);
}

TEST_F(ArmyTest, AHitToExactlyZeroKillsOnceAndALaterQueuedHitStillShowsItsNumber) {
    StartBattle();
    // Exactly the damage of one plain hit, so the first of the two kills and the second finds a
    // dead army.
    game->Army().CurrentHp(10);
    LaunchTogether(2);
    ASSERT_TRUE(UntilHitsQueued(2));
    EXPECT_EQ(game->Army().CurrentHp(), 0);
    EXPECT_TRUE(game->Army().isDie);
    EXPECT_EQ(Numbers().size(), 1u);
    Frame();
    // The late hit does not push the health below zero.
    EXPECT_EQ(game->Army().CurrentHp(), 0);
    EXPECT_EQ(Numbers().size(), 2u) << "the second hit shows its number";
    EXPECT_EQ(Numbers()[1]->GetComponentInChildren<Text>()->text, "10");
    EXPECT_EQ(game->Data().dataInfo.questCount[ToIndex(QuestType::KillArmyCount)], 1);
    EXPECT_EQ(game->Battle().WaveIndex(), 1) << "one death, one wave";
    // The queue already holds all five boxes here, one frame after the kill, though they are
    // thrown over 0.8 seconds. Another number would mean that the death was handled more than
    // once.
    EXPECT_EQ(game->Battle().dropBoxQueue.size(), 5u);
    EXPECT_EQ(Active(game->Pool().hitEffect_List[ToIndex(ObjectPoolType::Destroy)].hitEffect).size(), 1u);
}

TEST_F(ArmyTest, DamageOfOneHitIsShownAndTakenInSinglePrecision) {
    struct Case {
        const char* name;
        int32_t power;
        int32_t monster;
        int32_t ownedExtra;  // monsters owned besides monster 0
        int32_t criticalDamageLevel;
        bool critical, boost, damageBuff;
        int64_t damage;
        FloatingTextType shown;
    };
    // Ownership adds 0.5% of the base for each monster: 1000 becomes 1005 with one and 1020 with
    // four. A critical doubles the sum, and 50% more critical damage makes that 1510 x 2.5 = 3775.
    // The damage buff comes last, and the fraction is dropped: 1005 x 1.5 = 1507.5 gives 1507.
    // When a hit is both buffed and critical, the critical style is shown.
    const Case cases[] = {
        {"plain", 100, 0, 0, 0, false, false, false, 1000 + 5, FloatingTextType::Damage},
        {"owned monsters add half a percent each", 100, 0, 3, 0, false, false, false, 1000 + 20, FloatingTextType::Damage},
        // Playing monster 1 means owning it: two monsters owned.
        {"the monster's damage bonus", 100, 1, 0, 0, false, false, false, 1010 + 500, FloatingTextType::Damage},
        {"critical doubles", 100, 0, 0, 0, true, false, false, 2010, FloatingTextType::Critical},
        {"critical damage: (20 + 6 x 5) % more", 100, 1, 0, 6, true, false, false, 3775, FloatingTextType::Critical},
        {"boost makes a plain hit critical", 100, 0, 0, 0, false, true, false, 2010, FloatingTextType::Critical},
        {"damage buff", 100, 0, 0, 0, false, false, true, 1507, FloatingTextType::Buff},
        {"damage buff on a critical", 100, 0, 0, 0, true, false, true, 3015, FloatingTextType::Critical},
        // 16,777,217 + 83,886 = 16,861,103; as a float 16,861,104; x 1.5 = 25,291,656 (double: ...654).
        {"float rounding", FLOAT_ROUNDING_LEVEL, 0, 0, 0, false, false, true, 25'291'656, FloatingTextType::Buff},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // A new store for each case, so that levels and owned monsters do not carry over from the
        // one before.
        save = SaveStore::OpenInMemory();
        StartBattle([&](DataInfo& info) {
            info.upgradeLevel[ToIndex(UpgradeType::Power)] = c.power;
            info.upgradeLevel[ToIndex(UpgradeType::CriticalDamage)] = c.criticalDamageLevel;
            info.monsterIndex = c.monster;
            info.haveMonsterDic[c.monster] = 0;
            // Keys from 10 up stay clear of monsters 0 and 1, so each entry really adds one to the
            // number owned.
            for (int32_t i = 0; i < c.ownedExtra; ++i) info.haveMonsterDic[10 + i] = 0;
        });
        // Far above the largest damage in the table, about 25 million, so no case kills the army
        // and the loss of health equals the damage.
        game->Army().maxHp = game->Army().currentHp = 1'000'000'000;
        game->Battle().isBuffDamage = c.damageBuff;
        game->Controller().isBoostAutoAttack = c.boost;
        // The hit is only queued here; the frame that follows applies it and shows the number.
        game->Army().Hit(game->Army().GetTransform().Position(), c.critical);
        Frame();
        EXPECT_EQ(game->Army().CurrentHp(), 1'000'000'000 - c.damage);
        ASSERT_EQ(Numbers().size(), 1u);
        Text& number = *Numbers()[0]->GetComponentInChildren<Text>();
        EXPECT_EQ(number.fontSize, FloatingText::StyleOf(c.shown).fontSize);
        EXPECT_EQ(number.color, FloatingText::StyleOf(c.shown).color);
        // Ends this case's game before the next pass replaces the store.
        game.reset();
    }
}

TEST_F(ArmyTest, ACriticalNumberIsLargeAndRedAndFlashesTheCriticalFrame) {
    StartBattle();
    game->Army().Hit(game->Army().GetTransform().Position(), true);
    Frame();
    ASSERT_EQ(Numbers().size(), 1u);
    const Text& number = *Numbers()[0]->GetComponentInChildren<Text>();
    // The plain hit of 10 doubled.
    EXPECT_EQ(number.text, "20");
    EXPECT_EQ(number.fontSize, 150);
    EXPECT_EQ(number.color, Color::Red());
    EXPECT_EQ(game->Ui().criticalRectAnim->TriggerCount("Critical"), 1);
    EXPECT_EQ(Numbers()[0]->transform.RectSize(), number.PreferredSize());
    // The number rises, fades and is gone before its clip ends.
    const float startY = Numbers()[0]->GetComponentInChildren<Text>()->GetTransform().Position().y;
    // Half a second in, the number must still be there and have risen by more than 50 pixels; at
    // 0.8 seconds it must be gone.
    RunFor(0.5);
    ASSERT_EQ(Numbers().size(), 1u);
    EXPECT_GT(Numbers()[0]->GetComponentInChildren<Text>()->GetTransform().Position().y, startY + 50);
    RunFor(0.3);
    EXPECT_TRUE(Numbers().empty());
}

// Wherever a number appears and however long it is, it stays inside the field for its whole rise.
TEST_F(ArmyTest, DamageNumbersStayInsideTheFieldWhileTheyRise) {
    struct Case {
        const char* what;
        int64_t value;
        FloatingTextType type;
        Vector3 at;  // where the enemy's hit asks for it, canvas pixels
    };
    // Some of these positions are too close to an edge for the number, or outside the field
    // altogether, as {10, 20} is, so the number has to be moved or shrunk to fit. INT64_MAX has 19
    // digits, the most a value can have.
    const Case cases[] = {
        {"a small number over the army", 20, FloatingTextType::Damage, {1060, 360, 0}},
        {"a seven-digit critical near the top", 1'234'567, FloatingTextType::Critical, {1000, 600, 0}},
        {"a critical at the right edge", 98'765'432, FloatingTextType::Critical, {1275, 400, 0}},
        {"the longest 64-bit critical", INT64_MAX, FloatingTextType::Critical, {640, 700, 0}},
        {"a buffed number below the field", 5'000'000'000, FloatingTextType::Buff, {10, 20, 0}},
    };
    StartBattle();
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        GameObject* number = game->Pool().GetFloatingText(c.at);
        ASSERT_NE(number, nullptr);
        Text& text = *number->GetComponentInChildren<Text>();
        number->GetComponent<FloatingText>()->SetText(c.value, c.type);
        EXPECT_LE(text.PreferredSize().x, FloatingText::MAX_WIDTH);
        // Checked on each frame until the number hides itself; the limit of 60 ends the loop if it
        // never does.
        for (int frame = 0; number->ActiveSelf() && frame < 60; ++frame) {
            const Vector3 centre = text.GetTransform().Position();
            // Half the size as drawn: the rectangle times the current scale, so a number that
            // changes size while it rises is measured correctly.
            const Vector2 half = text.GetTransform().RectSize() * (0.5f * text.GetTransform().LocalScale().x);
            EXPECT_GE(centre.x - half.x, FloatingText::FIELD_LEFT - 0.5f) << "frame " << frame;
            EXPECT_LE(centre.x + half.x, FloatingText::FIELD_RIGHT + 0.5f) << "frame " << frame;
            EXPECT_GE(centre.y - half.y, FloatingText::FIELD_BOTTOM - 0.5f) << "frame " << frame;
            EXPECT_LE(centre.y + half.y, FloatingText::FIELD_TOP + 0.5f) << "frame " << frame;
            Frame();
        }
        // Hides a number that outlasted the 60 frames, so it is not left showing in the next case.
        number->SetActive(false);
    }
}

TEST_F(ArmyTest, AHitFlashesTheSoldiersWhiteAndTheirColourReturns) {
    StartBattle();
    ArmyManager& army = game->Army();
    const Material* white = W().GetMaterial("WhiteFlash");
    army.Hit(army.GetTransform().Position(), false);
    bool flashed = false;
    for (int i = 0; i < 3 && !flashed; ++i) {
        Frame();
        // All the soldiers must be white in the same frame; one after another would not count.
        flashed = std::all_of(army.spriteRen.begin(), army.spriteRen.end(),
                              [&](SpriteRenderer* s) { return s->material == white; });
    }
    EXPECT_TRUE(flashed);
    RunFor(0.2);
    for (SpriteRenderer* s : army.spriteRen) EXPECT_EQ(s->material, army.materialDefault);
    EXPECT_TRUE(army.enemyAnim->IsInState("Idle"));
}

TEST_F(ArmyTest, UnderTenTapsASecondTheSoldiersFlashBrieflyAndShowTheirColoursMostOfTheTime) {
    StartBattle();
    ArmyManager& army = game->Army();
    const Material* white = W().GetMaterial("WhiteFlash");
    int whiteFrames = 0;
    int hitsTaken = 0;
    constexpr int FRAMES = 200;  // five seconds, a tap every fourth frame
    for (int frame = 0; frame < FRAMES; ++frame) {
        // 200 frames in five seconds make 40 a second, so this is ten taps a second and 50 in all.
        // At 10 damage each they take 500 of the army's 1000 health, and it lives through the
        // test.
        if (frame % 4 == 0) TapField();
        const int64_t before = army.CurrentHp();
        Frame();
        // Counts frames in which the health fell. Since hits land one per frame, that equals the
        // hits taken; the last shots may still be in flight, so 40 of 50 are enough.
        hitsTaken += army.CurrentHp() < before ? 1 : 0;
        whiteFrames += army.spriteRen.front()->material == white ? 1 : 0;
    }
    ASSERT_FALSE(army.isDie);
    EXPECT_GE(hitsTaken, 40) << "the taps land";
    EXPECT_GT(whiteFrames, 10) << "the hits still flash";
    // At most 40 of the 200 frames. The lower limit above keeps a flash that never appears from
    // passing.
    EXPECT_LE(whiteFrames, FRAMES / 5) << "white in at most one frame of five";
}

TEST_F(ArmyTest, LooksFollowTheStageAndABossShowsOneSprite) {
    struct Case {
        int32_t waveIndex;
        bool boss;
        int32_t sprite;  // army sprite shown
        float scale;
    };
    // The stage is the wave index divided by 10, and looks repeat after 39 stages: wave 390 is
    // stage 39 and looks like stage 0, while wave 459 is stage 45 and takes the boss scale of
    // entry 6. The boss cases are the tenth wave of their stage.
    const Case cases[] = {
        {0, false, 0, DefineConst::ARMY_SCALE[0]},
        {390, false, 39 % 39, DefineConst::ARMY_SCALE[0]},  // stage 39 reads the scales of stage 0
        {459, true, DefineConst::BOSS_INDEX[45], DefineConst::ARMY_BOSS_SCALE[45 % 39]},
        {9, true, DefineConst::BOSS_INDEX[0], DefineConst::ARMY_BOSS_SCALE[0]},
    };
    StartBattle();
    for (const Case& c : cases) {
        SCOPED_TRACE(c.waveIndex);
        BattleManager& battle = game->Battle();
        // The game is shared by all the cases, so the flag left by a boss case is cleared before
        // the next wave is set up.
        battle.isBoss = false;
        // The index has to be set before SetEnemyHp(), whose result depends on the stage and is
        // handed on to SetArmy().
        battle.WaveIndex(c.waveIndex);
        game->Army().SetArmy(battle.SetEnemyHp());
        std::vector<SpriteRenderer*> shown;
        for (SpriteRenderer* s : game->Army().spriteRen)
            if (s->Object().ActiveInHierarchy()) shown.push_back(s);
        ASSERT_EQ(shown.size(), c.boss ? 1u : 3u);
        if (c.boss) {
            EXPECT_EQ(shown[0], game->Army().spriteRen[ArmyManager::BOSS_SPRITE]);
        }
        for (SpriteRenderer* s : shown) {
            EXPECT_EQ(s->sprite, SpriteManager::Instance()->armySprites[static_cast<std::size_t>(c.sprite) % 39]);
            EXPECT_EQ(s->GetTransform().LocalScale().x, c.scale);
        }
        // Health grows by one base amount per stage: the boss of wave 459 has 5000 x 46 = 230,000
        // and the army of wave 390 has 1000 x 40 = 40,000.
        EXPECT_EQ(game->Army().CurrentHp(), c.boss ? 5000 * (c.waveIndex / 10 + 1) : 1000 * (c.waveIndex / 10 + 1));
    }
}

}  // namespace
}  // namespace bh::test
