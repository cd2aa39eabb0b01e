// The headless simulator: one world with the title and game scenes on a simulated clock from a
// fixed start, stepped in fixed 1/40 s frames with a scripted player acting before each frame. It
// records a row of progress every few simulated minutes, can check the game's state after every
// frame, and closes the application at the end as a player's phone would (the quit save). The
// same seed gives the same rows byte for byte. It owns neither the save store nor the assets: a
// SimulationSetup opens them (fresh in memory, or a data directory).
#pragma once

#include <chrono>
#include <cstdint>
#include <functional>
#include <iosfwd>
#include <memory>
#include <string>
#include <vector>

#include "core/GameAssets.h"
#include "platform/DataDirLock.h"
#include "engine/Engine.h"
#include "platform/GamesService.h"
#include "platform/Preferences.h"
#include "platform/SaveStore.h"
#include "scenes/Scenes.h"
#include "play/ScriptedPlayer.h"

namespace bh {

struct SimulationOptions {
    StrategyKind strategy = StrategyKind::Active;
    uint64_t seed = 1;
    double rowEvery = 300;  // simulated seconds between rows
    ActiveSettings active;
};

struct SimulationRow {
    double time = 0;        // simulated seconds
    int32_t stage = 0;      // shown stage, 1-500
    int32_t wave = 0;       // wave within the stage, 1-10
    int32_t power = 0;      // Power upgrade level
    int64_t gold = 0;
    int64_t diamond = 0;
    int32_t monsters = 0;   // owned
    int32_t bossesBeaten = 0;
    int32_t bossesFailed = 0;
    int32_t evolutionWins = 0;  // evolution monsters beaten
};

// Everything the world needs from outside: the assets, the save store, the preferences, and on a
// data directory the lock that keeps a game off it.
struct SimulationSetup {
    std::unique_ptr<DataDirLock> lock;  // first, so that it is let go last
    GameAssets assets;
    std::unique_ptr<SaveStore> save;
    std::unique_ptr<PreferenceStore> prefs;
    GamesService games;
    GameEnvironment env;
};

// `dataDir` empty: a fresh player in memory. `assetDir` empty: the game's own balance data.
bool OpenSimulationSetup(const std::string& dataDir, const std::string& assetDir, SimulationSetup& setup,
                         std::string& error);

// 2026-06-15 12:00:00 UTC: the simulated clock's start, so runs do not depend on the day.
std::chrono::system_clock::time_point SimulationStart();

class Simulation {
public:
    using FrameCheck = std::function<void(Simulation&)>;

    // The setup must outlive the simulation; its preferences are lent to the world until Finish.
    Simulation(SimulationSetup& setup, const SimulationOptions& options);
    ~Simulation();
    Simulation(const Simulation&) = delete;
    Simulation& operator=(const Simulation&) = delete;

    // Plays `seconds` more of simulated time; `check` (if set) runs after every frame.
    void Run(double seconds, const FrameCheck& check = {});
    // The application quits (its save); the preferences go back to the setup. Run no more after it.
    void Finish();

    SimulationRow CurrentRow() const;
    const std::vector<SimulationRow>& Rows() const { return rows; }
    World& GetWorld() { return world; }
    ScriptedPlayer& Player() { return player; }
    uint64_t Frames() const { return world.FrameCount(); }
    // The data manager's saves, as they stood at Finish (or now, before it).
    int32_t SavesWritten() const;
    int32_t SaveFailures() const;

private:
    SimulationSetup& setup;
    SimulationOptions options;
    World world;
    TouchHand hand;
    ScriptedPlayer player;
    std::vector<SimulationRow> rows;
    double nextRowAt;
    int32_t evolutionKillsAtStart = -1;
    int32_t savesWritten = 0, saveFailures = 0;
    bool finished = false;
};

// Rows as aligned text (a header line, then one line a row) and as CSV.
std::string RowHeader();
std::string FormatRow(const SimulationRow& row);
std::string CsvHeader();
std::string CsvRow(const SimulationRow& row);

}  // namespace bh
