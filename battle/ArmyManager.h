// The enemy of the normal battle: one army at a time on the right of the field, drawn as soldier
// sprites (or, on a boss wave, the third sprite alone as the stage's boss). It spawns with the
// health it is given, takes hits through its base, dies once per spawn, throws five gold boxes 0.2 s
// apart and sets up the next army 1.0 s after a normal kill, or grants the boss reward and waits for
// its popup to close. It raises `OnNextWave` when a wave is won and `onDofadeMonster` when it dies;
// it does not number the waves (the battle manager does).
#pragma once

#include <cstdint>

#include "battle/Enemy.h"
#include "core/Enums.h"
#include "engine/Engine.h"

namespace bh {

class ArmyManager : public Enemy {
public:
    static ArmyManager* Instance() { return instance; }
    static constexpr int32_t BOXES_PER_KILL = 5;
    // A hit's flash sooner than this after the last one is left out: under rapid taps a flash on
    // every hit would leave the soldiers white.
    static constexpr double FLASH_GAP = 0.3;
    static constexpr float BOX_INTERVAL = 0.2f;
    static constexpr int32_t BOSS_SPRITE = 2;

    ArmyManager();

    DropItemType type = DropItemType::Diamond;  // item kind of the last boss reward
    Event<> OnNextWave;
    Event<> onDofadeMonster;

    // Spawns the army of the current wave with `health`.
    void SetArmy(int64_t health);
    void Hit(Vector3 hitPos, bool critical) override;
    void HitCount() override;
    void Die() override;
    // The position of one of the army's sprites, chosen uniformly.
    Vector3 RandomPosition() override;
    void BossDropItem();
    void GetClearReward();
    Routine ThrowItemBox();
    // Where a thrown box starts, from the army's position: x in [x - BOX_LEFT, x + BOX_RIGHT], y -
    // BOX_DROP. The box falls a little further and rests on the open sea, clear of the buff bar, the
    // auto-skill toggle and the screen's right edge.
    static constexpr float BOX_LEFT = 1.3f, BOX_RIGHT = 1.7f, BOX_DROP = 1.7f;
    Vector3 RandomBoxPosition();
    void SpriteHit();
    void ReturnColor();

protected:
    void Awake() override;
    void OnDestroy() override;

private:
    void SetAppearance(bool boss, int32_t stage);

    static inline ArmyManager* instance = nullptr;
    double lastFlashAt = -1;  // world time of the last white flash
};

}  // namespace bh
