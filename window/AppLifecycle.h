// The window's side of the application going to the background and coming back: which SDL events
// mean that (a window minimised or hidden, an app sent to the background, and back: restored,
// shown, focused, brought to the foreground), and a watch that notices the machine slept between
// two frames, which no event reports. Both end in the world's pause state; what the game does about
// it is the game's. Losing focus alone is no pause: the window still shows the battle.
#pragma once

#include <SDL.h>

#include <cstdint>

#include "engine/Engine.h"

namespace bh::window {

// Feeds one event into the world's pause state; true when it was a lifecycle event.
bool HandleAppEvent(World& world, const SDL_Event& event);

// Time the process did not run although the machine's clock went on (a suspend): the boot clock,
// which counts a suspend, against the monotonic clock, which does not.
class SleepWatch {
public:
    static constexpr double SLEEP_SECONDS = 2;  // shorter gaps are the scheduler's, not a sleep
    // Seconds slept since the last call (0 when under SLEEP_SECONDS or not measurable here).
    double SleptSinceLastCall();

private:
    double lastGap = -1;  // boot minus monotonic at the last call; -1 before the first
};

}  // namespace bh::window
