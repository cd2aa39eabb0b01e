// Figures of reading outside JSON texts: a top-ten rank answer and a cloud copy, each read with the
// library's plain non-throwing parse and with the game's checked reader (key tracking, depth bound),
// so the cost of naming the key of a fault is visible. Run:
// build/release/brinehulk_bench --benchmark_filter=Json
#include <benchmark/benchmark.h>

#include <string>

#include <nlohmann/json.hpp>

#include "core/DataInfo.h"
#include "online/CloudData.h"
#include "kit/JsonText.h"

namespace bh {
namespace {

using nlohmann::json;

std::string RankAnswer() {
    json rows = json::array();
    for (int i = 0; i < 10; ++i)
        rows.push_back({{"nickname", {{"S", "고래" + std::to_string(i)}}}, {"rank", {{"N", std::to_string(i + 1)}}},
                        {"score", {{"N", std::to_string(5000 - i * 37)}}}});
    return json{{"status", 200}, {"errorCode", ""}, {"message", ""}, {"body", {{"rows", rows}, {"totalCount", 1234}}}}.dump();
}

std::string CloudCopy() {
    DataInfo info;
    for (int i = 0; i < 36; ++i) info.monsterSpiritStoneDic[i] = i;
    for (int i = 0; i < 20; ++i) info.haveMonsterDic[i] = 0;
    info.saveTime = "2026-06-15 12:00:00";
    return DataInfoToJson(info);
}

void BM_JsonPlainParse(benchmark::State& state) {
    const std::string text = state.range(0) == 0 ? RankAnswer() : CloudCopy();
    for (auto _ : state) benchmark::DoNotOptimize(json::parse(text, nullptr, false));
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * text.size()));
}
BENCHMARK(BM_JsonPlainParse)->Arg(0)->Arg(1)->ArgName("cloud");

void BM_JsonCheckedParse(benchmark::State& state) {
    const std::string text = state.range(0) == 0 ? RankAnswer() : CloudCopy();
    std::string error;
    for (auto _ : state) benchmark::DoNotOptimize(jsontext::Parse(text, error));
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * text.size()));
}
BENCHMARK(BM_JsonCheckedParse)->Arg(0)->Arg(1)->ArgName("cloud");

}  // namespace
}  // namespace bh
