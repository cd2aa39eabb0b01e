/*
 * Turns SDL's background, foreground and window events into the world's pause flag, and separately
 * works out suspended time from how far two system clocks have drifted apart.
 */
#include "window/AppLifecycle.h"

#include <ctime>

namespace bh::window {

bool HandleAppEvent(World& world, const SDL_Event& e) {
    switch (e.type) {
        case SDL_APP_WILLENTERBACKGROUND:
        case SDL_APP_DIDENTERBACKGROUND:
            world.SetApplicationPaused(true);
            return true;
        case SDL_APP_DIDENTERFOREGROUND:
            world.SetApplicationPaused(false);
            return true;
        case SDL_WINDOWEVENT:
            switch (e.window.event) {
                case SDL_WINDOWEVENT_MINIMIZED:
                case SDL_WINDOWEVENT_HIDDEN:
                    world.SetApplicationPaused(true);
                    return true;
                case SDL_WINDOWEVENT_RESTORED:
                case SDL_WINDOWEVENT_SHOWN:
                case SDL_WINDOWEVENT_MAXIMIZED:
                case SDL_WINDOWEVENT_FOCUS_GAINED:
                    world.SetApplicationPaused(false);
                    return true;
                default:
                    return false;
            }
        default:
            return false;
    }
}

double SleepWatch::SleptSinceLastCall() {
#if defined(CLOCK_BOOTTIME) && defined(CLOCK_MONOTONIC)
    timespec boot{}, mono{};
    if (clock_gettime(CLOCK_BOOTTIME, &boot) != 0 || clock_gettime(CLOCK_MONOTONIC, &mono) != 0) return 0;
    const double gap = static_cast<double>(boot.tv_sec - mono.tv_sec) + static_cast<double>(boot.tv_nsec - mono.tv_nsec) * 1e-9;
    // The first call has no earlier gap and gives 0. Later, a gap that grew from 100.0 to 130.5
    // means 30.5 seconds slept.
    const double slept = lastGap < 0 ? 0 : gap - lastGap;
    // Stored even when the growth is under the threshold, so short gaps are not added up: two of
    // 1.2 seconds report 0 twice, not 2.4.
    lastGap = gap;
    return slept >= SLEEP_SECONDS ? slept : 0;
#else
    return 0;
#endif
}

}  // namespace bh::window
