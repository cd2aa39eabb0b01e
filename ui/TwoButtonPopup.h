// The yes/no popup: a message, two labelled buttons and a dimming layer behind them. It holds one
// pending pair of callbacks (either may be empty); a new request while it is open replaces the
// texts and the callbacks. Pressing a button hides the popup, then runs that button's callback.
// It knows nothing of what the callbacks do: the quit, review, offline-gold, evolution and ad
// questions are its callers'. It shows at once (no opening animation), but a question that opens
// under a busy finger keeps its buttons deaf for the arming time. A caller may ask for the question
// to show above every other window (the quit question does): the popup then moves under the
// scene's front layer until the next request that does not ask for it.
#pragma once

#include <functional>
#include <string_view>

#include "engine/Engine.h"
#include "ui/PopupArming.h"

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
    // A canvas drawn above every other window; set in the scene, may be absent.
    GameObject* frontLayer = nullptr;

    void SetTwoButtonPopup(std::string_view msg, std::string_view l, std::string_view r, Action yes,
                           Action no);
    // The same, shown above every other window (on `frontLayer`).
    void SetTwoButtonPopupInFront(std::string_view msg, std::string_view l, std::string_view r, Action yes,
                                  Action no);
    void Yes();
    void No();
    bool IsShown() const { return visible && visible->ActiveSelf(); }
    bool InFront() const { return inFront; }
    // Shown and armed: the buttons take the next touch that begins.
    bool TakesPresses() const { return IsShown() && (!yesBtn || yesBtn->interactable); }
    // Counts the requests; a caller can tell whether the question it asked is still the one shown.
    uint64_t Requests() const { return requests; }

protected:
    void Awake() override;
    void Start() override;
    void Update() override;

private:
    void Show(std::string_view msg, std::string_view l, std::string_view r, Action yes, Action no, bool front);
    void Hide();
    void SetButtonsInteractable(bool on);
    void PlaceInFront(bool front);

    PopupArming arming;
    bool inFront = false;
    Transform* homeParent = nullptr;  // where the scene put the popup
    int homeSibling = 0;
    uint64_t requests = 0;
};

}  // namespace bh
