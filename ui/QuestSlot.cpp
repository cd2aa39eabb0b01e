/*
 * Measures a running counter against a target that rises with each claim. SettingQuest binds the
 * slot to its quest, CheckCanUpgrade compares counter and target and stores the verdict, and
 * GetDiamond acts on that stored verdict. A claim raises the level in both the player state and
 * the slot's copy, then has the slots tested again, so the next press meets the new target.
 */
#include "ui/QuestSlot.h"

#include <algorithm>
#include <limits>
#include <string>

#include "core/DefineConst.h"
#include "core/DefineText.h"
#include "core/Enums.h"
#include "core/GameDataManager.h"
#include "ui/AudioManager.h"
#include "ui/Menu.h"
#include "ui/UIManager.h"

namespace bh {
namespace {

constexpr int32_t INT32_TOP = std::numeric_limits<int32_t>::max();

bool IsQuestIndex(int32_t index) { return index >= 0 && index < QUEST_TYPE_COUNT; }

std::size_t At(int32_t index) { return static_cast<std::size_t>(index); }

DataInfo* PlayerState() {
    GameDataManager* data = GameDataManager::Instance();
    return data ? &data->dataInfo : nullptr;
}

// Stops at the maximum instead of overflowing.
int32_t AddOne(int32_t value) { return value < INT32_TOP ? value + 1 : value; }

}  // namespace

int32_t QuestSlot::TargetScore(int32_t index, int32_t level) {
    // An unknown quest gets the highest possible target.
    if (!IsQuestIndex(index)) return INT32_TOP;
    const int64_t base = DefineConst::QUEST_TARGET_SCORE[At(index)];
    // A base of 100 at level 2 gives 100 * 3 = 300. The product is formed in 64 bits so it cannot
    // overflow before the cap, and a negative level counts as 0.
    const int64_t target = base * (static_cast<int64_t>(std::max(level, 0)) + 1);
    return static_cast<int32_t>(std::min<int64_t>(target, INT32_TOP));
}

void QuestSlot::Awake() {
    btn = Object().GetComponentInChildren<Button>(true);
    if (btn) btn->onClick.Subscribe(this, [this] { GetDiamond(); });
}

void QuestSlot::SettingQuest(int32_t index) {
    if (!IsQuestIndex(index)) {
        Log::Error("QuestSlot '" + Object().name + "': quest index " + std::to_string(index) +
                   " is not a quest type (0 to " + std::to_string(QUEST_TYPE_COUNT - 1) + ")");
        // A bad index leaves the slot bound as before.
        return;
    }
    questIndex = index;
    if (const DataInfo* info = PlayerState()) questLevel = info->questLv[At(index)];
    if (questName) questName->text = DefineText::QUEST_NAME[At(index)];
    ReadScore();
    ShowProgress();
    if (rewardDiamond) rewardDiamond->text = std::to_string(DefineConst::QUEST_REWARD_DIAMOND[At(index)]);
}

void QuestSlot::UpdateUI() {
    ReadScore();
    ShowProgress();
}

bool QuestSlot::CheckCanUpgrade() {
    ReadScore();
    // Since claims leave the counter alone, several levels can be due at once: with a base of 100,
    // a counter of 350 allows claims at 100, 200 and 300, then waits for 400.
    isCanUpgrade = currentScore >= targetScore;
    if (btn)
        if (Image* graphic = btn->Object().GetComponent<Image>())
            graphic->color = isCanUpgrade ? Color::White() : greyColor;
    return isCanUpgrade;
}

void QuestSlot::GetDiamond() {
    if (!isCanUpgrade) {
        PlayEffect(EffectSoundType::CanNot);
        return;
    }
    PlayEffect(EffectSoundType::QuestComplete);
    if (GameDataManager* data = GameDataManager::Instance()) {
        data->SetDiamond(DefineConst::QUEST_REWARD_DIAMOND[At(questIndex)]);
        int32_t& level = data->dataInfo.questLv[At(questIndex)];
        level = AddOne(level);
    }
    // Must precede the refresh below, because the new target is computed from this copy.
    questLevel = AddOne(questLevel);

    UIManager* ui = UIManager::Instance();
    Menu* menu = ui ? ui->menuPanels[At(ToIndex(UIMenuType::Quest))] : nullptr;
    if (menu) {
        menu->RefreshUI();  // re-tests every slot, this one at its new level
    } else {
        // Without the menu this slot must still re-test itself, or one finished quest would pay forever.
        Log::Warning("QuestSlot '" + Object().name + "': the UI manager has no quest menu to refresh");
        CheckCanUpgrade();
    }
    // The re-test updates only the verdict and the tint, so the text and bar are redrawn here.
    UpdateUI();
}

void QuestSlot::ReadScore() {
    targetScore = TargetScore(questIndex, questLevel);
    // Without player state the last score read stays in place.
    if (const DataInfo* info = PlayerState(); info && IsQuestIndex(questIndex))
        currentScore = info->questCount[At(questIndex)];
}

void QuestSlot::ShowProgress() {
    // ReadScore has to run first to set a non-zero divisor. Only the bar is clamped: 150 of 100
    // gives 1.5 here and a full bar.
    percent = static_cast<float>(currentScore) / static_cast<float>(targetScore);
    if (fill) fill->fillAmount = Clamp01(percent);
    if (questInfo) questInfo->text = std::to_string(currentScore) + " / " + std::to_string(targetScore);
}

}  // namespace bh
