// The scenarios played on the engine's touches (the driver of headless runs): every named
// scenario can be made, and a first start played by `first-play` goes through the whole tutorial,
// its evolution fight won, to its reward, and plays the battle on.
#include <gtest/gtest.h>

#include <string>

#include "battle/BattleManager.h"
#include "core/GameController.h"
#include "core/GameDataManager.h"
#include "core/StartScene.h"
#include "engine/Log.h"
#include "play/Hand.h"
#include "play/Scenarios.h"
#include "sim/Simulator.h"
#include "ui/Tutorial.h"

namespace bh::test {
namespace {

// A fresh player in memory, the title loaded, a scenario acting on the engine's touches before
// every frame.
class ScenarioRun {
public:
    explicit ScenarioRun(std::string_view name) : scenario(Scenario::Make(name)) {
        std::string error;
        opened = OpenSimulationSetup("", "", setup, error);
        EXPECT_TRUE(opened) << error;
        world.Clock().UseSimulated(SimulationStart());
        world.SetPreferences(std::move(setup.prefs));
        RegisterScenes(world, setup.env);
        world.LoadScene(TITLE_SCENE_INDEX);
    }
    ~ScenarioRun() {
        world.NotifyApplicationQuit();
        setup.prefs = world.TakePreferences();
    }
    // Plays until `done` holds or `seconds` of simulated time pass; true when it held.
    template <typename Done>
    bool PlayUntil(double seconds, Done done) {
        const double end = world.Time() + seconds;
        while (world.Time() < end) {
            scenario->Act(world, hand);
            world.Step(World::FIXED_FRAME_TIME);
            world.ClearAudioEvents();
            if (done()) return true;
        }
        return false;
    }

    SimulationSetup setup;
    bool opened = false;
    World world{1};
    TouchHand hand{world};
    std::unique_ptr<Scenario> scenario;
};

bool TutorialGone() {
    const GameController* controller = GameController::Instance();
    return controller && controller->StartupFinished() && !controller->Tutorial;
}

TEST(ScenarioTest, EveryNamedScenarioIsMadeAndAnUnknownNameIsNot) {
    ASSERT_GE(Scenario::All().size(), 21u);
    for (const ScenarioInfo& info : Scenario::All()) {
        SCOPED_TRACE(info.name);
        const std::unique_ptr<Scenario> made = Scenario::Make(info.name);
        ASSERT_NE(made, nullptr);
        EXPECT_EQ(made->Info().name, info.name);
        EXPECT_FALSE(info.about.empty());
    }
    EXPECT_EQ(Scenario::Make("nowhere"), nullptr);
}

TEST(ScenarioTest, FirstPlayGoesThroughTheWholeTutorialToItsRewardAndPlaysOn) {
    Log::SetQuiet(true);
    ScenarioRun run("first-play");
    ASSERT_TRUE(run.opened);
    ASSERT_TRUE(run.PlayUntil(600, TutorialGone)) << "the tutorial still runs after 600 s at step "
        << (GameController::Instance() && GameController::Instance()->Tutorial
                ? static_cast<int>(GameController::Instance()->Tutorial->tutorialState) : -1);
    const GameDataManager& data = *GameDataManager::Instance();
    EXPECT_GE(data.dataInfo.haveMonsterDic.size(), 2u) << "a monster won in the evolution fight";
    EXPECT_TRUE(BattleManager::Instance()->IsAutoAttack());
    const int32_t wave = BattleManager::Instance()->WaveIndex();
    run.PlayUntil(60, [] { return false; });
    EXPECT_GT(BattleManager::Instance()->WaveIndex(), wave) << "the battle goes on after the tutorial";
    Log::SetQuiet(false);
}

}  // namespace
}  // namespace bh::test
