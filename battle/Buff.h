// The buff bar under the battle field: holds its three panels in buff-kind order (damage, gold,
// speed), sets them up at start-up, raises a buff's time level when its upgrade is bought (the
// battle manager's onBuffLevelUp), redraws the item counts and plays a panel's purchase animation.
// The panels run the buffs; the battle manager holds the flags; the item shop sells the items.
#pragma once

#include <array>

#include "core/Enums.h"
#include "engine/Engine.h"

namespace bh {

class BuffPanel;

class Buff : public Behaviour {
public:
    static Buff* Instance() { return instance; }

    std::array<BuffPanel*, ToIndex(BuffType::Max)> panels{};

    // Gives each panel its kind and start sound and draws its count and name.
    void Init();
    // One level more for the time of buff `type`; a running buff keeps its length.
    void LevelUp(BuffType type);
    void RefreshItem();
    // The purchase animation of the panel of `type`.
    void BuyItem(BuffType type);

protected:
    void Awake() override;
    void Start() override;
    void OnDestroy() override;

private:
    BuffPanel* PanelOf(BuffType type) const;

    static inline Buff* instance = nullptr;
};

}  // namespace bh
