// The boss reward as the player gets it: the gold and the item or diamonds shown in the popup, the
// roll that decides between them, the credit before the popup closes and the stage saved for a restart.
#include "BattleFixture.h"
#include "ui/BossClearRewardPopup.h"

namespace bh::test {
namespace {

// Puts a boss on the field, kills it by setting its health to 0 and compares the player's data,
// the save and the popup with what the death should pay. The payout happens inside that one call,
// so the data can be checked before any frame runs.
class BossRewardTest : public BattleTest {
protected:
    void BossOnField(int32_t waveIndex) {
        // The wave index has to be set first, because SetEnemyHp takes no argument and works from
        // the battle's current stage. Index 9 and index 29 are both boss stages.
        game->Battle().WaveIndex(waveIndex);
        game->Army().SetArmy(game->Battle().SetEnemyHp());
        ASSERT_TRUE(game->Battle().isBoss);
    }
};

TEST_F(BossRewardTest, TheRollAgainstTheItemThresholdDecidesItemsOrDiamonds) {
    enum class Threshold { AtTheRoll, JustBelow, AtTheRollWithItemBonus };
    struct Case {
        const char* name;
        Threshold threshold;
        bool goldBuff;
        bool items;
        int64_t gold;
    };
    // The base reward is 5 x 3009 = 15045 gold. The bonus monster doubles it to 30090; the gold
    // buff makes it 19558.5, which the cast cuts to 19558, so the expected value has to go through
    // float in the same way.
    const Case cases[] = {
        {"threshold equal to the roll: items", Threshold::AtTheRoll, false, true, 5 * 3009},
        {"threshold below the roll: 10 diamonds", Threshold::JustBelow, false, false, 5 * 3009},
        // Monster 1: item bonus 100 % doubles the threshold; gold bonus 150 % doubles the gold.
        {"item bonus", Threshold::AtTheRollWithItemBonus, false, true, 2 * 5 * 3009},
        {"gold buff", Threshold::JustBelow, true, false, static_cast<int64_t>(static_cast<float>(5 * 3009) * 1.3f)},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        save = SaveStore::OpenInMemory();
        const bool bonusMonster = c.threshold == Threshold::AtTheRollWithItemBonus;
        StartBattle([&](DataInfo& info) {
            info.monsterIndex = bonusMonster ? 1 : 0;
            info.haveMonsterDic[info.monsterIndex] = 0;
            // The stage's kill gold comes from the saved stage.
            info.wave = 2;
        });
        BossOnField(29);
        game->Battle().isBuffGold = c.goldBuff;

        // The death draws the destroy effect's place (two numbers), then the roll a, then the item d.
        Random peek = W().RandomSource();
        // These draws come from the separate object peek, so they foretell the game's numbers
        // without using them up. Their order must match the death's own: one draw more or fewer
        // shifts both a and d.
        peek.Value();
        peek.Value();
        const int32_t a = peek.Range(0, 100);
        const int32_t d = peek.Range(0, 100);
        const float roll = static_cast<float>(a);
        // Items need a roll no higher than the threshold. For a roll of 41, a threshold of 41
        // gives items and 40.5 gives diamonds; with the bonus monster 20.5 is doubled to 41 and
        // gives items again.
        switch (c.threshold) {
            case Threshold::AtTheRoll: game->Battle().basicDropDiamond = roll; break;
            case Threshold::JustBelow: game->Battle().basicDropDiamond = roll - 0.5f; break;
            case Threshold::AtTheRollWithItemBonus: game->Battle().basicDropDiamond = roll / 2; break;
        }
        // This is a copy, unlike the reference named after below, so it keeps the amounts from
        // before the payout.
        const DataInfo before = game->Data().dataInfo;
        game->Army().CurrentHp(0);

        // The second number matters only for items: 0 to 32 picks the damage buff, 33 to 65 the
        // gold buff and anything above that the speed buff.
        const DropItemType expected = !c.items ? DropItemType::Diamond
                                      : d <= 32 ? DropItemType::DamageBuffItem
                                      : d <= 65 ? DropItemType::GoldBuffItem
                                                : DropItemType::SpeedBuffItem;
        EXPECT_EQ(game->Army().type, expected) << "a = " << a << ", d = " << d;
        const DataInfo& after = game->Data().dataInfo;
        EXPECT_EQ(after.gold - before.gold, c.gold) << "credited before the popup closes";
        EXPECT_EQ(after.diamond - before.diamond, c.items ? 0 : 10);
        EXPECT_EQ(after.itemDamage - before.itemDamage, expected == DropItemType::DamageBuffItem ? 2 : 0);
        EXPECT_EQ(after.itemGold - before.itemGold, expected == DropItemType::GoldBuffItem ? 2 : 0);
        EXPECT_EQ(after.itemSpeed - before.itemSpeed, expected == DropItemType::SpeedBuffItem ? 2 : 0);
        EXPECT_EQ(save->GetInt("wave"), 2) << "the boss's stage is saved";

        // The popup's texts and icons are read only after a frame has run, whereas the credit
        // above needed none.
        Frame();
        const BossClearRewardPopup& popup = *game->Ui().bossClearRewardPopup;
        EXPECT_EQ(popup.amountText1->text, std::to_string(c.gold)) << "plain digits";
        EXPECT_EQ(popup.amountText2->text, c.items ? "2" : "10");
        EXPECT_EQ(popup.goodsImage_1->sprite, W().GetSprite("Icon_Gold"));
        // Indexed by DropItemType, so the order of the names must follow the order of that enum.
        const char* icons[] = {"Icon_Gold", "Icon_Diamond", "Icon_DamageBuff", "Icon_GoldBuff", "Icon_SpeedBuff"};
        EXPECT_EQ(popup.goodsImage_2->sprite, W().GetSprite(icons[ToIndex(expected)]));
        game.reset();
    }
}

TEST_F(BossRewardTest, PressingTheRewardButtonMovesOnAtOnceAndPaysOnce) {
    StartBattle();
    BossOnField(9);
    game->Army().CurrentHp(0);
    // Read after the kill, when the reward is already credited; the same amount at the end shows
    // that neither the button nor the timer paid again.
    const int64_t gold = game->Data().GetHaveGold();
    RunFor(0.5);  // the popup grows in
    PressButton("BossRewardButton");
    EXPECT_FALSE(game->Controller().isGameStop);
    EXPECT_EQ(game->Battle().WaveIndex(), 10);
    EXPECT_FALSE(game->Army().isDie);
    // With the 0.5 s before the press this makes 5.5 s, past the 5 s after which an untouched
    // popup closes itself.
    RunFor(5.0);
    EXPECT_EQ(game->Battle().WaveIndex(), 10) << "the popup's own timer does not take it twice";
    EXPECT_EQ(game->Data().GetHaveGold(), gold);
    EXPECT_TRUE(game->Battle().dropBoxQueue.empty()) << "a boss queues no boxes";
}

}  // namespace
}  // namespace bh::test
