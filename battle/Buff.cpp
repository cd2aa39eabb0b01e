/*
 * Links the buff bar's panels to the rest of the battle. Init hands each panel its kind and sound
 * by array position, and every later call finds its panel through that same position. Level-ups
 * arrive as battle manager events between Start and OnDestroy, and reach the player data either
 * through the panel or directly.
 */
#include "battle/Buff.h"

#include <string>

#include "battle/BattleManager.h"
#include "battle/BuffPanel.h"
#include "core/GameDataManager.h"

namespace bh {
namespace {
// Entry i belongs to panel i and to the buff kind with value i, so a reordering must change all
// three together.
constexpr EffectSoundType START_SOUNDS[] = {EffectSoundType::DamageBuff, EffectSoundType::DoubleBuff,
                                            EffectSoundType::SpeedBuff};
}

void Buff::Awake() { instance = this; }

void Buff::Start() {
    if (BattleManager* battle = BattleManager::Instance())
        battle->onBuffLevelUp.Subscribe(this, [this](BuffType type) { LevelUp(type); });
    else
        Log::Warning("Buff: no battle manager; bought buff-time upgrades will not reach the buff bar");
}

void Buff::OnDestroy() {
    if (BattleManager* battle = BattleManager::Instance()) battle->onBuffLevelUp.Unsubscribe(this);
    // A newer bar may already have taken over the instance; only its current holder clears it.
    if (instance == this) instance = nullptr;
}

// The kind check keeps Max and negative values from indexing the array; callers must expect null.
BuffPanel* Buff::PanelOf(BuffType type) const {
    return IsBuffKind(type) ? panels[static_cast<std::size_t>(ToIndex(type))] : nullptr;
}

void Buff::Init() {
    for (std::size_t i = 0; i < panels.size(); ++i) {
        if (panels[i])
            panels[i]->SetBuffData(START_SOUNDS[i], static_cast<BuffType>(i));
        else
            Log::Error("Buff '" + Object().name + "': panel " + std::to_string(i) + " is not set; that buff cannot be used");
    }
}

void Buff::LevelUp(BuffType type) {
    GameDataManager* data = GameDataManager::Instance();
    if (!data) return;
    if (!IsBuffKind(type)) {
        Log::Error("Buff: level-up of unknown buff kind " + std::to_string(ToIndex(type)) + " ignored");
        return;
    }
    DataInfo& info = data->dataInfo;
    ++info.questCount[ToIndex(QuestType::UpgradeBuffCount)];
    // LevelUpBuff raises the level of the panel's own kind, so a panel that holds another kind
    // must not be used for this upgrade.
    if (BuffPanel* panel = PanelOf(type); panel && panel->buffType == type) {
        panel->LevelUpBuff();
    } else {
        // The upgrade is paid for: its level counts even without the panel that shows it.
        ++info.upgradeLevel[static_cast<std::size_t>(ToIndex(UpgradeType::DamageBuffTime) + ToIndex(type))];
    }
}

void Buff::RefreshItem() {
    for (BuffPanel* panel : panels)
        if (panel) panel->RefreshItemCount();
}

void Buff::BuyItem(BuffType type) {
    if (BuffPanel* panel = PanelOf(type)) panel->TriggerItem();
}

}  // namespace bh
