// Scene objects of the online services: the backend managers, the column of online buttons on the
// main canvas (login, ranking, chat, coupon), and on the overlay canvas the login panel, the
// ranking popup, the nickname popup, the chat panel, the coupon panel and the games service's
// leaderboard and achievement overlays. Without a backend client only the overlays are built.
#pragma once

#include "scenes/GameSceneParts.h"
#include "scenes/Scenes.h"

namespace bh {

void BuildOnlineObjects(World& world, GameSceneRefs& refs, GameEnvironment& env);

}  // namespace bh
