// The one-item reward popup: an icon, a ready-made amount text and one button. Showing it fires the
// animator trigger "Popup"; its button fires "Close" and then runs the caller's callback, which is
// where the reward is paid. How the popup looks while it opens and closes is its animator's (a
// scene asset); the popup only names the triggers and the state its opening ends in. The button
// takes only a touch that begins once the popup has opened (and armed, when it opened under a busy
// finger), so a tap meant for the field never takes a reward the player did not see.
#pragma once

#include <functional>
#include <string>
#include <string_view>

#include "engine/Engine.h"
#include "ui/PopupArming.h"

namespace bh {

class RewardPopup : public Behaviour {
public:
    using Action = std::function<void()>;
    static constexpr std::string_view POPUP_TRIGGER = "Popup";
    static constexpr std::string_view CLOSE_TRIGGER = "Close";
    static constexpr std::string_view OPENED_STATE = "Opened";  // where the opening animation ends

    Text* amountText = nullptr;
    Image* goodsImage = nullptr;
    Button* button = nullptr;  // its only button, found among its children at creation
    Animator* anim = nullptr;  // its own object's animator unless the scene sets another
    Action callback;

    // `amount` is shown as given (callers format numbers); a call without `back` keeps the callback.
    void SetPopup(std::string amount, const Sprite* sprite, Action back);
    // Closes and pays. The button takes no further presses until the popup is shown again, so a
    // double tap during the closing animation cannot pay twice.
    void ClickButton();
    // Shown, opened and armed: the button takes the next touch that begins.
    bool TakesPresses() const { return waiting && button && button->interactable; }

    // Whether an animator has finished the opening that SetPopup started (no animator: at once).
    static bool FinishedOpening(const Animator* animator);

protected:
    void Awake() override;
    void Update() override;

private:
    bool waiting = false;  // shown and not yet pressed
    PopupArming arming;
};

}  // namespace bh
