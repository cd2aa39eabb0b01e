// Figures of the battle: one frame of an ordinary fight (the automatic attack with the speed buff,
// a handful of projectiles in flight), and the worst frame, with every pooled object busy: 300
// projectiles, 200 effects (gold boxes among them), 100 labels. The goal for the worst frame is
// below 50 us in a release build. Run: build/release/brinehulk_bench --benchmark_filter=Battle
#include <benchmark/benchmark.h>

#include "battle/Box.h"
#include "battle/CAttackMove.h"
#include "battle/Effect.h"
#include "battle/FloatingText.h"
#include "battle/GoldText.h"
#include "tests/battle/BattleWorld.h"

namespace bh {
namespace {

struct BenchBattle {
    BenchBattle() {
        test::SavePlayer(*save, assets, [](DataInfo& info) {
            for (int32_t i = 0; i < 6; ++i) info.haveMonsterDic[i] = 0;  // one monster of each attack kind
        });
        game = std::make_unique<test::BattleWorld>(*save, assets, 1);
        if (!game->Start()) std::abort();
        // The army outlives the run: no deaths, no spawns, only flight, hits and their numbers.
        game->Army().maxHp = game->Army().currentHp = int64_t{1} << 60;
    }
    std::unique_ptr<SaveStore> save = SaveStore::OpenInMemory();
    GameAssets assets = test::BattleAssets();
    std::unique_ptr<test::BattleWorld> game;
};

void BM_BattleFrame(benchmark::State& state) {
    BenchBattle bench;
    test::BattleWorld& game = *bench.game;
    game.Battle().IsAutoAttack(true);
    game.Battle().IsBuffSpeed(true);
    game.world.RunFor(3.0);  // a steady stream: launches, flights, hits, numbers
    for (auto _ : state) game.world.Step(World::FIXED_FRAME_TIME);
    int64_t inFlight = 0;
    for (GameObject* o : game.Pool().zigzag_list) inFlight += o->ActiveSelf() ? 1 : 0;
    state.counters["projectiles"] = static_cast<double>(inFlight);
}
BENCHMARK(BM_BattleFrame)->Unit(benchmark::kMicrosecond);

// Takes every free object of every pool: each launcher, effect, number and label in use.
void FillEveryPool(test::BattleWorld& game) {
    GameDataManager& data = game.Data();
    ObjectPool& pool = game.Pool();
    for (int32_t kind = 0; kind < 6; ++kind)
        for (int i = 0; i < pool.maxEffectCount; ++i) data.GetMonsterDataDictionary(kind).Attack(i % 2 == 0);
    for (int32_t kind = 0; kind < ToIndex(ObjectPoolType::Max); ++kind)
        while (GameObject* effect = pool.PlayEffect(static_cast<ObjectPoolType>(kind)))
            effect->transform.SetPosition({3.5f + 0.05f * static_cast<float>(effect->transform.SiblingIndex()), -3, 0});
    while (GameObject* number = pool.GetFloatingText({1000, 400, 0}))
        number->GetComponent<FloatingText>()->SetText(123456, FloatingTextType::Damage);
    while (GameObject* label = pool.GetGoldText()) label->GetComponent<GoldText>()->SetText(1003);
}

// The pooled objects in use.
int64_t Busy(test::BattleWorld& game) {
    int64_t busy = 0;
    game.world.ForEachObject([&](GameObject& o) {
        if (o.transform.Parent() && o.ActiveSelf() &&
            (o.GetComponent<CAttackMove>() || o.GetComponent<Effect>() || o.GetComponent<Box>() ||
             o.GetComponent<FloatingText>() || o.GetComponent<GoldText>()))
            ++busy;
    });
    return busy;
}

void BM_BattleWorstFrame(benchmark::State& state) {
    BenchBattle bench;
    test::BattleWorld& game = *bench.game;
    for (auto _ : state) {
        state.PauseTiming();
        FillEveryPool(game);
        state.ResumeTiming();
        game.world.Step(World::FIXED_FRAME_TIME);
    }
    FillEveryPool(game);
    state.counters["busy"] = static_cast<double>(Busy(game));
}
BENCHMARK(BM_BattleWorstFrame)->Unit(benchmark::kMicrosecond);

}  // namespace
}  // namespace bh
