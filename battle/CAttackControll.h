// The launcher of one monster's projectiles: bound to the pooled projectiles of the monster's
// attack kind, it launches the first free one with its sorting order, its sprites and its critical
// look. A plain object owned by the monster record; the pool owns the projectiles themselves, and
// a launcher without a pool (no attack kind) launches nothing.
#pragma once

#include <cstdint>
#include <vector>

namespace bh {

class GameObject;
class CAttackMove;

class CAttackControll {
public:
    // `pool` is the object pool's list for the attack kind, or null; it must outlive the launcher.
    explicit CAttackControll(std::vector<GameObject*>* pool);

    std::vector<GameObject*>* monster_List = nullptr;
    std::vector<CAttackMove*> cAttackMove;

    // Launches one projectile; `buff` is the attack's critical flag, `monterNumber` the monster's index.
    // Nothing is launched when every projectile of the kind is in flight.
    void Attack(bool buff, int32_t monterNumber) const;
};

}  // namespace bh
