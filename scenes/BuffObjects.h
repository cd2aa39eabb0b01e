// The buffs' part of the game scene, as a scene file would hold it: the buff bar ("BuffBar") under
// the battle field with its three panels and the button that opens the item shop, the auto-skill
// toggle ("AutoSkillButton", hidden until the shop menu shows it at start-up) and the item shop
// ("ItemShopMenu", a closed menu) with one purchase row per buff kind. Build it after the shop menu
// is listed in the UI manager's menuPanels: the shop is handed the toggle's canvas group here.
#pragma once

#include "engine/Engine.h"
#include "scenes/GameSceneParts.h"

namespace bh {

void BuildBuffObjects(World& world, GameSceneRefs& refs);

}  // namespace bh
