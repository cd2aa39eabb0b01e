// The scene builders' lookups of each other's objects: the whole game scene finds everything it asks
// for, and a scene with one object renamed logs an error naming the object and the builder, and
// builds on without it instead of reaching through a null pointer.
#include <gtest/gtest.h>

#include <string>
#include <string_view>

#include "core/GameController.h"
#include "core/GameDataManager.h"
#include "core/GameFixture.h"
#include "core/SpriteManager.h"
#include "core/StatusManager.h"
#include "engine/Log.h"
#include "scenes/AdObjects.h"
#include "scenes/EvolutionObjects.h"
#include "scenes/GameSceneParts.h"
#include "scenes/SceneBuild.h"
#include "scenes/Scenes.h"
#include "ui/AudioManager.h"
#include "ui/UIManager.h"

namespace bh::test {
namespace {

GameObject* AnyObject(World& world, std::string_view name) {
    GameObject* found = nullptr;
    world.ForEachObject([&](GameObject& o) {
        if (!found && o.name == name) found = &o;
    });
    return found;
}

// The game scene as BuildGameScene makes it, with `renamed` given another name once the battle
// objects exist (and, when `impostor`, a bare object taking its name).
void BuildWithRenamed(World& world, Installation& inst, std::string_view renamed, bool impostor) {
    GameSceneRefs refs;
    GameObject& camera = world.CreateObject("Main Camera");
    camera.transform.SetLocalPosition({0, 0, -10});
    refs.camera = &camera.AddComponent<Camera>();
    for (auto [canvas, order] : {std::pair{&refs.mainCanvas, 0}, std::pair{&refs.overlayCanvas, 10}}) {
        *canvas = &world.CreateObject(order == 0 ? "MainCanvas" : "OverlayCanvas");
        (*canvas)->layer = world.NameToLayer("UI");
        (*canvas)->AddComponent<Canvas>().SetSortingOrder(order);
    }
    FillSpriteLists(world, world.CreateObject("SpriteManager").AddComponent<SpriteManager>(), inst.assets);
    world.CreateObject("GameDataManager").AddComponent<GameDataManager>(*inst.save, inst.assets);
    world.CreateObject("StatusManager").AddComponent<StatusManager>();
    world.CreateObject("AudioManager").AddComponent<AudioManager>();
    BuildUiObjects(world, refs);
    BuildBattleObjects(world, refs);
    if (GameObject* target = AnyObject(world, renamed)) target->name = "Renamed";
    else ADD_FAILURE() << "the scene has no " << renamed << " to rename";
    if (impostor) world.CreateObject(std::string(renamed));
    BuildEvolutionObjects(world, refs);
    BuildAdObjects(world, refs);
    BuildGameScreens(world, refs, inst.env);
}

TEST(SceneLookupTest, TheWholeGameSceneFindsEverythingItLooksUp) {
    Installation inst;
    GameRun run(inst);
    Log::SetQuiet(true);
    Log::ClearRecent();
    run.StartGame();
    for (const std::string& line : Log::Recent()) {
        EXPECT_EQ(line.find("\" in the scene"), std::string::npos) << line;
        EXPECT_EQ(line.find("\" has no "), std::string::npos) << line;
    }
}

struct MissingCase {
    const char* renamed;
    bool impostor;        // a bare object takes the name: the component is what is missing
    const char* logged;   // the error, naming the object and the builder
    bool screensBuilt;    // the menus and the controller are built all the same
};

class MissingObjectTest : public ::testing::TestWithParam<MissingCase> {};

TEST_P(MissingObjectTest, NamesTheObjectAndTheBuilderAndBuildsOnWithoutIt) {
    const MissingCase& c = GetParam();
    Installation inst;
    World world(7);
    world.Clock().UseSimulated(FixedStart());
    Log::SetQuiet(true);
    Log::ClearRecent();
    world.RegisterScene(GAME_SCENE_INDEX, "Game",
                        [&](World& w) { BuildWithRenamed(w, inst, c.renamed, c.impostor); });
    world.LoadScene(GAME_SCENE_INDEX);
    EXPECT_TRUE(Log::Contains(c.logged)) << "expected the error: " << c.logged;
    EXPECT_EQ(world.Find("GameController") != nullptr, c.screensBuilt);
    EXPECT_EQ(AnyObject(world, "UpgradeMenu") != nullptr, c.screensBuilt);
    // The scene that was built keeps running.
    for (int i = 0; i < 10; ++i) world.Step(World::FIXED_FRAME_TIME);
}

INSTANTIATE_TEST_SUITE_P(
    Scenes, MissingObjectTest,
    ::testing::Values(
        MissingCase{"UIManager", false,
                    "BuildGameScene: no \"UIManager\" in the scene; the menus and the controller are not built", false},
        MissingCase{"UIManager", true,
                    "BuildGameScene: \"UIManager\" has no UIManager; the menus and the controller are not built", false},
        MissingCase{"BattleManager", false,
                    "BuildGameScene: no \"BattleManager\" in the scene; the menus and the controller are not built",
                    false},
        MissingCase{"BattleManager", false,
                    "BuildEvolutionObjects: no \"BattleManager\" in the scene; the evolution opponent is built but "
                    "never fought",
                    false},
        MissingCase{"EvolutionField", false,
                    "BuildEvolutionObjects: no \"EvolutionField\" in the scene; the evolution battle is not built",
                    true},
        MissingCase{"MenuButtonPanel", false,
                    "BuildGameScene: no \"MenuButtonPanel\" in the scene; the menus have no buttons", true},
        MissingCase{"GoldText", false, "BuildGameScene: no \"GoldText\" in the scene; the menus may cover it", true},
        MissingCase{"AutoAttackButton", false,
                    "BuildTutorial: no \"AutoAttackButton\" in the scene; the guide points at nothing there", true}),
    [](const ::testing::TestParamInfo<MissingCase>& param) {
        return std::string(param.param.renamed) + (param.param.impostor ? "Bare" : "") + std::to_string(param.index);
    });

}  // namespace
}  // namespace bh::test
