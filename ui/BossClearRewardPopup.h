// The two-item reward popup shown when a boss falls: two icons with their amounts and one button.
// It opens and closes through the same animator triggers as the one-item popup ("Popup", "Close").
// The reward is paid by the caller's callback, exactly once: by the button, or by the popup itself
// 5 s after it was shown if the player has not pressed it by then. Like the one-item popup, its
// button takes only a touch that begins once the popup has opened and armed.
#pragma once

#include <functional>
#include <string>

#include "engine/Engine.h"
#include "ui/PopupArming.h"

namespace bh {

class BossClearRewardPopup : public Behaviour {
public:
    using Action = std::function<void()>;
    static constexpr float AUTO_CLOSE_SECONDS = 5;

    Text* amountText1 = nullptr;
    Text* amountText2 = nullptr;
    Image* goodsImage_1 = nullptr;
    Image* goodsImage_2 = nullptr;
    Button* button = nullptr;  // found among its children at creation
    Animator* anim = nullptr;  // its own object's animator unless the scene sets another
    Action callback;
    bool isComplete = false;  // the reward has been taken

    void SetPopup(std::string amount1, std::string amount2, const Sprite* sprite1, const Sprite* sprite2,
                  Action back);
    void ClickButton();
    bool TakesPresses() const { return waiting && button && button->interactable; }

protected:
    void Awake() override;
    void Update() override;

private:
    bool waiting = false;  // shown and not yet pressed
    PopupArming arming;
    Routine AutoClose();
    RoutineId autoClose = 0;
};

}  // namespace bh
