#include "app/ScenarioInput.h"

#include <SDL.h>

namespace bh {

void FingerHand::Back(bool down) { finger.Key(SDLK_ESCAPE, down); }

void ScenarioInput::Act(World& world, window::Finger& finger) {
    FingerHand hand(finger);
    scenario->Act(world, hand);
}

}  // namespace bh
