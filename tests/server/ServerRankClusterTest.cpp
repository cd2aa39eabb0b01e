// Three brinehulk-server processes on one PostgreSQL and one Redis: the rank and the account limits
// they share. The oracle: after random score updates spread over the three, every player's rank and
// place (rank.mine) and the top ten (rank.list), asked of any process, equal what an independent SQL
// query (window functions over the store's rows) computes, and the answers came from the Redis
// index; again after FLUSHALL (rebuilt), and after Redis was stopped (the store answering) and
// started again (rebuilt). A burst of one account spread over two processes is refused past the
// shared burst; with Redis gone the processes fall back to their own buckets, quickly.
#include <array>
#include <atomic>
#include <map>
#include <random>
#include <thread>

#include "server/ServerFixture.h"
#include "service/BackendService.h"
#include "service/LocalPostgres.h"
#include "service/LocalRedis.h"
#include "service/RedisLink.h"

namespace bh::test {
namespace {

using json = nlohmann::json;
using namespace std::chrono_literals;

constexpr int PROCESSES = 3;
constexpr const char* MARKER = "bh:rank:{8e2f3a1c-5b7d-4c19-9a60-0d4e7b2c1f58}:built";

class ServerRankClusterTest : public ServerTest {
public:
    std::string databaseUrl;
    std::unique_ptr<LocalRedis> redisServer;
    std::unique_ptr<RedisLink> redis;
    ServerProcess servers[PROCESSES];

    struct Player {
        std::string subject;
        std::string session;
        std::string inDate;
    };
    std::vector<Player> players;
    std::mt19937 random{1414};

    void SetUp() override {
        ServerTest::SetUp();
        LocalPostgres* database = LocalPostgres::Shared();
        ASSERT_NE(database, nullptr);
        databaseUrl = database->NewDatabase();
        std::string error;
        redisServer = LocalRedis::Launch(error);
        ASSERT_TRUE(redisServer) << error;
        redis = RedisLink::Open(redisServer->Url(), RedisLinkSettings{}, error);
        ASSERT_TRUE(redis) << error;
    }

    void StartServers(int count) {
        for (int i = 0; i < count; ++i) {
            std::vector<std::string> args = {"--listen",       "127.0.0.1:0",
                                             "--data-dir",     (dir / ("data" + std::to_string(i))).string(),
                                             "--id-token-public-key", identity->ServerKeyFile().string(),
                                             "--db",           databaseUrl,
                                             "--db-pool",      "3",
                                             "--service-threads", "3",
                                             "--redis",        redisServer->Url()};
            ASSERT_TRUE(servers[i].Start(args)) << servers[i].Log();
        }
    }

    load::Endpoint At(int process) const {
        load::Endpoint e;
        e.port = servers[process].Port();
        return e;
    }

    // Signs `count` players in, each through the next process, with a nickname and a row of score 0.
    void AddPlayers(int count) {
        std::vector<std::unique_ptr<load::HttpConnection>> http;
        for (int i = 0; i < PROCESSES; ++i) http.push_back(std::make_unique<load::HttpConnection>(At(i)));
        for (int i = 0; i < count; ++i) {
            load::HttpConnection& on = *http[static_cast<std::size_t>(i % PROCESSES)];
            Player p;
            p.subject = "oracle-" + std::to_string(i);
            p.session = i % 5 == 4 ? SignIn(on, p.subject) : SignInWithNickname(on, p.subject);
            ASSERT_FALSE(p.session.empty());
            const json row = Call(on, "table.insert", p.session, {{"table", "Score"}, {"values", {{"Score", 0}}}});
            ASSERT_EQ(row.value("status", 0), 200) << row.dump();
            p.inDate = row["body"]["inDate"].get<std::string>();
            players.push_back(std::move(p));
        }
    }

    // `updates` random raises and lowerings from a small range (many ties), from four threads, each
    // call through a random process; every one must be answered 204.
    void Workload(int updates) {
        std::atomic<int> failures{0};
        std::vector<std::thread> threads;
        // Each thread's seed drawn here: the fixture's engine is not shared across threads.
        std::array<unsigned, 4> seeds{};
        for (unsigned& seed : seeds) seed = static_cast<unsigned>(random());
        for (int t = 0; t < 4; ++t)
            threads.emplace_back([&, t] {
                std::mt19937 mine(static_cast<unsigned>(t) * 7919u + seeds[static_cast<std::size_t>(t)]);
                std::vector<std::unique_ptr<load::HttpConnection>> http;
                for (int i = 0; i < PROCESSES; ++i) http.push_back(std::make_unique<load::HttpConnection>(At(i)));
                for (int i = 0; i < updates / 4; ++i) {
                    const Player& p = players[mine() % players.size()];
                    const json done = Call(*http[mine() % PROCESSES], "table.update", p.session,
                                           {{"table", "Score"}, {"inDate", p.inDate},
                                            {"values", {{"Score", static_cast<int>(mine() % 25)}}}});
                    if (done.value("status", 0) != 204) ++failures;
                }
            });
        for (std::thread& t : threads) t.join();
        EXPECT_EQ(failures.load(), 0);
    }

