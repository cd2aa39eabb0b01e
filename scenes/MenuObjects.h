// The options and shop screens of the game scene, as a scene file would hold them: each a closed
// menu (canvas group alpha 0, letting touches through) on the main canvas with its window, its
// controls wired to the screen's operations and a close button. The caller puts the returned menus
// in the UI manager's menu list (Option and Shop slots); the buttons that open them are not built here.
#pragma once

#include "core/GameSettings.h"
#include "engine/Engine.h"
#include "scenes/GameSceneParts.h"
#include "ui/Menu.h"

namespace bh {

// The effect and music toggles with their labels; the review, share, follow, achievement and
// leaderboard buttons (the store pages they open from the settings).
Menu& BuildOptionMenu(World& world, GameSceneRefs& refs, const GameSettings& settings);
// The product list (one row per shop row number, laid out), each row with its name, description,
// price label, picture and buy button.
Menu& BuildShopMenu(World& world, GameSceneRefs& refs);

}  // namespace bh
