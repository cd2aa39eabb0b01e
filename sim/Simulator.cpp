#include "sim/Simulator.h"

#include <cinttypes>
#include <cstdio>
#include <filesystem>

#include "battle/BattleManager.h"
#include "core/GameController.h"
#include "core/GameDataManager.h"
#include "core/StartScene.h"
#include "kit/Paths.h"

namespace bh {

// Returns false with `error` set at the first step that fails; what was opened before it stays in
// `setup`. `setup.env` comes last and points into `setup`, which therefore must not be moved
// afterwards.
bool OpenSimulationSetup(const std::string& dataDir, const std::string& assetDir, SimulationSetup& setup,
                         std::string& error) {
    if (!LoadGameAssets(assetDir.empty() ? DefaultAssetDir() : std::filesystem::path(assetDir), setup.assets, error))
        return false;
    if (dataDir.empty()) {
        setup.save = SaveStore::OpenInMemory();
        setup.prefs = Preferences::InMemory();
    } else {
        std::error_code ec;
        std::filesystem::create_directories(dataDir, ec);
        if (ec) {
            error = "cannot create the data directory " + dataDir + ": " + ec.message();
            return false;
        }
        // The lock is taken before the files in the directory are opened, and the setup then holds
        // it as long as it lives.
        DataDirLock::Result locked = DataDirLock::Acquire(dataDir);
        if (!locked.lock) {
            error = locked.error;
            return false;
        }
        setup.lock = std::move(locked.lock);
        SaveStore::OpenResult opened = SaveStore::Open(std::filesystem::path(dataDir) / SAVE_FILE_NAME);
        if (!opened.store) {
            error = opened.error;
            return false;
        }
        setup.save = std::move(opened.store);
        setup.prefs = Preferences::Open(std::filesystem::path(dataDir) / PREFERENCES_FILE_NAME);
    }
    setup.env = {setup.save.get(), &setup.assets, &setup.games};
    return true;
}

std::chrono::system_clock::time_point SimulationStart() {
    return std::chrono::system_clock::time_point(std::chrono::seconds(1'781'524'800));
}

Simulation::Simulation(SimulationSetup& s, const SimulationOptions& o)
    : setup(s), options(o), world(o.seed), hand(world), player(world, hand, o.strategy, o.active), nextRowAt(o.rowEvery) {
    world.Clock().UseSimulated(SimulationStart());
    world.SetPreferences(std::move(setup.prefs));
    RegisterScenes(world, setup.env);
    world.LoadScene(TITLE_SCENE_INDEX);
}

Simulation::~Simulation() { Finish(); }

// The flag turns the destructor's call into a no-op after an explicit one. The figures are read
// after the quit so that its save is counted.
void Simulation::Finish() {
    if (finished) return;
    finished = true;
    world.NotifyApplicationQuit();
    if (const GameDataManager* data = GameDataManager::Instance()) {
        savesWritten = data->SavesWritten();
        saveFailures = data->SaveFailures();
    }
    setup.prefs = world.TakePreferences();
}

void Simulation::Run(double seconds, const FrameCheck& check) {
    // The margin keeps a time that lands a hair below the target from costing one more frame.
    const double end = world.Time() + seconds - 1e-9;
    while (!finished && world.Time() < end && !world.QuitRequested()) {
        player.Act();
        world.Step(World::FIXED_FRAME_TIME);
        player.Observe();
        world.ClearAudioEvents();  // the record would grow without end; nobody listens headless
        // Taken once, on the first frame where the data manager has `isFinish` set; -1 means not
        // yet. Kills already in the save are thus left out of the wins.
        if (evolutionKillsAtStart < 0)
            if (const GameDataManager* data = GameDataManager::Instance(); data && data->isFinish)
                evolutionKillsAtStart = data->dataInfo.questCount[static_cast<std::size_t>(ToIndex(QuestType::KillEvolutionCount))];
        if (check) check(*this);
        if (options.rowEvery > 0 && world.Time() >= nextRowAt - 1e-6) {
            rows.push_back(CurrentRow());
            // Advances from the schedule, not from the clock, so lateness does not add up: an
            // interval of 300 falls due at 300, 600, 900.
            nextRowAt += options.rowEvery;
        }
    }
}

int32_t Simulation::SavesWritten() const {
    const GameDataManager* data = finished ? nullptr : GameDataManager::Instance();
    return data ? data->SavesWritten() : savesWritten;
}

int32_t Simulation::SaveFailures() const {
    const GameDataManager* data = finished ? nullptr : GameDataManager::Instance();
    return data ? data->SaveFailures() : saveFailures;
}

SimulationRow Simulation::CurrentRow() const {
    SimulationRow row;
    // Rounded to the frame: sums of float frame times drift by far less than a frame.
    row.time = static_cast<double>(world.FrameCount()) * World::FIXED_FRAME_TIME;
    const PlayerTally& tally = player.Tally();
    row.bossesBeaten = tally.bossesBeaten;
    row.bossesFailed = tally.bossesFailed;
    if (const BattleManager* battle = world.ActiveScene() == GAME_SCENE_INDEX ? BattleManager::Instance() : nullptr) {
        // The index counts waves across stages from 0: with ten waves a stage, 23 is stage 3, wave
        // 4. Outside the game scene both stay 0.
        row.stage = battle->WaveIndex() / BattleManager::WAVES_PER_STAGE + 1;
        row.wave = battle->WaveIndex() % BattleManager::WAVES_PER_STAGE + 1;
    }
    if (const GameDataManager* data = world.ActiveScene() == GAME_SCENE_INDEX ? GameDataManager::Instance() : nullptr) {
        row.power = data->dataInfo.upgradeLevel[static_cast<std::size_t>(ToIndex(UpgradeType::Power))];
        row.gold = data->GetHaveGold();
        row.diamond = data->GetHaveDiamond();
        row.monsters = static_cast<int32_t>(data->dataInfo.haveMonsterDic.size());
        if (evolutionKillsAtStart >= 0)
            row.evolutionWins =
                data->dataInfo.questCount[static_cast<std::size_t>(ToIndex(QuestType::KillEvolutionCount))] - evolutionKillsAtStart;
    }
    return row;
}

std::string RowHeader() {
    char line[200];
    std::snprintf(line, sizeof line, "%9s %5s %4s %5s %16s %8s %8s %6s %6s %6s", "time_s", "stage", "wave", "power",
                  "gold", "diamonds", "monsters", "bosses", "failed", "evol");
    return line;
}

// The column widths repeat those of RowHeader; change both together.
std::string FormatRow(const SimulationRow& r) {
    char line[200];
    std::snprintf(line, sizeof line, "%9.0f %5d %4d %5d %16" PRId64 " %8" PRId64 " %8d %6d %6d %6d", r.time, r.stage, r.wave,
                  r.power, r.gold, r.diamond, r.monsters, r.bossesBeaten, r.bossesFailed, r.evolutionWins);
    return line;
}

std::string CsvHeader() { return "time_s,stage,wave,power,gold,diamonds,monsters,bosses_beaten,bosses_failed,evolution_wins"; }

// Fields follow CsvHeader's order. All are printed as whole numbers, so none needs quoting.
std::string CsvRow(const SimulationRow& r) {
    char line[200];
    std::snprintf(line, sizeof line, "%.0f,%d,%d,%d,%" PRId64 ",%" PRId64 ",%d,%d,%d,%d", r.time, r.stage, r.wave, r.power,
                  r.gold, r.diamond, r.monsters, r.bossesBeaten, r.bossesFailed, r.evolutionWins);
    return line;
}

}  // namespace bh
