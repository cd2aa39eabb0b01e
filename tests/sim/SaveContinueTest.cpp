// A game whose state is saved, read back from its save file and continued plays on exactly as the
// same game without the interruption: for several seeds, the simulator plays a few minutes twice on
// save files of their own, and in the second run the data manager writes its save and loads it back
// in place of the state in memory at many moments (in the title, the tutorial, battles, bosses,
// menus). Frame for frame, both runs must show the same saved values and the same row; a value the
// save loses or alters, or one the game keeps outside the save and resets on a load, makes them part.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "core/GameDataManager.h"
#include "engine/Log.h"
#include "sim/Simulator.h"
#include "platform/SaveTestSupport.h"

namespace bh::test {
namespace {

constexpr double PLAY_SECONDS = 300;
constexpr double FIRST_RELOAD_AT = 5;
constexpr double RELOAD_EVERY = 17.3;  // not a multiple of the minute's save nor of a frame

struct Frame {
    bool hasData = false;
    DataInfo data;
    std::string row;
};

// The fields of two states that differ, by their save keys.
std::string Differences(const DataInfo& a, const DataInfo& b) {
    std::string out;
    const auto note = [&out](bool same, const char* name) {
        if (!same) out += std::string(out.empty() ? "" : ", ") + name;
    };
    note(a.monsterIndex == b.monsterIndex, "monsterIndex");
    note(a.wave == b.wave, "wave");
    note(a.monsterSpiritStoneDic == b.monsterSpiritStoneDic, "monsterSpiritStoneDic");
    note(a.haveMonsterDic == b.haveMonsterDic, "haveMonsterDic");
    note(a.upgradeLevel == b.upgradeLevel, "upgradeLevel");
    note(a.questCount == b.questCount, "questCount");
    note(a.questLv == b.questLv, "questLv");
    note(a.gold == b.gold, "gold");
    note(a.diamond == b.diamond, "diamond");
    note(a.isFirstConnect == b.isFirstConnect, "isFirstConnect");
    note(a.isBgmOn == b.isBgmOn, "isBgmOn");
    note(a.isEffectOn == b.isEffectOn, "isEffectOn");
    if (a.saveTime != b.saveTime) out += std::string(out.empty() ? "" : ", ") + "saveTime (" + a.saveTime + " / " + b.saveTime + ")";
    note(a.itemDamage == b.itemDamage, "itemDamage");
    note(a.itemGold == b.itemGold, "itemGold");
    note(a.itemSpeed == b.itemSpeed, "itemSpeed");
    return out;
}

Frame Capture(Simulation& sim) {
    Frame f;
    if (const GameDataManager* data = GameDataManager::Instance(); data && data->isFinish) {
        f.hasData = true;
        f.data = data->dataInfo;
    }
    f.row = FormatRow(sim.CurrentRow());
    return f;
}

struct SaveContinueCase {
    StrategyKind strategy;
    uint64_t seed;
};

class SaveContinueTest : public ::testing::TestWithParam<SaveContinueCase> {
protected:
    SaveContinueTest() { Log::SetQuiet(true); }
};

TEST_P(SaveContinueTest, ContinuesFromItsSaveFrameForFrameAsWithoutTheInterruption) {
    const SaveContinueCase c = GetParam();
    SimulationOptions options;
    options.strategy = c.strategy;
    options.seed = c.seed;

    std::vector<Frame> played;
    {
        ScratchDir dir;
        SimulationSetup setup;
        std::string error;
        ASSERT_TRUE(OpenSimulationSetup(dir.path.string(), "", setup, error)) << error;
        Simulation sim(setup, options);
        sim.Run(PLAY_SECONDS, [&played](Simulation& s) { played.push_back(Capture(s)); });
        sim.Finish();
    }

    ScratchDir dir;
    SimulationSetup setup;
    std::string error;
    ASSERT_TRUE(OpenSimulationSetup(dir.path.string(), "", setup, error)) << error;
    Simulation sim(setup, options);
    std::size_t frame = 0;
    int32_t reloads = 0;
    double nextReloadAt = FIRST_RELOAD_AT, lastReloadAt = -1;
    std::string firstDifference;
    sim.Run(PLAY_SECONDS, [&](Simulation& s) {
        const double t = s.GetWorld().Time();
        if (firstDifference.empty() && frame < played.size()) {
            const Frame now = Capture(s);
            const Frame& was = played[frame];
            std::string what;
            if (now.hasData != was.hasData) what = "the data manager is there in one run only";
            else if (now.hasData && !(now.data == was.data)) what = "saved values differ: " + Differences(now.data, was.data);
            else if (now.row != was.row) what = "rows differ:\n  " + was.row + "\n  " + now.row;
            if (!what.empty())
                firstDifference = "frame " + std::to_string(frame) + " (" + std::to_string(t) + " s, last load at " +
                                  std::to_string(lastReloadAt) + " s): " + what;
        }
        ++frame;
        GameDataManager* data = GameDataManager::Instance();
        if (t >= nextReloadAt && data && data->isFinish) {
            data->SaveData();
            data->FlushSaves();
            data->LoadData();
            ++reloads;
            lastReloadAt = t;
            nextReloadAt += RELOAD_EVERY;
        }
    });
    sim.Finish();
    EXPECT_EQ(frame, played.size());
    EXPECT_GE(reloads, static_cast<int32_t>((PLAY_SECONDS - FIRST_RELOAD_AT) / RELOAD_EVERY) - 1);
    EXPECT_EQ(sim.SaveFailures(), 0);
    EXPECT_EQ(firstDifference, "");
}

INSTANTIATE_TEST_SUITE_P(Seeds, SaveContinueTest,
                         ::testing::Values(SaveContinueCase{StrategyKind::Active, 1}, SaveContinueCase{StrategyKind::Active, 2},
                                           SaveContinueCase{StrategyKind::Active, 7}, SaveContinueCase{StrategyKind::Idle, 3}),
                         [](const ::testing::TestParamInfo<SaveContinueCase>& param) {
                             return std::string(param.param.strategy == StrategyKind::Active ? "Active" : "Idle") +
                                    "Seed" + std::to_string(param.param.seed);
                         });

}  // namespace
}  // namespace bh::test
