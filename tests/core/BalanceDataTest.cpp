// Checks the committed balance data in data/ for the properties the game's pacing rests on, with
// a reference player (holds the monster the evolution rows give at its Power level, buys only
// Power, farms with the automatic attack, fights bosses at 6 attacks/s, never lands a critical
// hit), and that the generator reproduces the committed files.
#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <charconv>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <map>
#include <set>
#include <span>
#include <string>
#include <vector>

#include "core/DefineConst.h"
#include "core/DefineText.h"
#include "core/LevelTable.h"
#include "core/MonsterTable.h"

namespace bh {
namespace {

const std::filesystem::path DATA_DIR = std::filesystem::path(BRINEHULK_SOURCE_DIR) / "data";
const std::array<std::string, 6> DATA_FILES{"MonsterInfo.csv", "MonsterDamage.csv", "MonsterCost.csv",
                                            "HaveGold.csv",    "EnemyHp.csv",       "BossHp.csv"};

constexpr int32_t POWER_WIDTH = 20;
constexpr int32_t STAGE_WIDTH = 10;
constexpr int32_t MONSTERS = DefineConst::MAX_MONSTER_INDEX + 1;
constexpr double FIGHT_SECONDS = 20.0;  // boss countdown and evolution timer
constexpr double AUTO_RATE = 1.0 / DefineConst::AUTO_ATTACK_DELAY;  // 4 attacks/s
constexpr double STEADY_RATE = 6.0;     // automatic attack plus steady tapping
constexpr double TOP_RATE = 8.0;        // automatic attack plus brisk tapping: an evolution row at its top

struct LevelRange {
    int32_t low, high;
};

// Rows 0-7 from the menu's texts ("권장 레벨 5-30"); the hidden rows 8-11 continue that spacing.
std::array<LevelRange, DefineText::RECOMMEND_LEVEL_COUNT> EvolutionRanges() {
    std::array<LevelRange, DefineText::RECOMMEND_LEVEL_COUNT> ranges{
        {{}, {}, {}, {}, {}, {}, {}, {}, {505, 575}, {610, 690}, {725, 815}, {850, 950}}};
    for (std::size_t r = 0; r < ranges.size(); ++r) {
        const std::string_view text = DefineText::RECOMMEND_LEVEL[r];
        const std::size_t space = text.rfind(' ');
        const std::size_t dash = text.rfind('-');
        if (dash == std::string_view::npos || dash < space) continue;
        std::from_chars(text.data() + space + 1, text.data() + dash, ranges[r].low);
        std::from_chars(text.data() + dash + 1, text.data() + text.size(), ranges[r].high);
    }
    return ranges;
}

// One plain hit with the game's damage formula: Power damage, +0.5 % per owned monster in single
// precision, + the monster's attack bonus in double precision.
int64_t PlainHit(int64_t upgradeDamage, const MonsterRow& monster, int32_t owned) {
    int64_t dmg = upgradeDamage;
    dmg += static_cast<int64_t>(static_cast<float>(owned) * 0.005f * static_cast<float>(dmg));
    dmg += static_cast<int64_t>(static_cast<double>(monster.damage) * 0.01 * static_cast<double>(upgradeDamage));
    return dmg;
}

int64_t HitsToKill(int64_t health, int64_t perHit) { return (health + perHit - 1) / perHit; }

class BalanceDataTest : public ::testing::Test {
protected:
    static void SetUpTestSuite() {
        std::string text, error;
        ASSERT_TRUE(ReadTextFile(DATA_DIR / "MonsterInfo.csv", text, error)) << error;
        ASSERT_TRUE(ParseMonsterTable(text, "MonsterInfo.csv", monsters, error)) << error;
        ASSERT_TRUE(ValidateMonsterIndices(monsters, MONSTERS, "MonsterInfo.csv", error)) << error;
        const auto load = [&](const char* name, int32_t width, int32_t rows, std::vector<int64_t>& out) {
            DBLongType table;
            ASSERT_TRUE(ReadTextFile(DATA_DIR / name, text, error)) << error;
            ASSERT_TRUE(ParseLevelTable(text, name, width, rows, table, error)) << error;
            out.clear();
            for (int32_t level = 0; level < width * rows; ++level) out.push_back(table.ValueAt(level, width));
        };
        load("MonsterDamage.csv", POWER_WIDTH, 50, damage);
        load("MonsterCost.csv", POWER_WIDTH, 50, cost);
        load("HaveGold.csv", STAGE_WIDTH, 50, gold);
        load("EnemyHp.csv", STAGE_WIDTH, 50, enemyHp);
        load("BossHp.csv", STAGE_WIDTH, 50, bossHp);
    }

