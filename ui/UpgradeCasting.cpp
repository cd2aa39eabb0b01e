/*
 * Shows the banner when Casting is called and hides it from Update once the frame times have used
 * up SHOW_TIME.
 */
#include "ui/UpgradeCasting.h"

namespace bh {

void UpgradeCasting::Awake() {
    if (!canvasGroup) canvasGroup = Object().GetComponent<CanvasGroup>();
}

void UpgradeCasting::Casting() {
    if (message) {
        message->color = Color::Yellow();
        message->text = MESSAGE;
    }
    isCasting = true;
    if (canvasGroup) {
        canvasGroup->alpha = 1;
        canvasGroup->SetBlocksRaycasts(true);
    }
    // Calling again while the banner shows restarts the full time.
    endTime = SHOW_TIME;
}

void UpgradeCasting::Update() {
    if (!isCasting) return;
    endTime -= GetWorld().DeltaTime();
    if (endTime > 0) return;
    if (canvasGroup) {
        canvasGroup->alpha = 0;
        canvasGroup->SetBlocksRaycasts(false);
    }
    isCasting = false;
}

}  // namespace bh
