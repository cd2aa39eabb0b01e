// One row of the monster table: a sea monster's stats, its two sprites and its attack kind. Records
// are made once when the table is read and shared by reference; nobody changes them afterwards.
// The rolls (critical hit, stone drop) draw from the world's random source through the data manager.
// Each record owns the launcher of its attack kind, bound to the object pool's projectiles of that
// kind when the record is made (the pool must be filled by then); the pool owns the projectiles.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "battle/CAttackControll.h"
#include "core/Enums.h"

namespace bh {

struct Sprite;
class GameDataManager;
class GameObject;

// What a monster record is made from, field by field (filled with designated initialisers, so a
// value can only land in the field that names it). The sprites are the sprite manager's, by the
// names in the table.
struct MonsterFields {
    int32_t index = 0;
    std::string monsterName;
    MonsterAttackType skillType = MonsterAttackType::None;
    const Sprite* idleSprite = nullptr;
    const Sprite* hitSprite = nullptr;
    int64_t damage = 0;
    int32_t criticalChance = 0;
    int32_t criticalDamage = 0;
    int32_t goldBonus = 0;
    float itemBonus = 0.0f;
    float boostBonusTime = 0.0f;
    int32_t boostRequirement = 0;
    int32_t buffBonusTime = 0;
    int32_t dropProbability = 0;
    int32_t stoneRequirement = 0;
    int64_t evolutionHealth = 0;
};

class Monster {
public:
    Monster(GameDataManager& data, MonsterFields fields);

    int32_t index;
    std::string monsterName;
    MonsterAttackType SkillType;
    const Sprite* IdleSprite;
    const Sprite* HitSprite;
    int64_t damage;
    int32_t CriticalChance;
    int32_t CriticalDamage;
    int32_t GoldBonus;
    float ItemBonus;
    float BoostBonusTime;
    int32_t BoostRequirement;
    int32_t BuffBonusTime;
    int32_t DropProbability;
    int32_t StoneRequirement;
    int64_t EvolutionHealth;
    CAttackControll attackControll;

    // Draws 0..99; critical when below this monster's chance plus the Critical upgrade level plus 5.
    bool isCritical() const;
    int32_t Getritical() const { return CriticalChance; }
    int32_t GetCriticalChance() const { return CriticalChance; }
    int64_t GetBasicDamage() const { return damage; }
    int32_t GetCriticalDamage() const { return CriticalDamage; }
    // Draws 0..99; true when below DropProbability and the player does not own this monster yet.
    bool CalcDropStone() const;
    // The object pool's projectiles of this monster's attack kind; null for None and Max, or while
    // there is no object pool.
    std::vector<GameObject*>* GetAttackTypeObjectPool() const;
    // Launches one projectile of this monster's kind; `buff` is true for a critical attack.
    void Attack(bool buff) const;

private:
    GameDataManager* data;
};

}  // namespace bh
