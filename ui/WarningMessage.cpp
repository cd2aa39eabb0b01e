/*
 * Shows one of two popups, picked by CheckSuccess on behalf of SetMessage, and hides it again from
 * Update once the countdown has run below zero.
 */
#include "ui/WarningMessage.h"

#include "ui/AudioManager.h"

namespace bh {

void WarningMessage::Start() {
    if (yellowPopup) yellowPopup->SetActive(false);
    if (redPopup) redPopup->SetActive(false);
}

void WarningMessage::SetMessage(std::string_view msg, bool success) {
    if (isActive) return;
    isActive = true;
    disappearTimer = 1;
    GetTransform().SetLocalScale({1, 1, 1});
    // Has to run before the two lines below, which use the popup and text it selects.
    CheckSuccess(success);
    if (currentObj) currentObj->SetActive(true);
    if (currentMessage) currentMessage->text.assign(msg);
}

void WarningMessage::CheckSuccess(bool flag) {
    PlayEffect(flag ? EffectSoundType::SuccessUpgrade : EffectSoundType::FailUpgrade);
    currentObj = flag ? yellowPopup : redPopup;
    currentMessage = flag ? messageYellow : messageRed;
}

void WarningMessage::Update() {
    if (!isActive) return;
    if (disappearTimer < 0) {
        isActive = false;
        if (currentObj) currentObj->SetActive(false);
    }
    // Counts at double speed, so the starting 1 lasts about 0.5 time units.
    disappearTimer -= 2 * GetWorld().DeltaTime();
}

}  // namespace bh
