// The upgrade screen's part of the game scene, as a scene file would hold it: the upgrade menu on
// the main canvas (a closed menu: canvas group alpha 0, letting touches through) with its window,
// close button and the eight upgrade rows in `UpgradeType` order on a scrolling content; the
// upgrade badge ("UpgradeBadge"), hidden until an upgrade is affordable; and the purchase banner on
// the overlay canvas. The menu button that opens the screen is built elsewhere: PlaceUpgradeBadge
// moves the badge onto it. The caller hands the menu to the UI manager and the banner to the battle.
#pragma once

#include "engine/Engine.h"
#include "scenes/GameSceneParts.h"

namespace bh {

class Menu;
class UpgradeCasting;

// Builds the screen and the badge; returns the upgrade menu for the UI manager's menuPanels[Upgrade].
// Without a main canvas the error is logged and the screen is built detached (never shown or touched).
Menu& BuildUpgradeMenu(World& world, GameSceneRefs& refs);

// Builds the hidden purchase banner over the whole screen; returns it for the battle manager's
// upgradeCasting. Without an overlay canvas the error is logged and it is built detached.
UpgradeCasting& BuildUpgradeCasting(World& world, GameSceneRefs& refs);

// Moves the upgrade badge of `upgradeMenu` onto `menuButton`, at its top-right corner.
void PlaceUpgradeBadge(Menu& upgradeMenu, GameObject& menuButton);

}  // namespace bh
