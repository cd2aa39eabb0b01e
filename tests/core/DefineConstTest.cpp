/*
 * Pins the game's balance constants at two moments: the static_asserts fix their types when this
 * is compiled, and the tests check table lengths, ordering and chosen entries at run time. Table
 * lengths are mostly compared with the limit that belongs to them, so changing a limit without its
 * table fails here. Two tests recompute entries from a rule, the boost prices from the buff prices
 * and the boss rows from row and column. The tests share nothing but the constants and can run in
 * any order.
 */
#include "core/DefineConst.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <functional>
#include <span>
#include <type_traits>

namespace bh {
namespace {

using C = DefineConst;

// Multipliers and durations are floats, limits int32, the gold cap int64: callers mix them in
// arithmetic and rely on the promotions these types give.
static_assert(std::is_same_v<decltype(C::GOLDBUFF_AMOUNT), const float>);
static_assert(std::is_same_v<decltype(C::EVOLUTION_X), const float>);
static_assert(std::is_same_v<decltype(C::EVOLUTION_Y), const float>);
static_assert(std::is_same_v<decltype(C::BUFF_DAMAGE_TIME), const float>);
static_assert(std::is_same_v<decltype(C::BUFF_GOLD_TIME), const float>);
static_assert(std::is_same_v<decltype(C::BUFF_SPEED_TIME), const float>);
static_assert(std::is_same_v<decltype(C::BUFF_ADD_DAMAGE), const float>);
static_assert(std::is_same_v<decltype(C::AUTO_ATTACK_DELAY), const float>);
static_assert(std::is_same_v<decltype(C::BOOST_TOUCH_REQUIMENT), const int32_t>);
static_assert(std::is_same_v<decltype(C::BOOST_TIME), const int32_t>);
static_assert(std::is_same_v<decltype(C::BUFF_PRICE), const int32_t>);
static_assert(std::is_same_v<decltype(C::MAX_POWER_LEVEL), const int32_t>);
static_assert(std::is_same_v<decltype(C::MAX_MONSTER_INDEX), const int32_t>);
static_assert(std::is_same_v<decltype(C::MAX_BUFF_LEVEL), const int32_t>);
static_assert(std::is_same_v<decltype(C::MAX_CRITICAL_LEVEL), const int32_t>);
static_assert(std::is_same_v<decltype(C::MAX_CRITICAL_DAMAGE_LEVEL), const int32_t>);
static_assert(std::is_same_v<decltype(C::MAX_BOOST_LEVEL), const int32_t>);
static_assert(std::is_same_v<decltype(C::MAX_HAVE_GOLD), const int64_t>);
static_assert(std::is_same_v<decltype(C::MAX_HAVE_DIAMOND), const int32_t>);
static_assert(std::is_same_v<decltype(C::MAX_STAGE), const int32_t>);
static_assert(std::is_same_v<decltype(C::MAX_WAVEINDEX), const int32_t>);
static_assert(std::is_same_v<decltype(C::MAX_ARMY), const int32_t>);
// For a scalar, decltype keeps the const of the constant; value_type names the bare element type,
// so the right-hand side has no const from here on.
static_assert(std::is_same_v<decltype(C::UPGRADE_CRITICAL_CHANCE)::value_type, int64_t>);
static_assert(std::is_same_v<decltype(C::BOSS_INDEX)::value_type, int32_t>);
static_assert(std::is_same_v<decltype(C::MONSTER_SCALE)::value_type, float>);

// Strictly rising prices make the checks of the first and last entry enough for a whole table: the
// prices between them are then positive and under the cap too.
TEST(DefineConstTest, UpgradePricesRiseWithinTheGoldCap) {
    struct Table {
        const char* name;
        // A span views the constant table without copying it and lets tables of different lengths
        // share one list.
        std::span<const int64_t> prices;
        int32_t maxLevel;
    };
    for (const Table& t : {Table{"critical chance", C::UPGRADE_CRITICAL_CHANCE, C::MAX_CRITICAL_LEVEL},
                           Table{"critical damage", C::UPGRADE_CRITICAL_DAMAGE, C::MAX_CRITICAL_DAMAGE_LEVEL},
                           Table{"buff", C::UPGRADE_BUFF, C::MAX_BUFF_LEVEL},
                           Table{"boost", C::UPGRADE_BOOST, C::MAX_BOOST_LEVEL}}) {
        SCOPED_TRACE(t.name);
        // With maxLevel entries the last valid index is maxLevel - 1; a price read at maxLevel
        // itself would run past the end.
        EXPECT_EQ(t.prices.size(), static_cast<size_t>(t.maxLevel));
        EXPECT_GT(t.prices.front(), 0);
        // Looks for a neighbouring pair whose left price is greater than or equal to the right
        // one. Reaching the end means there is none, so a repeated price such as 500, 500 fails as
        // well as a drop.
        EXPECT_EQ(std::adjacent_find(t.prices.begin(), t.prices.end(), std::greater_equal<>{}), t.prices.end());
        EXPECT_LT(t.prices.back(), C::MAX_HAVE_GOLD);
    }
    // Past int32: the top prices only fit the 64-bit element type.
    EXPECT_EQ(C::UPGRADE_CRITICAL_CHANCE.back(), 9253144193);
}

// Boost levels take every second buff price: the two tables come from one price curve.
TEST(DefineConstTest, BoostPricesAreEverySecondBuffPrice) {
    // Boost levels 0, 1, 2 read buff prices 0, 2, 4. The last read is at 2 * (size - 1), so a
    // longer boost table needs a buff table that grows twice as fast.
    for (size_t level = 0; level < C::UPGRADE_BOOST.size(); ++level) {
        SCOPED_TRACE(level);
        EXPECT_EQ(C::UPGRADE_BOOST[level], C::UPGRADE_BUFF[2 * level]);
    }
}

TEST(DefineConstTest, MonsterScaleCoversMoreThanTheMonsters) {
    // MAX_MONSTER_INDEX is itself a valid index, hence the + 1 for a count. The strict comparison
    // requires at least one spare entry after the monsters.
    EXPECT_GT(C::MONSTER_SCALE.size(), static_cast<size_t>(C::MAX_MONSTER_INDEX + 1));
    EXPECT_EQ(C::MONSTER_SCALE[10], 2.0f);
    // The f suffix matters: the float nearest to 1.2 is not the double 1.2, so an exact comparison
    // with a double literal would fail.
    EXPECT_EQ(C::MONSTER_SCALE[25], 1.2f);
    for (size_t index = 26; index < C::MONSTER_SCALE.size(); ++index) EXPECT_EQ(C::MONSTER_SCALE[index], 1.0f) << index;
}

TEST(DefineConstTest, ArmyScalesAreReadByStageModuloArmyCount) {
    EXPECT_EQ(C::ARMY_SCALE.size(), static_cast<size_t>(C::MAX_ARMY));
    EXPECT_EQ(C::ARMY_BOSS_SCALE.size(), static_cast<size_t>(C::MAX_ARMY));
    struct Read {
        int32_t stage;
        float army;
        float boss;
    };
    // With 39 armies, stage 38 reads the last entry and stage 39 wraps round to entry 0, which is
    // why its expected scales repeat those of stage 0.
    for (const Read& r : {Read{0, 0.8f, 2.0f}, Read{38, 1.3f, 2.0f}, Read{39, 0.8f, 2.0f}, Read{22, 1.1f, 1.7f},
                          Read{C::MAX_STAGE, 0.8f, 1.5f}}) {
        SCOPED_TRACE(r.stage);
        // Adding MAX_ARMY does not change the result for a stage of 0 or more. It matters below
        // zero, where % keeps the sign of the dividend: with 39 armies, -1 % 39 is -1, but (-1 +
        // 39) % 39 is 38.
        const auto k = static_cast<size_t>((r.stage + C::MAX_ARMY) % C::MAX_ARMY);
        EXPECT_EQ(C::ARMY_SCALE[k], r.army);
        EXPECT_EQ(C::ARMY_BOSS_SCALE[k], r.boss);
    }
    EXPECT_EQ((C::MAX_STAGE + C::MAX_ARMY) % C::MAX_ARMY, 31);
}

// Chosen entries, mostly ones that the pattern test below leaves out: the first two rows and the
// last column. Stage 113 is the exception and shows the longer cycle of the odd rows, 22 + 3 % 5 =
// 25.
TEST(DefineConstTest, BossIndexEdgesAndChosenStages) {
    EXPECT_EQ(C::BOSS_INDEX.size(), 510u);
    EXPECT_EQ(C::BOSS_INDEX[0], 0);
    EXPECT_EQ(C::BOSS_INDEX[C::MAX_STAGE], 38);
    struct Stage {
        size_t stage;
        int32_t sprite;
    };
    for (const Stage& s : {Stage{9, 9}, Stage{12, 6}, Stage{19, 7}, Stage{39, 25}, Stage{99, 26}, Stage{113, 25},
                           Stage{119, 27}, Stage{229, 38}, Stage{239, 27}, Stage{349, 38}, Stage{359, 25},
                           Stage{489, 38}, Stage{509, 38}}) {
        EXPECT_EQ(C::BOSS_INDEX[s.stage], s.sprite) << "stage " << s.stage;
    }
}

// Apart from the last column and the first two rows, the boss rows follow two patterns: rows of
// even tens wear sprites 12 to 20, rows of odd tens cycle 22, 23, 24 (with 25, 26 from stage 110).
TEST(DefineConstTest, BossIndexRowsFollowTheirPattern) {
    // A row is ten stages, so 510 entries give rows 0 to 50.
    for (size_t row = 2; row < C::BOSS_INDEX.size() / 10; ++row) {
        for (size_t column = 0; column < 9; ++column) {
            int32_t expected = 0;
            if (row % 2 == 0) {
                // Stage 47 is row 4, column 7, and expects 12 + 7 = 19.
                expected = 12 + static_cast<int32_t>(column);
            } else if (row < 11) {
                // Stage 35 is row 3, column 5, and expects 22 + 5 % 3 = 24.
                expected = 22 + static_cast<int32_t>(column % 3);
            } else {
                // Stage 134 is row 13, column 4, and expects 26; column 5 starts the cycle again
                // at 22.
                expected = 22 + static_cast<int32_t>(column % 5);
            }
            EXPECT_EQ(C::BOSS_INDEX[row * 10 + column], expected) << "stage " << row * 10 + column;
        }
    }
    // Covers the whole table, including the rows and the column skipped above.
    for (int32_t sprite : C::BOSS_INDEX) {
        EXPECT_GE(sprite, 0);
        EXPECT_LT(sprite, C::MAX_ARMY);
    }
}

TEST(DefineConstTest, QuestTablesByQuestType) {
    EXPECT_EQ(C::QUEST_TARGET_SCORE.size(), static_cast<size_t>(QUEST_TYPE_COUNT));
    EXPECT_EQ(C::QUEST_REWARD_DIAMOND.size(), static_cast<size_t>(QUEST_TYPE_COUNT));
    // An entry left out at the end of a fixed-size array becomes 0 and does not change the size,
    // so the length checks would miss it; this check does not.
    EXPECT_TRUE(std::all_of(C::QUEST_TARGET_SCORE.begin(), C::QUEST_TARGET_SCORE.end(), [](int32_t v) { return v > 0; }));
    EXPECT_TRUE(
        std::all_of(C::QUEST_REWARD_DIAMOND.begin(), C::QUEST_REWARD_DIAMOND.end(), [](int32_t v) { return v > 0; }));
    EXPECT_EQ(C::QUEST_TARGET_SCORE[ToIndex(QuestType::KillArmyCount)], 300);
    EXPECT_EQ(C::QUEST_TARGET_SCORE[ToIndex(QuestType::GetItemBoxCount)], 500);
    EXPECT_EQ(C::QUEST_REWARD_DIAMOND[ToIndex(QuestType::CollectMonster)], 100);
    EXPECT_EQ(C::QUEST_REWARD_DIAMOND[ToIndex(QuestType::TryUpgradeCount)], 10);
}

TEST(DefineConstTest, LotteryThresholdsDescendToZero) {
    const size_t lengths[] = {10, 10, 10, 6};
    // An assertion that stops the test, because a fifth row would read past the end of lengths.
    ASSERT_EQ(C::MONSTER_PROBABLITY.size(), 4u);
    for (size_t rank = 0; rank < C::MONSTER_PROBABLITY.size(); ++rank) {
        SCOPED_TRACE(rank);
        const std::span<const int32_t> row = C::MONSTER_PROBABLITY[rank];
        EXPECT_EQ(row.size(), lengths[rank]);
        // Finds a neighbouring pair that stays equal or rises; finding none means a strict
        // descent. Together with the closing 0 this also rules out negative thresholds.
        EXPECT_EQ(std::adjacent_find(row.begin(), row.end(), std::less_equal<>{}), row.end());
        EXPECT_EQ(row.back(), 0);
    }
    EXPECT_EQ(C::MONSTER_PROBABLITY[0].front(), 100);
    EXPECT_EQ(C::MONSTER_PROBABLITY[1].front(), 90);
    EXPECT_EQ(C::MONSTER_PROBABLITY[3].front(), 50);
}

}  // namespace
}  // namespace bh
