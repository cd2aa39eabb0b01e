#include "sim/FairRankModel.h"

#include <algorithm>
#include <cmath>

#include "core/DefineConst.h"
#include "core/MonsterTable.h"

namespace bh {
namespace {

// The game's clocks and multipliers the model takes at their most generous.
constexpr double ATTACK_GATE = 0.1;          // BattleManager: one attack per 0.1 s, tapped or automatic
constexpr double NEXT_ARMY_AFTER_KILL = 1.0;  // five gold boxes 0.2 s apart, then the next army
constexpr double BOSS_TIME_LIMIT = 20.0;      // a boss not beaten within it sends the player back
constexpr int32_t WAVES_PER_STAGE = 10;       // the tenth is the boss
constexpr double OWNED_MONSTER_BONUS = 0.005; // per owned monster, all of them owned
constexpr double CRITICAL_BASE = 2.0;
constexpr int32_t UPGRADE_CRITICAL_DAMAGE_STEP = 5;  // percent per level of the critical-damage upgrade
constexpr int32_t BOXES_PER_KILL = 5;
constexpr int32_t BOOST_COUNT_STEP = 20;     // MonsterManager: attacks off the boost gauge per level
constexpr double BOOST_TIME_STEP = 0.1;      // MonsterManager: boost seconds per level
constexpr int32_t UPGRADE_CRITICAL_CHANCE_BASE = 5;  // StatusManager: the critical chance at level 0
// The share of critical hits is taken as its expectation over a stage's hundreds of attacks; the
// server's margin covers a lucky run.
// Gold from outside the battle (offline gold, its doubling ad, quests turned into buffs): well
// under a tenth of what the kills pay at any stage; counted as a tenth more of every kill.
constexpr double OUTSIDE_GOLD = 1.1;

struct Best {
    double damagePercent = 0;  // of the Power damage
    double criticalDamage = 0;
    double goldBonus = 0;
    double criticalChance = 0;
    double boostSeconds = 0;
    double boostAttacks = 0;  // taken off the gauge
};

Best BestMonster(const GameAssets& assets, std::string& error) {
    Best best;
    auto text = assets.textResources.find("MonsterInfo");
    std::vector<MonsterRow> rows;
    if (text == assets.textResources.end() || !ParseMonsterTable(text->second, "MonsterInfo", rows, error)) {
        if (error.empty()) error = "MonsterInfo: missing";
        return best;
    }
    for (const MonsterRow& row : rows) {
        best.damagePercent = std::max(best.damagePercent, static_cast<double>(row.damage));
        best.criticalDamage = std::max(best.criticalDamage, static_cast<double>(row.criticalDamage));
        best.goldBonus = std::max(best.goldBonus, static_cast<double>(row.goldBonus));
        best.criticalChance = std::max(best.criticalChance, static_cast<double>(row.criticalChance));
        best.boostSeconds = std::max(best.boostSeconds, static_cast<double>(row.boostBonusTime));
        best.boostAttacks = std::max(best.boostAttacks, static_cast<double>(row.boostRequirement));
    }
    return best;
}

}  // namespace

std::vector<FairRankRow> FastestClears(const GameAssets& assets, std::string& error) {
    error.clear();
    const Best best = BestMonster(assets, error);
    if (!error.empty()) return {};
    const double perPower = (1 + (DefineConst::MAX_MONSTER_INDEX + 1) * OWNED_MONSTER_BONUS + best.damagePercent * 0.01) *
                            DefineConst::BUFF_ADD_DAMAGE;
    const double goldBonus = 1 + best.goldBonus * 0.01;
    const double killGold = goldBonus * goldBonus * DefineConst::GOLDBUFF_AMOUNT * OUTSIDE_GOLD;

    int32_t power = 1, criticalLevel = 0;
    double gold = 0, seconds = 0;
    const auto powerDamage = [&](int32_t level) {
        return static_cast<double>(assets.dbMonsterDamage.ValueAt(level, POWER_TABLE_WIDTH)) * perPower;
    };
    const auto critical = [&](int32_t level) {
        return (best.criticalDamage + level * UPGRADE_CRITICAL_DAMAGE_STEP) * 0.01 + CRITICAL_BASE;
    };
    // Every attack the gate allows is counted, so the boost gauge fills every `gauge` attacks and
    // then every attack is critical for `boost` seconds; outside it, the highest critical chance.
    const double boost = DefineConst::BOOST_TIME + DefineConst::MAX_BOOST_LEVEL * BOOST_TIME_STEP + best.boostSeconds;
    const double gauge = std::max(1.0, DefineConst::BOOST_TOUCH_REQUIMENT - BOOST_COUNT_STEP * DefineConst::MAX_BOOST_LEVEL -
                                           best.boostAttacks);
    const double boostShare = boost / (boost + gauge * ATTACK_GATE);
    const double chance = std::min(
        1.0, (best.criticalChance + DefineConst::MAX_CRITICAL_LEVEL + UPGRADE_CRITICAL_CHANCE_BASE) * 0.01);
    const double criticalShare = boostShare + (1 - boostShare) * chance;
    const auto hit = [&] {
        return std::max(1.0, powerDamage(power) * (criticalShare * critical(criticalLevel) + 1 - criticalShare));
    };
    // The gold goes where it raises the hit most for its price: the next Power level or the next
    // critical-damage level (the only two upgrades that raise a critical hit).
    const auto spend = [&] {
        for (;;) {
            const bool powerOpen = power < DefineConst::MAX_POWER_LEVEL;
            const bool criticalOpen = criticalLevel < DefineConst::MAX_CRITICAL_DAMAGE_LEVEL;
            const double powerCost =
                powerOpen ? static_cast<double>(assets.dbMonsterCost.ValueAt(power, POWER_TABLE_WIDTH)) : 0;
            const double criticalCost =
                criticalOpen ? static_cast<double>(DefineConst::UPGRADE_CRITICAL_DAMAGE[static_cast<std::size_t>(criticalLevel)]) : 0;
            const double now = hit();
            const double powerGain = powerOpen ? (powerDamage(power + 1) / powerDamage(power) * now - now) / std::max(1.0, powerCost) : -1;
            const double criticalGain =
                criticalOpen ? powerDamage(power) * criticalShare * UPGRADE_CRITICAL_DAMAGE_STEP * 0.01 / std::max(1.0, criticalCost) : -1;
            if (powerGain < 0 && criticalGain < 0) return;
            bool takePower = powerGain >= criticalGain;
            // The better buy when affordable, else the other one when that is.
            if ((takePower ? powerCost : criticalCost) > gold) takePower = !takePower && powerOpen;
            if (!takePower && !criticalOpen) return;
            const double cost = takePower ? powerCost : criticalCost;
            if (cost > gold) return;
            gold -= cost;
            if (takePower) ++power;
            else ++criticalLevel;
        }
    };
    // The time to bring down `health` from the army's arrival: the first attack at once, then one per gate.
    const auto killTime = [&](int64_t health) {
        return (std::ceil(static_cast<double>(health) / hit()) - 1) * ATTACK_GATE;
    };

    std::vector<FairRankRow> rows;
    for (int32_t stage = 0; stage <= DefineConst::MAX_STAGE; ++stage) {
        const int64_t armyHp = assets.dbEnemyHp.ValueAt(stage, STAGE_TABLE_WIDTH);
        const int64_t bossHp = assets.dbBossHp.ValueAt(stage, STAGE_TABLE_WIDTH);
        const double stageGold = static_cast<double>(assets.dbHaveGold.ValueAt(stage, STAGE_TABLE_WIDTH)) * killGold;
        if (armyHp <= 0 || bossHp <= 0) {
            error = "the army or boss health of stage " + std::to_string(stage + 1) + " is not positive";
            return {};
        }
        for (int32_t wave = 0; wave + 1 < WAVES_PER_STAGE; ++wave) {
            seconds += killTime(armyHp) + NEXT_ARMY_AFTER_KILL;
            gold += stageGold;
            spend();
        }
        // A boss the player cannot beat in time: it farms this stage's army until it can.
        while (killTime(bossHp) > BOSS_TIME_LIMIT) {
            if (power >= DefineConst::MAX_POWER_LEVEL) {
                error = "the boss of stage " + std::to_string(stage + 1) + " cannot be beaten at the highest Power";
                return {};
            }
            seconds += killTime(armyHp) + NEXT_ARMY_AFTER_KILL;
            gold += stageGold;
            spend();
        }
        seconds += killTime(bossHp);
        gold += stageGold * (1 + BOXES_PER_KILL / goldBonus);  // the boss's kill gold and its reward
        spend();
        rows.push_back({stage + 1, static_cast<int64_t>(std::floor(seconds))});
    }
    return rows;
}

std::string FairRankTableText(const std::vector<FairRankRow>& rows) {
    std::string text = "# stages cleared,earliest play seconds (made by fair_rank_gen from the balance; do not edit)\n";
    for (const FairRankRow& row : rows) text += std::to_string(row.stagesCleared) + "," + std::to_string(row.seconds) + "\n";
    return text;
}

}  // namespace bh
