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
    if (button) button->interactable = true;
}

void RewardPopup::ClickButton() {
    if (anim) anim->SetTrigger(CLOSE_TRIGGER);
    if (button) button->interactable = false;
    // From a copy: the callback may show this popup again with a new callback.
    if (Action action = callback) action();
}

}  // namespace bh
