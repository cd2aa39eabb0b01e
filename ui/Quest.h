// The quest screen: ten endless, repeatable goals, one `QuestSlot` per `QuestType` in hierarchy
// order, and the badge (`mark`) on the quest menu button that shows while any quest can be claimed.
// The game controller's one-second refresh calls RefreshUI, so the badge and the claim buttons
// follow the counters even while the screen is closed; the progress texts and bars are redrawn when
// the screen opens and after a claim. It reads the counters, never advances them.
#pragma once

#include <vector>

#include "ui/Menu.h"

namespace bh {

class QuestSlot;

class Quest : public Menu {
public:
    std::vector<QuestSlot*> questSlots;  // slot i is quest type i; taken at Init
    Image* mark = nullptr;

    void Init() override;
    void RefreshUI() override;
    void OpenUI() override;
    void CloseUI() override;
    void ReadyReward(bool active);
    void ClickQuest();
};

}  // namespace bh
