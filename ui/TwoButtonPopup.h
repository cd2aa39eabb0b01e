// The yes/no popup: a message, two labelled buttons and a dimming layer behind them. It holds one
// pending pair of callbacks (either may be empty); a new request while it is open replaces the
// texts and the callbacks. Pressing a button hides the popup, then runs that button's callback.
// It knows nothing of what the callbacks do: the quit, review, offline-gold, evolution and ad
// questions are its callers'.
#pragma once

#include <functional>
#include <string_view>

#include "platform/Engine.h"

namespace bh {

class TwoButtonPopup : public Behaviour {
public:
    using Action = std::function<void()>;

    GameObject* visible = nullptr;       // the popup window
    GameObject* visibleBlack = nullptr;  // the dimming layer behind it
    Text* messageText = nullptr;
    Text* lText = nullptr;  // yes-button label
    Text* rText = nullptr;  // no-button label
    Button* yesBtn = nullptr;
    Button* noBtn = nullptr;
    Action yesAction;
    Action noAction;

    void SetTwoButtonPopup(std::string_view msg, std::string_view l, std::string_view r, Action yes,
                           Action no);
    void Yes();
    void No();
    bool IsShown() const { return visible && visible->ActiveSelf(); }

protected:
    void Awake() override;
    void Start() override;

private:
    void Hide();
};

}  // namespace bh
