#include "core/Monster.h"

#include "battle/ObjectPool.h"
#include "core/GameDataManager.h"

namespace bh {

Monster::Monster(GameDataManager& manager, int32_t i, std::string n, MonsterAttackType type, const Sprite* idle,
                 const Sprite* hit, int64_t dmg, int32_t cc, int32_t cd, int32_t gb, float ib, float bbt, int32_t br,
                 int32_t bb, int32_t drop, int32_t pro, int64_t evol)
    : index(i),
      monsterName(std::move(n)),
      SkillType(type),
      IdleSprite(idle),
      HitSprite(hit),
      damage(dmg),
      CriticalChance(cc),
      CriticalDamage(cd),
      GoldBonus(gb),
      ItemBonus(ib),
      BoostBonusTime(bbt),
      BoostRequirement(br),
      BuffBonusTime(bb),
      DropProbability(drop),
      StoneRequirement(pro),
      EvolutionHealth(evol),
      attackControll(GetAttackTypeObjectPool()),
      data(&manager) {}

bool Monster::isCritical() const {
    const int32_t r = data->GetWorld().RandomSource().Range(0, 100);
    return r < CriticalChance + data->dataInfo.upgradeLevel[ToIndex(UpgradeType::Critical)] + 5;
}

bool Monster::CalcDropStone() const {
    const int32_t r = data->GetWorld().RandomSource().Range(0, 100);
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
