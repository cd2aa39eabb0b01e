// The one-item reward popup: an icon, a ready-made amount text and one button. Showing it fires the
// animator trigger "Popup"; its button fires "Close" and then runs the caller's callback, which is
// where the reward is paid. How the popup looks while it opens and closes is its animator's (a
// scene asset); the popup only names the triggers.
#pragma once

#include <functional>
#include <string>
#include <string_view>

#include "platform/Engine.h"

namespace bh {

class RewardPopup : public Behaviour {
public:
    using Action = std::function<void()>;
    static constexpr std::string_view POPUP_TRIGGER = "Popup";
    static constexpr std::string_view CLOSE_TRIGGER = "Close";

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

protected:
    void Awake() override;
};

}  // namespace bh
