// Figures of the foundation: the cost of one steady frame of the game scene, of a full save of the
// player state, and of loading it back. Run: build/release/brinehulk_bench
#include <benchmark/benchmark.h>

#include <filesystem>
#include <random>

#include "core/GameController.h"
#include "core/GameDataManager.h"
#include "core/StartScene.h"
#include "platform/GamesService.h"
#include "engine/Log.h"
#include "platform/SaveStore.h"
#include "scenes/Scenes.h"

namespace bh {
namespace {

struct BenchGame {
    explicit BenchGame(const std::filesystem::path& saveFile) {
        Log::SetQuiet(true);
        std::string error;
        if (!LoadGameAssets(DefaultAssetDir(), assets, error)) std::abort();
        save = SaveStore::Open(saveFile).store;
        env = {save.get(), &assets, &games};
        RegisterScenes(world, env);
        world.LoadScene(GAME_SCENE_INDEX);
        world.RunFor(2.0);
    }
    GameAssets assets;
    std::unique_ptr<SaveStore> save;
    GamesService games;
    GameEnvironment env;
    World world{1};
};

std::filesystem::path TempSave() {
    std::random_device rd;
    return std::filesystem::temp_directory_path() / ("brinehulk-bench-" + std::to_string(rd()) + ".sqlite");
}

void BM_SteadyFrame(benchmark::State& state) {
    const auto file = TempSave();
    {
        BenchGame game(file);
        for (auto _ : state) game.world.Step(World::FIXED_FRAME_TIME);
    }
    std::filesystem::remove(file);
}
BENCHMARK(BM_SteadyFrame);

void BM_SaveData(benchmark::State& state) {
    const auto file = TempSave();
    {
        BenchGame game(file);
        GameDataManager& data = *GameDataManager::Instance();
        for (auto _ : state) {
            ++data.dataInfo.gold;
            data.SaveData();
        }
    }
    std::filesystem::remove(file);
    for (const char* suffix : {"-wal", "-shm"}) std::filesystem::remove(file.string() + suffix);
}
BENCHMARK(BM_SaveData)->Unit(benchmark::kMicrosecond);

void BM_LoadData(benchmark::State& state) {
    const auto file = TempSave();
    {
        BenchGame game(file);
        GameDataManager& data = *GameDataManager::Instance();
        for (auto _ : state) data.LoadData();
    }
    std::filesystem::remove(file);
    for (const char* suffix : {"-wal", "-shm"}) std::filesystem::remove(file.string() + suffix);
}
BENCHMARK(BM_LoadData)->Unit(benchmark::kMicrosecond);

}  // namespace
}  // namespace bh

BENCHMARK_MAIN();
