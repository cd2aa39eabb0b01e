// Shared fixture for tests of the core game state: a fresh world on a fixed simulated clock, an
// in-memory save store, and small synthetic balance data whose values tell where they were read
// (value = row * 1000 + element), so a lookup that picks the wrong row or column shows.
#pragma once

#include <gtest/gtest.h>

#include <chrono>
#include <cstdio>
#include <memory>
#include <string>

#include "core/GameAssets.h"
#include "core/GameController.h"
#include "core/GameDataManager.h"
#include "core/StartScene.h"
#include "platform/GamesService.h"
#include "engine/Log.h"
#include "platform/Preferences.h"
#include "platform/SaveStore.h"
#include "scenes/Scenes.h"

namespace bh::test {

inline constexpr int64_t HEALTH_BASE = 1'000'000'000'000;

inline DBLongType MarkedTable(int32_t width, int32_t rows, int64_t base = 0) {
    DBLongType table;
    for (int32_t r = 0; r < rows; ++r) {
        LongData row;
        for (int32_t e = 0; e < width; ++e) row.M1.push_back(base + static_cast<int64_t>(r) * 1000 + e);
        table.longData.push_back(std::move(row));
    }
    return table;
}

// 36 monsters; monster 1 has CriticalChance 10, monster 2 a gold bonus of 150, monster 3 of 99,
// monster 4 drops a stone with 30 percent.
inline std::string SyntheticMonsterTable() {
    std::string text =
        "index,name,skill,idle,hit,damage,cc,cd,gb,ib,bbt,br,bb,drop,stones,evolutionHp\n";
    for (int i = 0; i < 36; ++i) {
        const int cc = i == 1 ? 10 : 0;
        const int gb = i == 2 ? 150 : i == 3 ? 99 : 0;
        const int drop = i == 4 ? 30 : 10;
        char line[160];
        std::snprintf(line, sizeof line, "%d,괴수%d,Zigzag,Monster%02d_Idle,Monster%02d_Hit,150,%d,0,%d,0.5,0.1,0,0,%d,10,%d\n",
                      i, i, i, i, cc, gb, drop, 1000 * (i + 1));
        text += line;
    }
    return text;
}

inline GameAssets SyntheticAssets() {
    GameAssets assets;
    assets.textResources.emplace("MonsterInfo", SyntheticMonsterTable());
    assets.dbMonsterDamage = MarkedTable(POWER_TABLE_WIDTH, POWER_TABLE_ROWS);
    assets.dbMonsterCost = MarkedTable(POWER_TABLE_WIDTH, POWER_TABLE_ROWS);
    assets.dbHaveGold = MarkedTable(STAGE_TABLE_WIDTH, STAGE_TABLE_ROWS);
    // Armies that no idle test run can beat: the battle runs without changing the state under test.
    assets.dbEnemyHp = MarkedTable(STAGE_TABLE_WIDTH, STAGE_TABLE_ROWS, HEALTH_BASE);
    assets.dbBossHp = MarkedTable(STAGE_TABLE_WIDTH, STAGE_TABLE_ROWS, 2 * HEALTH_BASE);
    return assets;
}

// 2026-06-15 12:00:00 local time: a clock far from any daylight-saving change.
inline std::chrono::system_clock::time_point FixedStart() {
    std::tm local{};
    local.tm_year = 2026 - 1900;
    local.tm_mon = 5;
    local.tm_mday = 15;
    local.tm_hour = 12;
    local.tm_isdst = -1;
    return std::chrono::system_clock::from_time_t(std::mktime(&local));
}

// One installation: the store and preferences outlive the worlds (runs of the game) made on them.
struct Installation {
    std::unique_ptr<SaveStore> save = SaveStore::OpenInMemory();
    std::unique_ptr<PreferenceStore> prefs = Preferences::InMemory();
    GameAssets assets = SyntheticAssets();
    GamesService games;
    GameEnvironment env{save.get(), &assets, &games};
};

// One run of the game on an installation, starting at `start` on the simulated clock.
class GameRun {
public:
    explicit GameRun(Installation& inst, std::chrono::system_clock::time_point start = FixedStart(), uint64_t seed = 7)
        : installation(inst), world(seed) {
        world.Clock().UseSimulated(start);
        world.SetPreferences(std::move(inst.prefs));
        RegisterScenes(world, inst.env);
    }
    ~GameRun() {
        world.NotifyApplicationQuit();
        installation.prefs = world.TakePreferences();
    }

    // Loads the game scene directly and steps until its start-up has finished.
    void StartGame() {
        world.LoadScene(GAME_SCENE_INDEX);
        for (int i = 0; i < 200 && !(GameController::Instance() && GameController::Instance()->StartupFinished()); ++i)
            world.Step(World::FIXED_FRAME_TIME);
        ASSERT_TRUE(GameController::Instance() && GameController::Instance()->StartupFinished());
    }

    GameDataManager& Data() { return *GameDataManager::Instance(); }
    GameController& Controller() { return *GameController::Instance(); }

    Installation& installation;
    World world;
};

}  // namespace bh::test
