// The evolution battle's part of the game scene, as a scene file would hold it. The battle objects
// leave two empty places for it: the "EvolutionField" (hidden until an evolution battle) and the
// "EvolutionPanel" of the main canvas. Here they get the evolution opponent (its sprite, its
// collider tagged "Army", its hit animation), the health bar and label, the timer and the give-up
// button; the overlay gets the evolution result screen; the main canvas gets the monster status
// panel (hidden: the upgrade screen adopts it) and the evolution menu with its twelve rows.
#pragma once

#include "engine/Engine.h"
#include "scenes/GameSceneParts.h"

namespace bh {

class Menu;

// Fills the evolution field and panel built by BuildBattleObjects (which must have run) and hands
// the opponent to the battle manager; builds the result screen on the overlay canvas and the status
// panel ("MonsterStatusPanel", inactive) on the main canvas. A missing place is logged and skipped.
void BuildEvolutionObjects(World& world, GameSceneRefs& refs);

// The evolution menu, closed, on the main canvas: a horizontally scrolling list of twelve rows
// (recommended level, the row's three monsters, the go button with the price). Returns the menu for
// the UI manager's menuPanels[Eveolution].
Menu& BuildEvolutionMenu(World& world, GameSceneRefs& refs);

}  // namespace bh
