// One panel of the buff bar: the item count and name of one buff kind (damage, gold or speed), the
// button that uses an item to start the buff, and the running buff itself: its seconds left, shown
// in the name label and the fill image, counted down only while the battle runs. Starting and ending
// a buff set the battle manager's flag for that kind (the speed flag through its attack-interval
// rule). The item counts live in the player state; the bar calls the set-up and the redraws.
#pragma once

#include <string_view>

#include "core/Enums.h"
#include "engine/Engine.h"

namespace bh {

// The player-state item that feeds a buff of `type`.
constexpr DropItemType BuffItemType(BuffType type) {
    switch (type) {
        case BuffType::DamageBuff: return DropItemType::DamageBuffItem;
        case BuffType::DoubleBuff: return DropItemType::GoldBuffItem;
        case BuffType::SpeedBuff: return DropItemType::SpeedBuffItem;
        case BuffType::Max: break;
    }
    return DropItemType::Gold;  // adds nothing
}

constexpr bool IsBuffKind(BuffType type) { return ToIndex(type) >= 0 && type < BuffType::Max; }

class BuffPanel : public Behaviour {
public:
    static constexpr std::string_view BUY_TRIGGER = "Buy";
    static constexpr std::string_view BUFF_BOOL = "Buff";
    static constexpr float SECONDS_PER_LEVEL = 0.25f;

    Image* fillImage = nullptr;  // share of the buff time left; full when no buff runs
    Text* costText = nullptr;    // items held of this kind
    Text* nameText = nullptr;    // the buff's name, or the seconds left while it runs
    bool isBuff = false;
    BuffType buffType = BuffType::DamageBuff;
    EffectSoundType soundType = EffectSoundType::None;
    float time = 0;     // seconds left
    float maxTime = 0;  // full length of the running buff
    Animator* anim = nullptr;

    void SetBuffData(EffectSoundType sound, BuffType buff);
    void RefreshItemCount();
    // Uses one item and starts the buff; nothing when no item is held or the buff already runs.
    void StartBuff();
    void LevelUpBuff();
    void TriggerItem();
    // One check of the auto skill: starts this buff while any buff item is held, else flips the toggle.
    void OnAutoSkill();

    // The length a buff of this kind started now would have: (base + 0.25 x its upgrade level) x
    // (1 + the monster's buff bonus % x 0.01).
    float BuffLength() const;

protected:
    void Awake() override;
    void Start() override;
    void Update() override;
    void OnDestroy() override;

private:
    void ApplyBuff(bool flag);
    void ShowName();
};

}  // namespace bh
