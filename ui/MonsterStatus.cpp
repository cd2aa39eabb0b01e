/*
 * Builds the stat rows as rich text: the value the upgrades give, then the current monster's share
 * in coloured brackets. UpdateMonsterStatus walks the labels and asks ValueText for each row,
 * which reads the levels and the monster afresh, so no cached value can go stale. The game data
 * manager must exist before a row is drawn, because each value row starts from it.
 */
#include "ui/MonsterStatus.h"

#include <charconv>
#include <string_view>

#include "battle/BattleManager.h"
#include "battle/MonsterManager.h"
#include "core/DefineConst.h"
#include "core/DefineText.h"
#include "core/GameDataManager.h"
#include "core/Monster.h"
#include "core/StatusManager.h"
#include "ui/NumberFormat.h"
#include "ui/UIManager.h"

namespace bh {
namespace {

constexpr std::string_view BONUS_OPEN = "<color=#FA5858>(";
constexpr std::string_view BONUS_CLOSE = ")</color>";

// A float in its shortest general form ("11", "2.2"), as the stat labels print them.
std::string Shortest(float value) {
    // to_chars writes no terminator, so the string is cut at the returned end pointer; 32
    // characters hold any float in shortest form.
    char buffer[32];
    const auto end = std::to_chars(buffer, buffer + sizeof buffer, value).ptr;
    return std::string(buffer, end);
}

std::string Number(int64_t value) { return std::to_string(value); }
// A damage figure: plain digits, or the Korean units when the player chose them.
std::string Damage(int64_t value) {
    return UIManager::LargeNumbers() == NumberStyle::KoreanUnits ? FormatKoreanUnits(value) : Number(value);
}

// "{0} + <color=#FA5858>({1})</color>", or with " - " for a share that is taken off.
std::string WithBonus(const std::string& base, std::string_view sign, const std::string& bonus) {
    std::string text = base;
    text.append(sign);
    text.append(BONUS_OPEN);
    text.append(bonus);
    text.append(BONUS_CLOSE);
    return text;
}

int32_t Level(UpgradeType type) {
    return GameDataManager::Instance()->dataInfo.upgradeLevel[static_cast<std::size_t>(ToIndex(type))];
}

float BuffSeconds(float base, UpgradeType type) {
    // Level 8 on a base of 10 gives 8 * 0.25 + 10 = 12 seconds.
    return static_cast<float>(Level(type)) * MonsterStatus::BUFF_PER_LEVEL + base;
}

}  // namespace

// The battle's monster takes precedence; the status manager's stands in when any link of that
// chain is still null.
const Monster& MonsterStatus::CurrentMonster() const {
    if (battleManager && battleManager->monsterManager && battleManager->monsterManager->currentMonster)
        return *battleManager->monsterManager->currentMonster;
    return StatusManager::Instance()->CurrentMonster();
}

std::string MonsterStatus::ValueText(int32_t row) const {
    const GameDataManager& data = *GameDataManager::Instance();
    const Monster& m = CurrentMonster();
    const StatusManager* stats = battleManager && battleManager->statusManager ? battleManager->statusManager
                                                                                 : StatusManager::Instance();
    auto buff = [&](float base, UpgradeType type) {
        // The percentage applies to the whole upgraded duration, not just the base: 12 seconds at
        // 50 percent reads 12 + (6).
        const float seconds = BuffSeconds(base, type);
        // The extra seconds the monster's percentage adds to this buff's duration.
        return WithBonus(Shortest(seconds), " + ", Shortest(seconds * static_cast<float>(m.BuffBonusTime) * 0.01f));
    };
    switch (row) {
        case 0: return WithBonus(Damage(data.LoadUpgradeDamage()), " + ", Damage(stats ? stats->LoadMonsterDMG() : 0));
        // Level 0 already shows 5, so level 10 shows 15.
        case 1: return WithBonus(Number(Level(UpgradeType::Critical) + 5), " + ", Number(m.CriticalChance));
        // Starts at 100 and grows by 5 a level: level 10 shows 150.
        case 2: return WithBonus(Number(5 * Level(UpgradeType::CriticalDamage) + 100), " + ", Number(m.CriticalDamage));
        case 3: return buff(DAMAGE_BUFF_BASE, UpgradeType::DamageBuffTime);
        case 4: return buff(GOLD_BUFF_BASE, UpgradeType::DoubleAttackBufftime);
        case 5: return buff(SPEED_BUFF_BASE, UpgradeType::AttackSpeedTime);
        case 6:
            // Both upgrades and monster lower this requirement, 20 per level for the upgrade,
            // hence the minus sign before the monster's share.
            return WithBonus(Number(DefineConst::BOOST_TOUCH_REQUIMENT - 20 * Level(UpgradeType::BoostCount)), " - ",
                             Number(m.BoostRequirement));
        case 7:
            return WithBonus(Shortest(static_cast<float>(Level(UpgradeType::BoostTime)) * 0.1f +
                                              static_cast<float>(DefineConst::BOOST_TIME)), " + ",
                             Shortest(m.BoostBonusTime));
        // Without a battle manager the size of the owned-monster dictionary is the count.
        case 8: return Number(battleManager ? battleManager->CheckHaveMonsterCount()
                                            : static_cast<int64_t>(data.dataInfo.haveMonsterDic.size()));
        default: return {};
    }
}

void MonsterStatus::UpdateMonsterStatus() {
    // Each loop stops at the shorter of the labels and the rows, so a panel with fewer labels, or
    // with null ones, still draws the rest.
    for (std::size_t i = 0; i < statusName.size() && i < DefineText::STATUS_NAME.size(); ++i)
        if (statusName[i]) statusName[i]->text = std::string(DefineText::STATUS_NAME[i]);
    for (std::size_t i = 0; i < status.size() && i < static_cast<std::size_t>(VALUE_ROWS); ++i)
        if (status[i]) status[i]->text = ValueText(static_cast<int32_t>(i));
}

}  // namespace bh
