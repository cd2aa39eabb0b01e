#include "ui/RewardPopup.h"

namespace bh {

void RewardPopup::Awake() {
    if (!anim) anim = Object().GetComponent<Animator>();
    button = Object().GetComponentInChildren<Button>(true);
    if (button) button->onClick.Subscribe(this, [this] { ClickButton(); });
}

void RewardPopup::SetPopup(std::string amount, const Sprite* sprite, Action back) {
    if (anim) anim->SetTrigger(POPUP_TRIGGER);
    if (amountText) amountText->text = std::move(amount);
    if (goodsImage) goodsImage->sprite = sprite;
    if (back) callback = std::move(back);
    waiting = true;
    arming.Shown(GetWorld());
    if (button) button->interactable = false;  // until it has opened
}

bool RewardPopup::FinishedOpening(const Animator* animator) {
    if (!animator || !animator->controller) return true;
    return !animator->IsTriggerSet(POPUP_TRIGGER) && animator->IsInState(OPENED_STATE);
}

// After the touches of this frame were read: a button armed here takes touches from the next frame on.
void RewardPopup::Update() {
    if (button && waiting && !button->interactable && FinishedOpening(anim) && arming.Armed(GetWorld()))
        button->interactable = true;
}

void RewardPopup::ClickButton() {
    if (anim) anim->SetTrigger(CLOSE_TRIGGER);
    waiting = false;
    if (button) button->interactable = false;
    // From a copy: the callback may show this popup again with a new callback.
    if (Action action = callback) action();
}

}  // namespace bh
