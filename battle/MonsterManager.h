// The player's sea monster on the left of the field. Every attack of the battle manager comes here:
// it plays the attack, alternates the two poses, decides whether the attack is critical, plays the
// attack sound and launches one projectile through the monster record. In the normal battle each
// attack counts toward the boost ("광기"), which then makes every attack critical for a few
// seconds; the gauge (fill and text) shows the count or the boost time left. Nothing here is saved.
#pragma once

#include <cstdint>

#include "core/Enums.h"
#include "core/Monster.h"
#include "engine/Engine.h"

namespace bh {

class MonsterManager : public Behaviour {
public:
    static MonsterManager* Instance() { return instance; }

    float maxHp = 0;      // attacks needed to start the boost
    float currentHp = 0;  // attacks counted toward it
    float autoTime = 0;   // length of the running boost, seconds
    Text* hpText = nullptr;
    Image* imageFill = nullptr;
    const Monster* currentMonster = nullptr;
    SpriteRenderer* spriteRen = nullptr;  // set in the scene
    Transform* monsterScale = nullptr;    // set in the scene
    Animator* anim = nullptr;
    bool isRotate = false;
    bool isBoost = false;
    float time = 0;  // boost seconds left
    bool isCritical = false;

    float CurrentHp() const { return currentHp; }
    // Counts to `value`; reaching the requirement starts the boost and the count returns to 0.
    void CurrentHp(float value);

    void SetMonster(const Monster& monster);
    void UpdateBoostCount();
    void ChangeRotation();
    void Attack(BattleMode mode);
    void Auto();
    Routine DizziTime();

    // 800 - 20 x the BoostCount level - the monster's BoostRequirement.
    int32_t BoostRequirement() const;
    // 3 + 0.1 x the BoostTime level + the monster's BoostBonusTime, seconds.
    float BoostDuration() const;

protected:
    void Awake() override;
    void OnDestroy() override;

private:
    void DrawCount();

    static inline MonsterManager* instance = nullptr;
};

}  // namespace bh
