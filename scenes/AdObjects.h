// The ad layer's scene objects. CreateAdmob makes the object that survives scene changes: the
// house-ad network client with its overlay and banner canvases as children, and the Admob on top
// of it (the title scene creates it once). BuildAdObjects makes the game scene's part: the
// AdvertiseManager on the main canvas with its "Group" holding the diamond-ad button.
#pragma once

#include "platform/AdNetwork.h"
#include "engine/Engine.h"
#include "scenes/GameSceneParts.h"

namespace bh {

// Returns the Admob's object; when one exists already, that one (a second title scene makes none).
GameObject& CreateAdmob(World& world, const AdSettings& settings = AdSettings::FromEnvironment());
void BuildAdObjects(World& world, GameSceneRefs& refs);

}  // namespace bh
