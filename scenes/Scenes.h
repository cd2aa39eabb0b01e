// The two scenes of the game, by build index: 0 the title, 1 the game. A builder creates the scene's
// objects, wires their references and sets their assets, as a scene file would; the managers
// themselves live in core/, battle/, ui/, online/ and ads/. What the builders need from outside the
// world (the save store, the balance data, the games service) comes in a GameEnvironment that
// outlives the world.
#pragma once

#include "core/GameAssets.h"
#include "platform/Engine.h"

namespace bh {

class SaveStore;
class GamesService;

struct GameEnvironment {
    SaveStore* save = nullptr;
    const GameAssets* assets = nullptr;
    GamesService* games = nullptr;
};

void RegisterScenes(World& world, GameEnvironment& env);
void BuildTitleScene(World& world, GameEnvironment& env);
void BuildGameScene(World& world, GameEnvironment& env);

}  // namespace bh