    struct OracleRow {
        std::string nickname;  // "" for none
        int64_t score = 0;
        std::string inDate;
        int64_t rank = 0;
        int64_t place = 0;
    };
    // Computed apart from the service: PostgreSQL's own RANK() and ROW_NUMBER() over the rows.
    std::vector<OracleRow> Oracle() {
        std::vector<OracleRow> rows;
        pqxx::connection connection(databaseUrl);
        pqxx::nontransaction run(connection);
        for (const auto& r : run.exec(
                 "SELECT COALESCE(u.nickname, ''), s.score, s.in_date, RANK() OVER (ORDER BY s.score DESC), "
                 "ROW_NUMBER() OVER (ORDER BY s.score DESC, s.updated_ms, s.in_date, s.user_id) AS place "
                 "FROM score_rows s JOIN users u ON u.id = s.user_id ORDER BY place"))
            rows.push_back({r[0].as<std::string>(), r[1].as<int64_t>(), r[2].as<std::string>(), r[3].as<int64_t>(),
                            r[4].as<int64_t>()});
        return rows;
    }

    // A typed column's text ("" when missing), read without asserting on the shape.
    static std::string Column(const json& row, const char* name, const char* type) {
        if (!row.is_object() || !row.contains(name) || !row[name].is_object() || !row[name].contains(type)) return "";
        return row[name][type].is_string() ? row[name][type].get<std::string>() : "";
    }

    static void ExpectRow(const json& row, const OracleRow& want, const std::string& where) {
        EXPECT_EQ(Column(row, "rank", "N"), std::to_string(want.rank)) << where;
        EXPECT_EQ(Column(row, "index", "N"), std::to_string(want.place - 1)) << where;
        EXPECT_EQ(Column(row, "score", "N"), std::to_string(want.score)) << where;
        EXPECT_EQ(Column(row, "inDate", "S"), want.inDate) << where;
        EXPECT_EQ(Column(row, "nickname", "S"), want.nickname) << where;
        if (want.nickname.empty()) {
            EXPECT_FALSE(row.is_object() && row.contains("nickname")) << where;
        }
    }

    // Every player's rank.mine (gap 0, and gap 2 for some) and each process's rank.list, against the oracle.
    void ExpectOracle(const std::string& when) {
        const std::vector<OracleRow> oracle = Oracle();
        ASSERT_EQ(oracle.size(), players.size());
        std::map<std::string, std::size_t> byInDate;
        for (std::size_t i = 0; i < oracle.size(); ++i) byInDate[oracle[i].inDate] = i;
        std::vector<std::unique_ptr<load::HttpConnection>> http;
        for (int i = 0; i < PROCESSES; ++i) http.push_back(std::make_unique<load::HttpConnection>(At(i)));
        for (int process = 0; process < PROCESSES; ++process) {
            const json top = Call(*http[process], "rank.list", players[0].session, {{"uuid", SCORE_RANK_UUID}, {"limit", 10}});
            ASSERT_EQ(top.value("status", 0), 200) << top.dump();
            EXPECT_EQ(top["body"]["totalCount"], players.size());
            ASSERT_EQ(top["body"]["rows"].size(), std::min<std::size_t>(10, oracle.size()));
            for (std::size_t i = 0; i < top["body"]["rows"].size(); ++i)
                ExpectRow(top["body"]["rows"][i], oracle[i], when + ": top row " + std::to_string(i) + " of process " +
                                                              std::to_string(process));
        }
        for (std::size_t i = 0; i < players.size(); ++i) {
            const int gap = i % 7 == 0 ? 2 : 0;
            const json mine = Call(*http[random() % PROCESSES], "rank.mine", players[i].session,
                                   {{"uuid", SCORE_RANK_UUID}, {"gap", gap}});
            ASSERT_EQ(mine.value("status", 0), 200) << mine.dump();
            const std::size_t at = byInDate.at(players[i].inDate);
            const std::size_t first = at >= static_cast<std::size_t>(gap) ? at - gap : 0;
            const std::size_t last = std::min(oracle.size() - 1, at + gap);
            ASSERT_EQ(mine["body"]["rows"].size(), last - first + 1) << when << ": player " << i;
            for (std::size_t k = first; k <= last; ++k)
                ExpectRow(mine["body"]["rows"][k - first], oracle[k], when + ": player " + std::to_string(i));
        }
    }

