/*
 * Turns the current monster's row and the saved upgrade levels into the numbers the game plays
 * with. The monster getters go through CurrentMonster and the upgrade getters through Level, so a
 * change of monster or of a level shows at the next read. Level, the damage and the saved-monster
 * path read the game data manager, which must exist before they are called.
 */
#include "core/StatusManager.h"

#include "battle/MonsterManager.h"
#include "core/GameDataManager.h"

namespace bh {

const Monster& StatusManager::CurrentMonster() const {
    // The monster in play; before the battle has put one in play, the saved one (which it starts with).
    if (const MonsterManager* monster = MonsterManager::Instance(); monster && monster->currentMonster)
        return *monster->currentMonster;
    const GameDataManager& data = *GameDataManager::Instance();
    return data.GetMonsterDataDictionary(data.dataInfo.monsterIndex);
}

// `upgrade` indexes the saved levels directly, so it must be what ToIndex gives for an upgrade
// type.
int32_t StatusManager::Level(int32_t upgrade) {
    return GameDataManager::Instance()->dataInfo.upgradeLevel[static_cast<std::size_t>(upgrade)];
}

// The monster's damage is a percentage of the upgrade damage: 125 on an upgrade damage of 10 is
// 12.5, and the cast drops the fraction, giving 12.
int64_t StatusManager::LoadMonsterDMG() const {
    const double damage = static_cast<double>(CurrentMonster().damage) * 0.01 *
                          static_cast<double>(GameDataManager::Instance()->LoadUpgradeDamage());
    return static_cast<int64_t>(damage);
}

int32_t StatusManager::LoadMonsterCC() const { return CurrentMonster().CriticalChance; }
int32_t StatusManager::LoadMonsterCD() const { return CurrentMonster().CriticalDamage; }
float StatusManager::LoadMonsterBB() const { return static_cast<float>(CurrentMonster().BuffBonusTime); }
int64_t StatusManager::LoadMonsterGB() const { return CurrentMonster().GoldBonus; }
float StatusManager::LoadMonsterIB() const { return CurrentMonster().ItemBonus; }
int32_t StatusManager::LoadMonsterBC() const { return CurrentMonster().BoostRequirement; }
float StatusManager::LoadMonsterBT() const { return CurrentMonster().BoostBonusTime; }
// Starts from a base of 5: level 0 gives 5, level 3 gives 8.
int32_t StatusManager::LoadUpgradeCC() const { return Level(ToIndex(UpgradeType::Critical)) + 5; }
int32_t StatusManager::LoadUpgradeCD() const { return Level(ToIndex(UpgradeType::CriticalDamage)) * 5; }
float StatusManager::LoadUpgradeBD() const { return static_cast<float>(Level(ToIndex(UpgradeType::DamageBuffTime))); }
float StatusManager::LoadUpgradeBG() const {
    return static_cast<float>(Level(ToIndex(UpgradeType::DoubleAttackBufftime)));
}
float StatusManager::LoadUpgradeBS() const { return static_cast<float>(Level(ToIndex(UpgradeType::AttackSpeedTime))); }
int32_t StatusManager::LoadUpgradeBC() const { return Level(ToIndex(UpgradeType::BoostCount)); }
float StatusManager::LoadUpgradeBT() const { return static_cast<float>(Level(ToIndex(UpgradeType::BoostTime))); }

}  // namespace bh
