// The tutorial's part of the game scene, as a scene file would hold it: its own canvas under the
// overlay canvas with the story dialogue (a dim panel, the typed text and the continue button, wired
// to NextSentence) and the instruction box at the top of the screen; the Tutorial component on its
// own object with the typing sound. The instruction box takes no touches, so the battle and the
// menus below it stay reachable. The step logic is the Tutorial's.
#pragma once

#include "engine/Engine.h"
#include "scenes/GameSceneParts.h"

namespace bh {

class Tutorial;

// Builds the tutorial (dialogue and instruction box hidden) on refs.overlayCanvas. When the scene's
// "GameController" already exists its Tutorial reference is set to the one built here.
Tutorial& BuildTutorial(World& world, GameSceneRefs& refs);

}  // namespace bh
