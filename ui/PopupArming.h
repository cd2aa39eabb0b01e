// When a popup's buttons begin to take touches. A popup that opens while a finger is busy on the
// screen (tapping the field, pressing the button that led to it) stays deaf for a short arming
// time, so the next tap of that finger does not answer a question the player has not seen; one
// that opens on a quiet screen takes a touch at once. Whether the popup has finished opening is
// its own business; this only keeps the time. The popup disarms its buttons (not interactable)
// until both hold, and a touch that begins on a button that cannot be pressed never clicks it.
#pragma once

#include "engine/Engine.h"

namespace bh {

struct PopupArming {
    static constexpr double ARMING_SECONDS = 0.3;
    // A finger on the screen within this long before the popup opened counts as busy.
    static constexpr double BUSY_FINGER_SECONDS = 0.5;

    double armedAt = 0;

    void Shown(const World& world) {
        const double now = world.Time();
        armedAt = now - world.LastTouchTime() <= BUSY_FINGER_SECONDS ? now + ARMING_SECONDS : now;
    }
    bool Armed(const World& world) const { return world.Time() + 1e-9 >= armedAt; }
};

}  // namespace bh
