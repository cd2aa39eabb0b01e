// A minute of play after start-up allocates nothing: the real game data, the scripted player of
// each strategy through the tutorial and on, then a simulated minute whose frames are counted on
// the main thread. The player's own moves (it builds its errands and reads the screen) are left
// out of the count; the game's reaction to them is in it.
#include <gtest/gtest.h>

#include <ostream>
#include <string>

#include "AllocationCounter.h"
#include "core/GameDataManager.h"
#include "engine/World.h"
#include "sim/Simulator.h"

namespace bh::test {
namespace {

struct PlayCase {
    const char* name;
    StrategyKind strategy;
};
void PrintTo(const PlayCase& c, std::ostream* os) { *os << c.name; }

class PlayAllocationTest : public ::testing::TestWithParam<PlayCase> {};

TEST_P(PlayAllocationTest, AMinuteOfPlayAfterStartUpAllocatesNothing) {
    SimulationSetup setup;
    std::string error;
    ASSERT_TRUE(OpenSimulationSetup("", "", setup, error)) << error;
    SimulationOptions options;
    options.strategy = GetParam().strategy;
    options.rowEvery = 0;
    Simulation sim(setup, options);
    sim.Run(300.0);  // start-up, the tutorial and a few minutes on: every pool and buffer has its size
    World& world = sim.GetWorld();
    ASSERT_NE(GameDataManager::Instance(), nullptr);
    const GameDataManager& data = *GameDataManager::Instance();

    // Saves allocate (they copy the player state for the store), so the frames that save are
    // counted apart: every other frame must allocate nothing.
    long allocations = 0, saveFrameAllocations = 0;
    int32_t framesCounted = 0, saveFrames = 0;
    for (int32_t f = 0; f < 60 * 40; ++f) {
        sim.Player().Act();
        const int32_t saves = data.SavesWritten();
        AllocationCounter::StartOnThisThread();
        world.Step(World::FIXED_FRAME_TIME);
        const long made = AllocationCounter::Stop();
        if (data.SavesWritten() != saves) {
            ++saveFrames;
            saveFrameAllocations += made;
        } else {
            ++framesCounted;
            allocations += made;
        }
        sim.Player().Observe();
        world.ClearAudioEvents();
    }
    EXPECT_EQ(allocations, 0) << "in " << framesCounted << " frames without a save";
    EXPECT_GE(saveFrames, 1) << "the minute's automatic save";
    EXPECT_LT(saveFrames, 40) << "the saves hide no more than a second of the minute";
    RecordProperty("save_frames", saveFrames);
    RecordProperty("save_frame_allocations", static_cast<int>(saveFrameAllocations));
}

INSTANTIATE_TEST_SUITE_P(Strategies, PlayAllocationTest,
                         ::testing::Values(PlayCase{"Idle", StrategyKind::Idle}, PlayCase{"Active", StrategyKind::Active}),
                         [](const auto& param) { return std::string(param.param.name); });

}  // namespace
}  // namespace bh::test
