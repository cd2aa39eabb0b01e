/*
 * SetPopup fills the popup and starts the countdown, Update enables the button once opening has
 * finished, and ClickButton closes it, whether pressed or called by AutoClose.
 */
#include "ui/BossClearRewardPopup.h"

#include "ui/RewardPopup.h"

namespace bh {

void BossClearRewardPopup::Awake() {
    if (!anim) anim = Object().GetComponent<Animator>();
    button = Object().GetComponentInChildren<Button>(true);
    if (button) button->onClick.Subscribe(this, [this] { ClickButton(); });
}

void BossClearRewardPopup::SetPopup(std::string amount1, std::string amount2, const Sprite* sprite1,
                                    const Sprite* sprite2, Action back) {
    isComplete = false;
    if (anim) anim->SetTrigger(RewardPopup::POPUP_TRIGGER);
    if (amountText1) amountText1->text = std::move(amount1);
    if (amountText2) amountText2->text = std::move(amount2);
    if (goodsImage_1) goodsImage_1->sprite = sprite1;
    if (goodsImage_2) goodsImage_2->sprite = sprite2;
    if (back) callback = std::move(back);
    waiting = true;
    arming.Shown(GetWorld());
    if (button) button->interactable = false;  // until it has opened
    // One countdown per showing: a popup shown again starts its 5 s over.
    StopCoroutine(autoClose);
    autoClose = StartCoroutine(AutoClose());
}

void BossClearRewardPopup::Update() {
    // Cheap flags come first, so the animator is asked only while a shown popup still has its
    // button locked.
    if (button && waiting && !button->interactable && RewardPopup::FinishedOpening(anim) &&
        arming.Armed(GetWorld()))
        button->interactable = true;
}

void BossClearRewardPopup::ClickButton() {
    if (anim) anim->SetTrigger(RewardPopup::CLOSE_TRIGGER);
    waiting = false;
    if (button) button->interactable = false;
    if (!callback) return;
    isComplete = true;
    // Runs a copy, and after the flags are set, because the callback may call SetPopup again,
    // which replaces the member and resets those flags.
    if (Action action = callback) action();
}

Routine BossClearRewardPopup::AutoClose() {
    co_await WaitForSeconds{AUTO_CLOSE_SECONDS};
    // Cleared before ClickButton, so a callback that reopens the popup does not stop this running
    // routine, and the new countdown's id is not overwritten.
    autoClose = 0;
    if (!isComplete) ClickButton();
}

}  // namespace bh
