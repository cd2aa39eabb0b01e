// The monster status panel of the upgrade screen: one row per stat of the current monster, the
// value the upgrades give followed by the monster's own share in red, and the number of monsters
// owned. It reads the upgrade levels and the monster and keeps nothing; the upgrade screen redraws
// it whenever it refreshes (at least once a second).
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "engine/Engine.h"

namespace bh {

class BattleManager;
class Monster;

class MonsterStatus : public Behaviour {
public:
    static constexpr int32_t VALUE_ROWS = 9;
    // Base durations of the damage, gold and speed buffs, seconds, and their growth per level.
    static constexpr float DAMAGE_BUFF_BASE = 10, GOLD_BUFF_BASE = 20, SPEED_BUFF_BASE = 15, BUFF_PER_LEVEL = 0.25f;

    std::vector<Text*> statusName;  // the stat names, in row order
    std::vector<Text*> status;      // the values, in row order
    BattleManager* battleManager = nullptr;

    void UpdateMonsterStatus();

    // The text of value row `row` (0 to 8).
    std::string ValueText(int32_t row) const;

private:
    const Monster& CurrentMonster() const;
};

}  // namespace bh
