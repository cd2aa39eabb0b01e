/*
 * Builds monster records and answers their random rolls. Construction copies the table fields,
 * then picks the object pool's projectile list for the attack kind and hands it to the attack
 * controller, through which Attack later launches. The rolls read upgrade levels and owned
 * monsters from the data manager at call time, so the manager must outlive the record.
 */
#include "core/Monster.h"

#include "battle/ObjectPool.h"
#include "core/GameDataManager.h"

namespace bh {

// Members initialise in declaration order: SkillType must stay declared before attackControll,
// whose initialiser reads it through GetAttackTypeObjectPool. That method must not use `data`,
// which is set last.
Monster::Monster(GameDataManager& manager, MonsterFields fields)
    : index(fields.index),
      monsterName(std::move(fields.monsterName)),
      SkillType(fields.skillType),
      IdleSprite(fields.idleSprite),
      HitSprite(fields.hitSprite),
      damage(fields.damage),
      CriticalChance(fields.criticalChance),
      CriticalDamage(fields.criticalDamage),
      GoldBonus(fields.goldBonus),
      ItemBonus(fields.itemBonus),
      BoostBonusTime(fields.boostBonusTime),
      BoostRequirement(fields.boostRequirement),
      BuffBonusTime(fields.buffBonusTime),
      DropProbability(fields.dropProbability),
      StoneRequirement(fields.stoneRequirement),
      EvolutionHealth(fields.evolutionHealth),
      attackControll(GetAttackTypeObjectPool()),
      data(&manager) {}

bool Monster::isCritical() const {
    const int32_t r = data->GetWorld().RandomSource().Range(0, 100);
    // With CriticalChance 10 and upgrade level 20 the limit is 35, so draws 0 to 34 are critical.
    return r < CriticalChance + data->dataInfo.upgradeLevel[ToIndex(UpgradeType::Critical)] + 5;
}

bool Monster::CalcDropStone() const {
    const int32_t r = data->GetWorld().RandomSource().Range(0, 100);
    // The draw is made even for an owned monster, so ownership does not change how many random
    // numbers are used.
    return r < DropProbability && !data->dataInfo.haveMonsterDic.contains(index);
}

std::vector<GameObject*>* Monster::GetAttackTypeObjectPool() const {
    ObjectPool* pool = ObjectPool::Instance();
    if (!pool) return nullptr;
    switch (SkillType) {
        case MonsterAttackType::StrongPush: return &pool->GetStrongPush();
        case MonsterAttackType::Zigzag: return &pool->GetZigzag();
        case MonsterAttackType::Fragmentation: return &pool->GetFragmentation();
        case MonsterAttackType::Shelling: return &pool->GetShelling();
        case MonsterAttackType::BothSides: return &pool->GetBothSides();
        case MonsterAttackType::Cyclone: return &pool->GetCyclone();
        case MonsterAttackType::None:
        case MonsterAttackType::Max: break;
    }
    return nullptr;
}

void Monster::Attack(bool buff) const { attackControll.Attack(buff, index); }

}  // namespace bh
