// Figures of the whole game: the simulator's speed with the active strategy (simulated seconds per
// wall second, after the tutorial), the start-up from nothing to the first playable frame headless
// (assets read, world and title built, start pressed by touch, game scene started up), and the
// median and 99th percentile of one SaveData. Run: build/release/brinehulk_bench --benchmark_filter=Sim
#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <vector>

#include "core/GameController.h"
#include "core/GameDataManager.h"
#include "engine/Log.h"
#include "sim/Simulator.h"

namespace bh {
namespace {

void BM_SimActiveStrategy(benchmark::State& state) {
    Log::SetQuiet(true);
    SimulationSetup setup;
    std::string error;
    if (!OpenSimulationSetup("", "", setup, error)) std::abort();
    SimulationOptions options;
    options.rowEvery = 0;
    Simulation sim(setup, options);
    sim.Run(600);  // past the tutorial, into the steady game
    constexpr double SLICE = 60;
    double simulated = 0;
    for (auto _ : state) {
        sim.Run(SLICE);
        simulated += SLICE;
    }
    state.counters["sim_s_per_wall_s"] = benchmark::Counter(simulated, benchmark::Counter::kIsRate);
    state.counters["stage"] = sim.CurrentRow().stage;
}
BENCHMARK(BM_SimActiveStrategy)->Unit(benchmark::kMillisecond)->MinTime(5);

void BM_SimStartupToPlayableFrame(benchmark::State& state) {
    Log::SetQuiet(true);
    for (auto _ : state) {
        SimulationSetup setup;
        std::string error;
        if (!OpenSimulationSetup("", "", setup, error)) std::abort();
        SimulationOptions options;
        options.rowEvery = 0;
        Simulation sim(setup, options);
        while (!(GameController::Instance() && GameController::Instance()->StartupFinished())) sim.Run(World::FIXED_FRAME_TIME);
        benchmark::DoNotOptimize(sim.Frames());
        state.PauseTiming();  // the teardown is not start-up
        sim.Finish();
        state.ResumeTiming();
    }
}
BENCHMARK(BM_SimStartupToPlayableFrame)->Unit(benchmark::kMillisecond);

// Each call timed on its own, so the counters give the median and the 99th percentile.
void BM_SimSaveDataPercentiles(benchmark::State& state) {
    Log::SetQuiet(true);
    SimulationSetup setup;
    std::string error;
    const std::string dir = "/tmp/brinehulk-bench-save-" + std::to_string(std::chrono::steady_clock::now().time_since_epoch().count());
    if (!OpenSimulationSetup(dir, "", setup, error)) std::abort();
    SimulationOptions options;
    options.rowEvery = 0;
    {
        Simulation sim(setup, options);
        sim.Run(600);  // a player with owned monsters, stones and quest levels
        GameDataManager& data = *GameDataManager::Instance();
        std::vector<double> micros;
        for (auto _ : state) {
            ++data.dataInfo.gold;
            const auto start = std::chrono::steady_clock::now();
            data.SaveData();
            micros.push_back(std::chrono::duration<double, std::micro>(std::chrono::steady_clock::now() - start).count());
        }
        std::sort(micros.begin(), micros.end());
        state.counters["median_us"] = micros[micros.size() / 2];
        state.counters["p99_us"] = micros[std::min(micros.size() - 1, micros.size() * 99 / 100)];
    }
    std::filesystem::remove_all(dir);
}
BENCHMARK(BM_SimSaveDataPercentiles)->Unit(benchmark::kMicrosecond)->Iterations(2000);

}  // namespace
}  // namespace bh
