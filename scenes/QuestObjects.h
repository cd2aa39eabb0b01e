// The quest screen's part of the game scene, as a scene file would hold it: the quest panel on the
// main canvas (a closed menu: canvas group alpha 0, letting touches through) with its window, title,
// close button and the ten quest slots in `QuestType` order, and the quest badge ("QuestBadge"),
// hidden until a quest can be claimed. The badge belongs on the menu button that opens the panel;
// that button is built elsewhere, and PlaceQuestBadge moves the badge onto it.
#pragma once

#include "engine/Engine.h"
#include "scenes/GameSceneParts.h"

namespace bh {

class Menu;

// Builds the panel and the badge; returns the quest menu for the UI manager's menuPanels[Quest].
// Without a main canvas the error is logged and the panel is built detached (never shown or touched).
Menu& BuildQuestMenu(World& world, GameSceneRefs& refs);

// Moves the quest badge of `questMenu` onto `menuButton`, at its top-right corner.
void PlaceQuestBadge(Menu& questMenu, GameObject& menuButton);

}  // namespace bh
