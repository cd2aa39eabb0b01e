/*
 * Draws the phase once in Start; without an animator it warns and takes no random number.
 */
#include "battle/Robot.h"

namespace bh {

void Robot::Start() {
    auto* animator = Object().GetComponent<Animator>();
    if (!animator) {
        Log::Warning("Robot on '" + Object().name + "' has no animator to offset");
        return;
    }
    animator->SetFloat(OFFSET_PARAMETER, GetWorld().RandomSource().Range(0.0f, 1.0f));
}

}  // namespace bh
