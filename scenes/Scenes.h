// The two scenes of the game, by build index: 0 the title, 1 the game. A builder creates the scene's
// objects, wires their references and sets their assets, as a scene file would; the managers
// themselves live in core/, battle/, ui/, online/ and ads/. What the builders need from outside the
// world (the save store, the balance data, the games service, the backend client, the program's
// settings) comes in a GameEnvironment that outlives the world.
#pragma once

#include "core/GameAssets.h"
#include "core/GameSettings.h"
#include "engine/Engine.h"

namespace bh {

class SaveStore;
class GamesService;
class Backend;

struct GameEnvironment {
    SaveStore* save = nullptr;
    const GameAssets* assets = nullptr;
    GamesService* games = nullptr;
    Backend* backend = nullptr;  // the backend client; none: the game runs offline
    GameSettings settings{};     // the store pages and the sound clips' folder
};

class SpriteManager;
struct GameSceneRefs;

void RegisterScenes(World& world, GameEnvironment& env);
// The sprite lists the game scene sets on its sprite manager: the monsters' sprites by the names the
// monster table gives, then the army looks, icons, backgrounds and menu frames by their asset names.
void FillSpriteLists(World& world, SpriteManager& sprites, const GameAssets& assets);
void BuildTitleScene(World& world, GameEnvironment& env);
void BuildGameScene(World& world, GameEnvironment& env);
// The part of the game scene built on the managers, the UI objects and the battle: the menus, the
// buff bar, the lotto, the online objects, the controller and the tutorial, wired to the UI and
// battle managers. Without either manager (or the main canvas) it logs what is missing and builds
// none of them.
void BuildGameScreens(World& world, GameSceneRefs& refs, GameEnvironment& env);

}  // namespace bh