    // A counter of /metrics, summed over the processes: the number after "NAME{LABEL} ".
    int64_t Metric(const std::string& name, const std::string& label) {
        int64_t sum = 0;
        const std::string key = name + "{" + label + "} ";
        for (int i = 0; i < PROCESSES; ++i) {
            if (servers[i].Pid() <= 0) continue;
            load::HttpConnection http(At(i));
            const load::HttpAnswer answer = http.Request("GET", "/metrics");
            const std::size_t at = answer.body.find(key);
            if (at == std::string::npos) continue;
            const std::size_t digits = answer.body.find_first_not_of("0123456789", at + key.size());
            const std::string number = answer.body.substr(at + key.size(), digits == std::string::npos
                                                                               ? std::string::npos
                                                                               : digits - at - key.size());
            if (!number.empty()) sum += std::stoll(number);
        }
        return sum;
    }
    int64_t FromIndex() { return Metric("brinehulk_rank_answers_total", "source=\"index\""); }
    int64_t FromStore() { return Metric("brinehulk_rank_answers_total", "source=\"store\""); }

    // Waits until the index's marker has stood for well over the processes' look interval: each of
    // them that missed a write has cleared it once, and the last rebuild is whole.
    bool WaitSettled(std::chrono::milliseconds within) {
        const auto until = std::chrono::steady_clock::now() + within;
        int present = 0;
        while (std::chrono::steady_clock::now() < until) {
            present = redis->Command({"EXISTS", MARKER}).AsInteger().value_or(0) == 1 ? present + 1 : 0;
            if (present >= 30) return true;  // 1.5 s
            std::this_thread::sleep_for(50ms);
        }
        return false;
    }

    // The rank answers asked by one ExpectOracle: a top ten per process and one per player.
    int64_t OracleCalls() const { return PROCESSES + static_cast<int64_t>(players.size()); }
};

TEST_F(ServerRankClusterTest, RanksFromRedisEqualTheSqlOracleThroughFlushesAndRestarts) {
    StartServers(PROCESSES);
    AddPlayers(45);
    ASSERT_TRUE(WaitSettled(10s));
    Workload(400);
    int64_t before = FromIndex();
    ExpectOracle("after the workload");
    EXPECT_EQ(FromIndex() - before, OracleCalls());

    ASSERT_TRUE(redis->Command({"FLUSHALL"}).Ok());
    ExpectOracle("right after FLUSHALL");  // from the store or the rebuilt index: equal either way
    ASSERT_TRUE(WaitSettled(10s));
    Workload(100);
    before = FromIndex();
    ExpectOracle("after the rebuild");
    EXPECT_EQ(FromIndex() - before, OracleCalls());

    ASSERT_TRUE(redisServer->Stop());
    Workload(100);  // answered by the store alone; no write reaches Redis
    const int64_t storeBefore = FromStore();
    ExpectOracle("with Redis stopped");
    EXPECT_EQ(FromStore() - storeBefore, OracleCalls());
    ASSERT_TRUE(redisServer->Start());
    ASSERT_TRUE(WaitSettled(15s));
    before = FromIndex();
    ExpectOracle("after Redis came back");
    EXPECT_EQ(FromIndex() - before, OracleCalls());
}

TEST_F(ServerRankClusterTest, AnAccountsBurstOverTwoProcessesIsRefusedPastTheSharedBurst) {
    StartServers(2);
    std::string session;
    {
        load::HttpConnection http(At(0));
        session = SignIn(http, "bursty");
        ASSERT_FALSE(session.empty());
    }
    load::HttpConnection a(At(0)), b(At(1));
    // Nickname checks: a burst of 5, one more a second. Twelve at once, alternating processes.
    const auto start = std::chrono::steady_clock::now();
    int allowed = 0, refused = 0;
    for (int i = 0; i < 12; ++i) {
        const load::HttpAnswer answer =
            (i % 2 == 0 ? a : b).Call(Request("nickname.check", session, {{"nickname", "폭주" + std::to_string(i)}}).dump());
        if (answer.status == 429) {
            ++refused;
            EXPECT_TRUE(answer.headers.count("retry-after"));
        } else if (answer.status == 200) {
            ++allowed;
        }
    }
    const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    EXPECT_GE(allowed, 5);
    EXPECT_LE(allowed, 5 + static_cast<int>(seconds) + 1) << "each process let its own burst through";
    EXPECT_EQ(allowed + refused, 12);
    EXPECT_GE(Metric("brinehulk_rate_limit_decisions_total", "where=\"redis\""), 12);

    // Redis gone: each process decides alone, answering at once rather than refusing every call.
    ASSERT_TRUE(redisServer->Stop());
    for (load::HttpConnection* on : {&a, &b}) {
        const auto asked = std::chrono::steady_clock::now();
        const load::HttpAnswer answer = on->Call(Request("user.info", session).dump());
        EXPECT_EQ(answer.status, 200) << answer.body;
        EXPECT_LT(std::chrono::steady_clock::now() - asked, 3s);
    }
    EXPECT_GE(Metric("brinehulk_rate_limit_decisions_total", "where=\"local\""), 2);
}

}  // namespace
}  // namespace bh::test