    // The reference player holds the last monster of every evolution row whose top it reached.
    static int32_t HeldMonster(int32_t level) {
        int32_t rowsDone = 0;
        for (const LevelRange& r : EvolutionRanges())
            if (r.high <= level) ++rowsDone;
        return std::min(3 * rowsDone, DefineConst::MAX_MONSTER_INDEX);
    }
    static int64_t ReferenceHit(int32_t level) {
        const int32_t held = HeldMonster(level);
        return PlainHit(damage[static_cast<std::size_t>(level)], monsters[static_cast<std::size_t>(held)], held + 1);
    }

    static inline std::vector<MonsterRow> monsters;
    static inline std::vector<int64_t> damage, cost, gold, enemyHp, bossHp;
};

TEST_F(BalanceDataTest, MonsterTableIsCompleteAndSystematic) {
    ASSERT_EQ(monsters.size(), static_cast<std::size_t>(MONSTERS));
    std::set<std::string> names;
    std::map<MonsterAttackType, int> typeCount;
    for (const MonsterRow& m : monsters) {
        char sprite[32];
        std::snprintf(sprite, sizeof sprite, "Monster%02d_", m.index);
        EXPECT_EQ(m.idleSprite, std::string(sprite) + "Idle");
        EXPECT_EQ(m.hitSprite, std::string(sprite) + "Hit");
        EXPECT_FALSE(m.monsterName.empty());
        EXPECT_TRUE(names.insert(m.monsterName).second) << "duplicate name " << m.monsterName;
        ++typeCount[m.skillType];
        EXPECT_GE(m.stoneRequirement, 1) << m.index;
        EXPECT_GT(m.evolutionHealth, 0) << m.index;
        EXPECT_GE(m.damage, 0);
        EXPECT_GE(m.criticalChance, 0);
        EXPECT_GE(m.boostRequirement, 0);
    }
    EXPECT_EQ(names.count("꽃게"), 1u) << "monster 0 is the crab of \"니들이 게맛을 알아?\"";
    EXPECT_EQ(monsters[0].monsterName, "꽃게");
    ASSERT_EQ(typeCount.size(), 6u) << "all six patterns are used";
    for (const auto& [type, count] : typeCount) EXPECT_EQ(count, 6) << ToName(type);
}

TEST_F(BalanceDataTest, MonstersGrowWithTheirIndex) {
    const MonsterRow& starter = monsters[0];
    EXPECT_EQ(starter.damage + starter.criticalChance + starter.criticalDamage + starter.goldBonus +
                  starter.boostRequirement + starter.buffBonusTime,
              0);
    EXPECT_EQ(starter.itemBonus + starter.boostBonusTime, 0.0f);
    // Attack bonus, stones and evolution health by index; each pattern's speciality against the
    // monster of the same pattern six indices before.
    for (int32_t m = 1; m < MONSTERS; ++m) {
        const MonsterRow& now = monsters[static_cast<std::size_t>(m)];
        const MonsterRow& before = monsters[static_cast<std::size_t>(m - 1)];
        EXPECT_GT(now.damage, before.damage) << m;
        EXPECT_GE(now.stoneRequirement, before.stoneRequirement) << m;
        EXPECT_GT(now.dropProbability, 0) << m;
        EXPECT_LE(now.dropProbability, 100) << m;
        if (m > 1) {
            EXPECT_LE(now.dropProbability, before.dropProbability) << m;
            EXPECT_GT(now.evolutionHealth, before.evolutionHealth) << m;
        }
        if (m >= 7) {
            const MonsterRow& same = monsters[static_cast<std::size_t>(m - 6)];
            ASSERT_EQ(now.skillType, same.skillType);
            EXPECT_GE(now.criticalChance, same.criticalChance) << m;
            EXPECT_GE(now.criticalDamage, same.criticalDamage) << m;
            EXPECT_GE(now.goldBonus, same.goldBonus) << m;
            EXPECT_GE(now.itemBonus, same.itemBonus) << m;
            EXPECT_GE(now.boostBonusTime, same.boostBonusTime) << m;
            EXPECT_GE(now.boostRequirement, same.boostRequirement) << m;
            EXPECT_GE(now.buffBonusTime, same.buffBonusTime) << m;
        }
    }
    // Boost stays reachable: 800 taps minus the full upgrade (200) minus the monster's share.
    for (const MonsterRow& m : monsters)
        EXPECT_GE(DefineConst::BOOST_TOUCH_REQUIMENT - 20 * DefineConst::MAX_BOOST_LEVEL - m.boostRequirement, 100);
    // The tutorial's evolution step: monster 1 unlocks with one stone that drops most of the time.
    EXPECT_EQ(monsters[1].stoneRequirement, 1);
    EXPECT_GE(monsters[1].dropProbability, 50);
}

TEST_F(BalanceDataTest, LevelTablesAreStrictlyIncreasing) {
    const auto strictly = [](const std::vector<int64_t>& v, std::size_t from, const char* name) {
        for (std::size_t i = from + 1; i < v.size(); ++i) ASSERT_GT(v[i], v[i - 1]) << name << " at " << i;
        EXPECT_GT(v[from], 0) << name;
    };
    strictly(damage, 1, "damage");
    strictly(cost, 1, "cost");
    strictly(gold, 0, "gold");
    strictly(enemyHp, 0, "army health");
    strictly(bossHp, 0, "boss health");
    EXPECT_LE(damage[0], damage[1]) << "level 0 is present and does not break the order";
    EXPECT_LE(cost[0], cost[1]);
    for (std::size_t s = 0; s < gold.size(); ++s) {
        EXPECT_EQ(gold[s] % 5, 0) << "each of the five boxes pays a whole fifth, stage " << s;
        EXPECT_GT(bossHp[s], 5 * enemyHp[s]) << s;
    }
}

TEST_F(BalanceDataTest, GoldStaysFarBelowTheCap) {
    int32_t maxGoldBonus = 0;
    for (const MonsterRow& m : monsters) maxGoldBonus = std::max(maxGoldBonus, m.goldBonus);
    const double cap = static_cast<double>(DefineConst::MAX_HAVE_GOLD);
    const double killGold = static_cast<double>(gold.back()) * (maxGoldBonus / 100 + 1);  // LoadTotalGetGold
    const double boxes = (1.0 + maxGoldBonus * 0.01) * killGold * DefineConst::GOLDBUFF_AMOUNT;  // five boxes
    const double bossReward = 5.0 * killGold * DefineConst::GOLDBUFF_AMOUNT;
    const double offline = static_cast<double>(gold.back()) * 80 * 2;  // 8 hours, doubled by the ad
    EXPECT_LT(boxes, cap / 1000);
    EXPECT_LT(bossReward, cap / 1000);
    EXPECT_LT(offline, cap / 100);
    // Every Power price can be held, with room for the dearest other upgrade beside it.
    EXPECT_LT(cost.back() + DefineConst::UPGRADE_BUFF.back(), DefineConst::MAX_HAVE_GOLD / 100);
    // Health and damage stay far inside 64 bits even with every multiplier of a hit applied.
    const double strongest = static_cast<double>(damage.back()) * (1.0 + MONSTERS * 0.005 + 10.0) * 6.0 * 1.5;
    EXPECT_LT(strongest, 1e15);
    EXPECT_LT(static_cast<double>(bossHp.back()), 1e15);
}

TEST_F(BalanceDataTest, PowerPricesMeetTheOtherUpgradePrices) {
    // The fixed prices of the other upgrades span the same range as the Power prices, so each
    // of their levels costs about as much as some Power level of the same moment of the game.
    std::vector<int64_t> fixed;
    for (const auto& table : {std::span<const int64_t>(DefineConst::UPGRADE_CRITICAL_CHANCE),
                              std::span<const int64_t>(DefineConst::UPGRADE_CRITICAL_DAMAGE),
                              std::span<const int64_t>(DefineConst::UPGRADE_BUFF),
                              std::span<const int64_t>(DefineConst::UPGRADE_BOOST)})
        fixed.insert(fixed.end(), table.begin(), table.end());
    const int64_t dearest = *std::max_element(fixed.begin(), fixed.end());
    EXPECT_GE(*std::min_element(fixed.begin(), fixed.end()), cost[1]);
    EXPECT_GT(cost.back(), dearest / 2);
    EXPECT_LT(cost.back(), dearest * 2);
}

TEST_F(BalanceDataTest, OpeningFitsTheTutorial) {
    // First boss: Power 1, monster 0, taps only (automatic attack comes later): 50 taps in 20 s.
    EXPECT_LE(HitsToKill(bossHp[0], PlainHit(damage[1], monsters[0], 1)), 50);
    EXPECT_LE(HitsToKill(enemyHp[0], PlainHit(damage[1], monsters[0], 1)), 3);
    // The first Power upgrade is paid by the first stage: nine kills and the boss's five.
    EXPECT_LE(cost[1], 9 * gold[0] + 5 * gold[0]);
    // The second boss falls after that one upgrade.
    EXPECT_LE(HitsToKill(bossHp[1], PlainHit(damage[2], monsters[0], 1)),
              static_cast<int64_t>(FIGHT_SECONDS * STEADY_RATE));
}

TEST_F(BalanceDataTest, EveryBossFallsToTheReferencePlayer) {
    const auto bossLevel = [&](std::size_t s) {
        for (int32_t level = 1; level <= DefineConst::MAX_POWER_LEVEL; ++level)
            if (HitsToKill(bossHp[s], ReferenceHit(level)) <= static_cast<int64_t>(FIGHT_SECONDS * STEADY_RATE))
                return level;
        return DefineConst::MAX_POWER_LEVEL + 1;
    };
    int32_t previous = 0;
    for (std::size_t s = 0; s < bossHp.size(); ++s) {
        const int32_t level = bossLevel(s);
        ASSERT_LE(level, DefineConst::MAX_POWER_LEVEL) << "boss of stage " << s << " cannot be beaten";
        EXPECT_GE(level, previous) << s;
        previous = level;
    }
    EXPECT_LE(previous, DefineConst::MAX_POWER_LEVEL - 30) << "the last boss leaves Power levels in hand";
}

// A greedy run of the reference player through all 500 stages, counted in game seconds.
TEST_F(BalanceDataTest, ProgressSlowsSmoothly) {
    double t = 0;
    int64_t purse = 0;
    int32_t level = 1, stage = 0, step = 0;
    std::vector<double> upgradeAt;
    while (stage <= DefineConst::MAX_STAGE && t < 1e7) {
        while (level < DefineConst::MAX_POWER_LEVEL && purse >= cost[static_cast<std::size_t>(level)]) {
            purse -= cost[static_cast<std::size_t>(level)];
            ++level;
            upgradeAt.push_back(t);
        }
        const auto s = static_cast<std::size_t>(stage);
        const int64_t hit = ReferenceHit(level);
        if (step == 9) {
            const int64_t hits = HitsToKill(bossHp[s], hit);
            if (hits <= static_cast<int64_t>(FIGHT_SECONDS * STEADY_RATE)) {
                t += static_cast<double>(hits) / STEADY_RATE + 3.0;  // and the reward popup
                purse += 5 * gold[s];
                ++stage;
                step = 0;
                continue;
            }
        } else {
            ++step;
        }
        // An army (after a lost boss: step 8 again, in endless mode); 1 s until the next one.
        t += static_cast<double>(HitsToKill(enemyHp[s], hit)) / AUTO_RATE + 1.0;
        purse += gold[s];
    }
    ASSERT_GT(stage, DefineConst::MAX_STAGE) << "stuck at stage " << stage << " with Power " << level;
    const double hours = t / 3600;
    EXPECT_GT(hours, 30) << "the game should not be over in a day";
    EXPECT_LT(hours, 150);
    ASSERT_GE(upgradeAt.size(), 900u);

    EXPECT_LT(upgradeAt[0], 60) << "first upgrade within the first minute";
    std::size_t firstHalfHour = 0;
    while (upgradeAt[firstHalfHour] < 1800) ++firstHalfHour;
    const double earlyGap = 1800.0 / static_cast<double>(firstHalfHour);
    EXPECT_GT(earlyGap, 20) << "early upgrades about every minute";
    EXPECT_LT(earlyGap, 90);
    // Mean gap between upgrades per block of 100 levels grows from block to block.
    double previousGap = 0;
    for (std::size_t from = 0; from + 100 <= upgradeAt.size(); from += 100) {
        const double gap = (upgradeAt[from + 99] - (from > 0 ? upgradeAt[from - 1] : 0.0)) / 100.0;
        EXPECT_GT(gap, previousGap) << "levels " << from + 1 << " to " << from + 100;
        EXPECT_LT(gap, 600) << "never more than ten minutes per level on average";
        previousGap = gap;
    }
}

// Each evolution row fought by the reference player of that row: it holds monster 3r, the last of
// the previous row, and owns monsters 0 to 3r; every processed hit takes twice its damage.
TEST_F(BalanceDataTest, EvolutionRowsAreHardAtTheBottomAndComfortableAtTheTop) {
    const auto ranges = EvolutionRanges();
    for (int32_t r = 0; r < DefineText::RECOMMEND_LEVEL_COUNT; ++r) {
        const LevelRange range = ranges[static_cast<std::size_t>(r)];
        ASSERT_LT(range.low, range.high) << "row " << r;
        const int32_t held = 3 * r;
        const MonsterRow& mine = monsters[static_cast<std::size_t>(held)];
        const auto hits = [&](int32_t opponent, int32_t level) {
            const int64_t perHit = 2 * PlainHit(damage[static_cast<std::size_t>(level)], mine, held + 1);
            return HitsToKill(monsters[static_cast<std::size_t>(opponent)].evolutionHealth, perHit);
        };
        const int32_t first = 3 * r + 1;
        const int32_t last = std::min(3 * r + 3, DefineConst::MAX_MONSTER_INDEX);
        for (int32_t m = first; m <= last; ++m)
            EXPECT_LE(hits(m, range.high), static_cast<int64_t>(FIGHT_SECONDS * TOP_RATE))
                << "row " << r << ", monster " << m << ": tapping beside the automatic attack wins at Power " << range.high;
        EXPECT_LE(hits(first, range.low), static_cast<int64_t>(FIGHT_SECONDS * STEADY_RATE))
            << "row " << r << ": its first monster falls to steady tapping at Power " << range.low;
        EXPECT_GT(hits(last, range.low), static_cast<int64_t>(FIGHT_SECONDS * STEADY_RATE))
            << "row " << r << ": its last monster is out of reach of steady tapping at Power " << range.low;
    }
}

TEST_F(BalanceDataTest, GeneratorReproducesTheCommittedFiles) {
    const std::filesystem::path tool = std::filesystem::path(BRINEHULK_BINARY_DIR) / "balance_gen";
    ASSERT_TRUE(std::filesystem::exists(tool)) << tool << " is not built";
    const std::filesystem::path out = std::filesystem::temp_directory_path() /
                                      ("bh_balance_gen_" + std::to_string(::getpid()));
    std::filesystem::remove_all(out);
    std::string command = tool.string();
    command.insert(command.begin(), '"');
    command.append("\" \"").append(out.string()).append("\" > /dev/null");
    ASSERT_EQ(std::system(command.c_str()), 0) << command;
    for (const std::string& name : DATA_FILES) {
        std::string committed, generated, error;
        ASSERT_TRUE(ReadTextFile(DATA_DIR / name, committed, error)) << error;
        ASSERT_TRUE(ReadTextFile(out / name, generated, error)) << error;
        EXPECT_TRUE(committed == generated) << name << " differs from the generator's output; run balance_gen";
    }
    std::filesystem::remove_all(out);
}

}  // namespace
}  // namespace bh
