// The short warning toast: a yellow one for good news and a red one for refusals, each with its
// text. A toast stays about half a second; a message that arrives while one is showing is dropped
// (it neither replaces the toast on screen nor waits). Choosing the colour plays the matching
// effect sound. Which message to show is the caller's.
#pragma once

#include <string_view>

#include "engine/Engine.h"

namespace bh {

class WarningMessage : public Behaviour {
public:
    GameObject* yellowPopup = nullptr;
    GameObject* redPopup = nullptr;
    Text* messageYellow = nullptr;
    Text* messageRed = nullptr;
    GameObject* currentObj = nullptr;  // the toast on screen
    Text* currentMessage = nullptr;
    bool isActive = false;
    float disappearTimer = 1;

    void SetMessage(std::string_view msg, bool success);
    // true: success sound and the yellow toast; false: failure sound and the red one.
    void CheckSuccess(bool flag);

protected:
    void Start() override;
    void Update() override;
};

}  // namespace bh
