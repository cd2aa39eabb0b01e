// Figures of the foundation: the cost of one steady frame of the game scene, of a full save of the
// player state, of loading it back, and of the copy of the save a start-up makes.
// Run: build/release/brinehulk_bench
#include <benchmark/benchmark.h>

#include <filesystem>
#include <random>

#include "core/GameController.h"
#include "core/GameDataManager.h"
#include "core/SaveRecord.h"
#include "core/StartScene.h"
#include "platform/GamesService.h"
#include "platform/SaveBackups.h"
#include "engine/Log.h"
#include "platform/SaveStore.h"
#include "scenes/Scenes.h"

namespace bh {
namespace {

// A running game on its own save file. The world is declared last, so it is destroyed first, while
// the store, assets and services it was registered with still exist.
struct BenchGame {
    explicit BenchGame(const std::filesystem::path& saveFile) {
        Log::SetQuiet(true);
        std::string error;
        if (!LoadGameAssets(DefaultAssetDir(), assets, error)) std::abort();
        save = SaveStore::Open(saveFile).store;
        env = {save.get(), &assets, &games};
        RegisterScenes(world, env);
        world.LoadScene(GAME_SCENE_INDEX);
        // Two seconds of play before the timed loops keep the scene's start out of the figures.
        world.RunFor(2.0);
    }
    GameAssets assets;
    std::unique_ptr<SaveStore> save;
    GamesService games;
    GameEnvironment env;
    World world{1};
};

// A save file in a folder of its own (the backups go beside it), removed with everything in it.
struct TempSave {
    TempSave()
        : dir(std::filesystem::temp_directory_path() /
              ("brinehulk-bench-" + std::to_string(std::random_device{}()))) {
        std::filesystem::create_directories(dir);
    }
    ~TempSave() {
        std::error_code ignored;
        std::filesystem::remove_all(dir, ignored);
    }
    TempSave(const TempSave&) = delete;
    TempSave& operator=(const TempSave&) = delete;
    std::filesystem::path File() const { return dir / "save.sqlite"; }
    std::filesystem::path dir;
};

void BM_SteadyFrame(benchmark::State& state) {
    const TempSave file;
    BenchGame game(file.File());
    for (auto _ : state) game.world.Step(World::FIXED_FRAME_TIME);
}
BENCHMARK(BM_SteadyFrame);

void BM_SaveData(benchmark::State& state) {
    const TempSave file;
    BenchGame game(file.File());
    GameDataManager& data = *GameDataManager::Instance();
    for (auto _ : state) {
        ++data.dataInfo.gold;
        data.SaveData();
    }
}
BENCHMARK(BM_SaveData)->Unit(benchmark::kMicrosecond);

// Loading a returning player's save, as the data manager reads it at start-up, without the copy
// it makes of the save first (timed apart below: the copy grows with the file, the reading does not).
void BM_LoadData(benchmark::State& state) {
    const TempSave file;
    BenchGame game(file.File());
    for (auto _ : state) benchmark::DoNotOptimize(ReadSave(*game.save));
}
BENCHMARK(BM_LoadData)->Unit(benchmark::kMicrosecond);

// The copy of the save that a start-up on an existing save makes before it plays on.
void BM_LoadBackUp(benchmark::State& state) {
    const TempSave file;
    BenchGame game(file.File());
    for (auto _ : state) {
        const BackupResult copy = BackUpSave(*game.save, std::chrono::system_clock::now());
        if (copy.file.empty()) state.SkipWithError(copy.error.c_str());
    }
}
BENCHMARK(BM_LoadBackUp)->Unit(benchmark::kMicrosecond);

}  // namespace
}  // namespace bh

// Defines main for the whole benchmark program, so the other bench sources linked into it only
// register their benchmarks.
BENCHMARK_MAIN();
