// Figures of the rank on PostgreSQL, answered by the store's own query and by the Redis index: one
// "rank.list" (the top ten) and one "rank.mine" (a player in the middle, five rows either side),
// served by the backend service in process, for 10,000 and 100,000 players. It needs a local
// PostgreSQL and Redis, such as `scripts/cluster.sh start` brings up; each size gets a database and a
// Redis database number of its own, filled once. Run (times are wall times: the work is in PostgreSQL
// and Redis, not on the benchmark's thread):
//   scripts/cluster.sh start --dir DIR && set -a && . DIR/cluster.env && set +a
//   build/release/brinehulk_bench --benchmark_filter=Rank
// (without BRINEHULK_DB and BRINEHULK_REDIS it skips, saying so).
#include <benchmark/benchmark.h>

#include <chrono>
#include <cstdlib>
#include <map>
#include <memory>
#include <string>

#include <nlohmann/json.hpp>

#include "service/BackendService.h"
#include "kit/Crypto.h"
#include "service/RedisLink.h"
#include "service/Sql.h"

namespace bh {
namespace {

using json = nlohmann::json;

std::string Env(const char* name) {
    const char* value = std::getenv(name);
    return value ? value : "";
}

// The cluster's address with its database name replaced.
std::string DatabaseUrl(const std::string& base, const std::string& database) {
    const std::size_t slash = base.rfind('/');
    return base.substr(0, slash + 1) + database;
}

// A database of `players` players, each with a nickname and a Score row (scores from a small range,
// so that equal scores are many), and a session of the middle player; made once per size.
struct Population {
    std::string url;
    std::string session;
    double rebuildSeconds = 0;
};

bool Populate(int64_t players, Population& out, std::string& error) {
    const std::string base = Env("BRINEHULK_DB");
    const std::string name = "brinehulk_rank_bench_" + std::to_string(players);
    auto admin = SqlDatabase::OpenPostgres(base, error);
    if (!admin) return false;
    SqlStatement exists = admin->Prepare("SELECT 1 FROM pg_database WHERE datname = ?");
    exists.Bind(1, name);
    const bool made = exists.Step();
    exists.Run();
    if (!made && !admin->Exec(("CREATE DATABASE " + name).c_str(), error)) return false;
    out.url = DatabaseUrl(base, name);
    {
        BackendServiceConfig config;  // makes the schema
        config.databaseUrl = out.url;
        if (!BackendService::Open(config, error)) return false;
    }
    auto db = SqlDatabase::OpenPostgres(out.url, error);
    if (!db) return false;
    SqlStatement count = db->Prepare("SELECT COUNT(*) FROM score_rows");
    const int64_t have = count.Step() ? count.ColumnInt(0) : -1;
    count.Run();
    if (have != players) {
        const std::string n = std::to_string(players);
        const std::string fill =
            "BEGIN; DELETE FROM sessions; DELETE FROM score_rows; DELETE FROM users; "
            "INSERT INTO users(id, gamer_id, in_date, in_date_ms, federation, subject, nickname) "
            "SELECT g, md5(g::text), to_char(to_timestamp((1781485200000 + g) / 1000.0) AT TIME ZONE 'UTC', "
            "'YYYY-MM-DD\"T\"HH24:MI:SS.MS\"Z\"'), 1781485200000 + g, 'google', 'bench-' || g, '선수' || g "
            "FROM generate_series(1, " + n + ") g; "
            "INSERT INTO score_rows(in_date, in_date_ms, user_id, score, updated_ms) "
            "SELECT in_date, in_date_ms, id, (id * 7919) % 5000, 1781485300000 + (id * 104729) % 100000 FROM users; "
            "UPDATE row_keys SET last_ms = 1781485200000 + " + n + " WHERE name = 'inDate'; COMMIT;";
        if (!db->Exec(fill.c_str(), error)) return false;
    }
    // The store's query at its best: statistics made and the visibility map set (index-only scans).
    if (!db->Exec("VACUUM ANALYZE score_rows", error) || !db->Exec("VACUUM ANALYZE users", error)) return false;
    // The middle player's session (only its hash is stored, as the service does).
    out.session = RandomHex(32);
    SqlStatement session = db->Prepare("INSERT INTO sessions(token_hash, user_id, expires_ms) VALUES(?, ?, ?)");
    session.Bind(1, Sha256Hex(out.session)).Bind(2, players / 2).Bind(3, int64_t{1} << 50);
    return session.Run();
}

// The services for one size, opened once: the store alone, and the store with the Redis index.
struct RankSetup {
    Population population;
    std::shared_ptr<BackendService> store, indexed;
    std::string error;
};

RankSetup& Setup(int64_t players) {
    static std::map<int64_t, std::unique_ptr<RankSetup>> setups;
    auto& slot = setups[players];
    if (slot) return *slot;
    slot = std::make_unique<RankSetup>();
    RankSetup& s = *slot;
    if (Env("BRINEHULK_DB").empty() || Env("BRINEHULK_REDIS").empty()) {
        s.error = "set BRINEHULK_DB and BRINEHULK_REDIS (eval \"$(scripts/cluster.sh env)\")";
        return s;
    }
    if (!Populate(players, s.population, s.error)) return s;
    BackendServiceConfig config;
    config.databaseUrl = s.population.url;
    config.connections = 2;
    s.store = BackendService::Open(config, s.error);
    if (!s.store) return s;
    // A Redis database of its own per size, emptied first: the index is built at the open.
    config.redisUrl = Env("BRINEHULK_REDIS") + "/" + std::to_string(players == 10000 ? 11 : 12);
    {
        auto link = RedisLink::Open(config.redisUrl, RedisLinkSettings{}, s.error);
        if (!link) return s;
        const RedisReply flushed = link->Command({"FLUSHDB"});
        if (!flushed.Ok()) {
            s.error = "FLUSHDB failed on " + RedactedRedisUrl(config.redisUrl) + ": " + flushed.text;
            return s;
        }
    }
    const auto start = std::chrono::steady_clock::now();
    s.indexed = BackendService::Open(config, s.error);
    if (!s.indexed) return s;
    if (!s.indexed->RankIndexReady(std::chrono::seconds(120))) s.error = "the rank index was not built";
    s.population.rebuildSeconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    return s;
}

void RunRank(benchmark::State& state, const json& request, bool indexed) {
    const int64_t players = state.range(0);
    RankSetup& s = Setup(players);
    if (!s.error.empty()) {
        state.SkipWithError(s.error.c_str());
        return;
    }
    BackendService& service = indexed ? *s.indexed : *s.store;
    json call = request;
    call["session"] = s.population.session;
    const auto before = service.RankAnswerCounts();
    for (auto _ : state) {
        json answer = service.Handle(call);
        if (answer.value("status", 0) != 200) {
            state.SkipWithError(("the call failed: " + answer.dump()).c_str());
            return;
        }
        benchmark::DoNotOptimize(answer);
    }
    const auto after = service.RankAnswerCounts();
    state.counters["from_index"] = static_cast<double>(after.fromIndex - before.fromIndex);
    state.counters["from_store"] = static_cast<double>(after.fromStore - before.fromStore);
    if (indexed) state.counters["build_s"] = s.population.rebuildSeconds;
}

const json TOP_TEN = {{"op", "rank.list"}, {"args", {{"uuid", SCORE_RANK_UUID}, {"limit", 10}}}};
const json MINE = {{"op", "rank.mine"}, {"args", {{"uuid", SCORE_RANK_UUID}, {"gap", 5}}}};

void BM_RankListStore(benchmark::State& state) { RunRank(state, TOP_TEN, false); }
void BM_RankListRedis(benchmark::State& state) { RunRank(state, TOP_TEN, true); }
void BM_RankMineStore(benchmark::State& state) { RunRank(state, MINE, false); }
void BM_RankMineRedis(benchmark::State& state) { RunRank(state, MINE, true); }
BENCHMARK(BM_RankListStore)->Arg(10000)->Arg(100000)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_RankListRedis)->Arg(10000)->Arg(100000)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_RankMineStore)->Arg(10000)->Arg(100000)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_RankMineRedis)->Arg(10000)->Arg(100000)->Unit(benchmark::kMicrosecond);

}  // namespace
}  // namespace bh
