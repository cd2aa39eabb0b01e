// Stats derived from the player's upgrade levels and the current monster's row, recomputed on every
// read. Holds no state of its own; the battle, buffs and menus read these instead of combining the
// tables themselves.
#pragma once

#include <cstdint>

#include "engine/Engine.h"

namespace bh {

class Monster;

class StatusManager : public Behaviour {
public:
    static StatusManager* Instance() { return instance; }

    // The monster the player fights with: the monster manager's, or the saved monster (the one it
    // starts with) while there is none.
    const Monster& CurrentMonster() const;

    int64_t LoadMonsterDMG() const;
    int32_t LoadMonsterCC() const;
    int32_t LoadMonsterCD() const;
    float LoadMonsterBB() const;
    int64_t LoadMonsterGB() const;
    float LoadMonsterIB() const;
    int32_t LoadMonsterBC() const;
    float LoadMonsterBT() const;
    int32_t LoadUpgradeCC() const;
    int32_t LoadUpgradeCD() const;
    float LoadUpgradeBD() const;
    float LoadUpgradeBG() const;
    float LoadUpgradeBS() const;
    int32_t LoadUpgradeBC() const;
    float LoadUpgradeBT() const;

protected:
    void Awake() override { instance = this; }
    void OnDestroy() override {
        if (instance == this) instance = nullptr;
    }

private:
    static int32_t Level(int32_t upgrade);
    static inline StatusManager* instance = nullptr;
};

}  // namespace bh
