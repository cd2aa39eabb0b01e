// The collection screen's and the lotto's part of the game scene, as a scene file would hold them:
// the collection menu on the main canvas (closed: canvas group alpha 0, touches passing through)
// with its four grade tabs and pages of portraits (ten, ten, ten and six), the selected monster's
// portrait and texts, the action, lotto and shop buttons; and the lotto panel on the main canvas
// (hidden until opened, above the menus and below the overlay's popups) with its odds, the draw
// button, the result view with its confirm button, and a close button. The caller hands the menu
// to the UI manager's menu list and the panel to its lottoPanel.
#pragma once

#include "engine/Engine.h"
#include "scenes/GameSceneParts.h"

namespace bh {

class Menu;

// Builds the closed collection menu; returns it for the UI manager's menuPanels[Document].
// Without a main canvas the error is logged and the screen is built detached (never shown or touched).
Menu& BuildDocumentMenu(World& world, GameSceneRefs& refs);

// Builds the hidden lotto panel ("LottoPanel"); returns it for the UI manager's lottoPanel.
// Without a main canvas the error is logged and it is built detached.
GameObject& BuildLottoPanel(World& world, GameSceneRefs& refs);

}  // namespace bh
