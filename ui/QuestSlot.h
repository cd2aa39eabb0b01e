// One row of the quest screen: the quest of one `QuestType`, its name, its progress against the
// target of its current level, its diamond reward and the claim button. The slot reads the counter
// that other parts of the game advance in the player state; claiming pays the reward and raises the
// quest's level, never lowering the counter. It does not count events, and it does not save: the
// claim is written by the next save of the player state.
#pragma once

#include <cstdint>

#include "engine/Engine.h"

namespace bh {

class QuestSlot : public Behaviour {
public:
    Text* questName = nullptr;
    Text* questInfo = nullptr;      // progress, "{0} / {1}"
    Text* rewardDiamond = nullptr;  // the reward, "{0}"
    Image* fill = nullptr;          // progress bar; its fill amount is the progress
    Button* btn = nullptr;          // the claim button, found among the children at creation
    Color greyColor{0.3f, 0.3f, 0.3f, 1};
    int32_t questIndex = 0;
    int32_t questLevel = 0;  // copy of questLv[questIndex]
    int32_t currentScore = 0;
    int32_t targetScore = 0;
    bool isCanUpgrade = false;  // the last check found the target reached
    float percent = 0;          // currentScore / targetScore, above 1 past the target

    // The target of quest `index` at `level`: its base target × (level + 1), at most INT32_MAX.
    static int32_t TargetScore(int32_t index, int32_t level);

    void SettingQuest(int32_t index);
    void UpdateUI();
    bool CheckCanUpgrade();
    void GetDiamond();

protected:
    void Awake() override;

private:
    void ReadScore();     // targetScore from the level, currentScore from the counter
    void ShowProgress();  // percent, the bar and the progress text
};

}  // namespace bh
