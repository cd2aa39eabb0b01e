// When a popup's buttons begin to take touches. A popup that opens while a finger is busy on the
// screen (tapping the field, pressing the button that led to it) stays deaf until that finger has
// rested for the arming time, so taps that keep coming (a player tapping fast at the sea while a
// reward, an evolve offer and a result screen come up one after another) never answer a question
// the player has not seen; one that opens on a quiet screen takes a touch at once. Once armed it
// stays armed: the deliberate press that follows is itself a touch. Whether the popup has finished
// opening is its own business; this only keeps the time. The popup disarms its buttons (not
// interactable) until both hold, and a touch that begins on a button that cannot be pressed never
// clicks it.
#pragma once

#include "engine/Engine.h"

namespace bh {

struct PopupArming {
    static constexpr double ARMING_SECONDS = 0.3;
    // A finger on the screen within this long before the popup opened counts as busy.
    static constexpr double BUSY_FINGER_SECONDS = 0.5;

    double shownAt = 0;
    bool busy = false;
    bool armed = true;

    void Shown(const World& world) {
        shownAt = world.Time();
        busy = shownAt - world.LastTouchTime() <= BUSY_FINGER_SECONDS;
        armed = !busy;
    }
    // At least the arming time since it opened, and no touch on the screen for as long.
    bool Armed(const World& world) {
        const double now = world.Time() + 1e-9;
        if (!armed && now >= shownAt + ARMING_SECONDS && now - world.LastTouchTime() >= ARMING_SECONDS) armed = true;
        return armed;
    }
};

}  // namespace bh
