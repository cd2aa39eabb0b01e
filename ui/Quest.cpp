/*
 * Binds each slot to a quest type by its position and sums up their claim tests in one badge. Init
 * must run first, since the other methods work on the list it fills.
 */
#include "ui/Quest.h"

#include <string>

#include "core/Enums.h"
#include "ui/QuestSlot.h"

namespace bh {

void Quest::Init() {
    questSlots.clear();
    Object().GetComponentsInChildren(questSlots, true);
    const auto expected = static_cast<std::size_t>(QUEST_TYPE_COUNT);
    if (questSlots.size() != expected) {
        Log::Error("Quest '" + Object().name + "': holds " + std::to_string(questSlots.size()) +
                   " quest slots, one per quest type (" + std::to_string(expected) + ") expected");
        // Surplus slots are dropped so that each index stays a valid quest type; a short list is
        // used as it is.
        if (questSlots.size() > expected) questSlots.resize(expected);
    }
    for (std::size_t i = 0; i < questSlots.size(); ++i) questSlots[i]->SettingQuest(static_cast<int32_t>(i));
    RefreshUI();
}

void Quest::RefreshUI() {
    ReadyReward(false);
    bool anyClaimable = false;
    for (QuestSlot* slot : questSlots)
        if (slot->CheckCanUpgrade()) anyClaimable = true;  // every slot is re-tested: each sets its tint
    if (anyClaimable) ReadyReward(true);
}

void Quest::OpenUI() {
    Menu::OpenUI();
    // Redraws texts and bars, which RefreshUI leaves alone.
    for (QuestSlot* slot : questSlots) slot->UpdateUI();
    RefreshUI();
}

void Quest::CloseUI() { Menu::CloseUI(); }

void Quest::ReadyReward(bool active) {
    if (mark) mark->SetEnabled(active);
}

void Quest::ClickQuest() {}

}  // namespace bh
