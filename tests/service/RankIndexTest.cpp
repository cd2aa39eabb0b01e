// The rank's Redis index against the store's own answers: a second service on the same PostgreSQL
// database without Redis is the oracle, and every answer of the indexed one (rows, ranks, places,
// nicknames, the count) must equal it byte for byte, after random scores with many ties in score and
// update time; and again after the index was lost in each way it can be (flushed, a write that did
// not reach Redis, Redis restarted empty, a marker of another Redis instance, a rebuild lock held
// by another process), with the store answering meanwhile.
#include <random>

#include "tests/WaitFor.h"
#include "tests/service/ServiceFixture.h"

namespace bh::test {
namespace {

using json = nlohmann::json;
using namespace std::chrono_literals;

constexpr const char* MARKER = "bh:rank:{8e2f3a1c-5b7d-4c19-9a60-0d4e7b2c1f58}:built";
constexpr const char* LOCK = "bh:rank:{8e2f3a1c-5b7d-4c19-9a60-0d4e7b2c1f58}:rebuilding";
constexpr const char* ROWS = "bh:rank:{8e2f3a1c-5b7d-4c19-9a60-0d4e7b2c1f58}:rows";

class RankIndexTest : public ServiceTest {
public:
    struct Player {
        std::string session;
        std::string inDate;
    };
    std::unique_ptr<LocalRedis> ownRedis;  // for the tests that stop it
    std::unique_ptr<RedisLink> redis;
    std::shared_ptr<BackendService> plain;  // the same store, no index: the oracle
    std::vector<Player> players;
    std::mt19937 random{14};

    void SetUp() override {
        UsePostgres();
        ASSERT_FALSE(postgresUrl.empty());
        std::string error;
        ownRedis = LocalRedis::Launch(error);
        ASSERT_TRUE(ownRedis) << error;
        redisUrl = ownRedis->Url();
        RedisLinkSettings quick;
        quick.commandTimeout = 500ms;
        redis = RedisLink::Open(redisUrl, quick, error);
        ASSERT_TRUE(redis) << error;
        ServiceTest::SetUp();
        ASSERT_TRUE(service->RankIndexReady(10s));
        BackendServiceConfig oracle = Settings();
        oracle.redisUrl.clear();
        plain = BackendService::Open(oracle, error);
        ASSERT_TRUE(plain) << error;
    }

    json Call(BackendService& on, const std::string& op, const std::string& session, json args) {
        json request = {{"op", op}, {"args", std::move(args)}};
        if (!session.empty()) request["session"] = session;
        return on.Handle(request);
    }

    // `count` players, some without a nickname, each with a row of score 0.
    void AddPlayers(int count) {
        for (int i = 0; i < count; ++i) {
            const std::string subject = "ranked-" + std::to_string(players.size());
            const json login = Call(*service, "login.federation", "", {{"idToken", IdToken(subject)}, {"federation", "google"}});
            ASSERT_EQ(login.value("status", 0), 201) << login.dump();
            Player p{login["auth"]["session"].get<std::string>(), ""};
            if (players.size() % 4 != 3) {
                const json named =
                    Call(*service, "nickname.update", p.session, {{"nickname", "선수" + std::to_string(players.size())}});
                ASSERT_EQ(named.value("status", 0), 204) << named.dump();
            }
            const json row = Call(*service, "table.insert", p.session, {{"table", "Score"}, {"values", {{"Score", 0}}}});
            ASSERT_EQ(row.value("status", 0), 200) << row.dump();
            p.inDate = row["inDate"].get<std::string>();
            players.push_back(std::move(p));
        }
    }

    // Random raises and lowerings from a small range, the clock moving by 0 or 1 ms: many equal
    // scores, and equal scores with equal update times.
    void Scramble(int updates) {
        for (int i = 0; i < updates; ++i) {
            const Player& p = players[random() % players.size()];
            const json done = Call(*service, "table.update", p.session,
                                   {{"table", "Score"}, {"inDate", p.inDate}, {"values", {{"Score", int(random() % 12)}}}});
            ASSERT_EQ(done.value("status", 0), 204) << done.dump();
            if (random() % 2 == 0) now += 1ms;
        }
    }

    // Every rank answer of the indexed service equals the oracle's; `fromIndex`: all of them came
    // from the index (else: all from the store).
    void ExpectOracle(bool fromIndex) {
        const BackendService::RankAnswers before = service->RankAnswerCounts();
        int asked = 0;
        for (int64_t limit : {1, 10, 100}) {
            const json args = {{"uuid", SCORE_RANK_UUID}, {"limit", limit}};
            EXPECT_EQ(Call(*service, "rank.list", players[0].session, args), Call(*plain, "rank.list", players[0].session, args))
                << "limit " << limit;
            ++asked;
        }
        for (std::size_t i = 0; i < players.size(); ++i)
            for (int64_t gap : {0, 2, 25}) {
                const json args = {{"uuid", SCORE_RANK_UUID}, {"gap", gap}};
                const json mine = Call(*service, "rank.mine", players[i].session, args);
                EXPECT_EQ(mine.value("status", 0), 200);
                EXPECT_EQ(mine, Call(*plain, "rank.mine", players[i].session, args)) << "player " << i << " gap " << gap;
                ++asked;
            }
        const BackendService::RankAnswers after = service->RankAnswerCounts();
        EXPECT_EQ(after.fromIndex - before.fromIndex, fromIndex ? asked : 0);
        EXPECT_EQ(after.fromStore - before.fromStore, fromIndex ? 0 : asked);
    }

    bool MarkerThere() { return redis->Command({"EXISTS", MARKER}).AsInteger().value_or(0) == 1; }
    // The calls of `command` Redis has served so far, by its INFO commandstats.
    int64_t Served(const std::string& command) {
        const RedisReply info = redis->Command({"INFO", "commandstats"});
        const std::string key = "cmdstat_" + command + ":calls=";
        const std::size_t at = info.text.find(key);
        return at == std::string::npos ? 0 : std::stoll(info.text.substr(at + key.size()));
    }
};

TEST_F(RankIndexTest, AnswersEqualTheStoresWithManyTies) {
    AddPlayers(40);
    ExpectOracle(true);  // all at 0: one rank shared by all
    Scramble(300);
    ExpectOracle(true);
    // A player new since: found in the index at once, and a player without a row is the store's 404.
    const json login = Call(*service, "login.federation", "", {{"idToken", IdToken("no-row")}, {"federation", "google"}});
    const json none = Call(*service, "rank.mine", login["auth"]["session"].get<std::string>(),
                           {{"uuid", SCORE_RANK_UUID}, {"gap", 1}});
    EXPECT_EQ(none.value("status", 0), 404);
}

TEST_F(RankIndexTest, AFlushedIndexIsRebuiltWhileTheStoreAnswers) {
    AddPlayers(12);
    Scramble(60);
    ASSERT_TRUE(redis->Command({"FLUSHALL"}).Ok());
    // Asked at once, before the keeper looks again: the index finds its marker gone, the store answers.
    const json args = {{"uuid", SCORE_RANK_UUID}, {"limit", 10}};
    EXPECT_EQ(Call(*service, "rank.list", players[0].session, args), Call(*plain, "rank.list", players[0].session, args));
    ASSERT_TRUE(service->RankIndexReady(10s));
    EXPECT_TRUE(MarkerThere());
    Scramble(30);
    ExpectOracle(true);
}

TEST_F(RankIndexTest, AWriteThatMissesRedisIsAnsweredByTheStoreUntilTheIndexIsRebuilt) {
    AddPlayers(12);
    Scramble(40);
    // Redis stays up with its rows, but takes no write for a while: the raise below misses it.
    ASSERT_TRUE(redis->Command({"CLIENT", "PAUSE", "3000", "WRITE"}).Ok());
    const auto paused = std::chrono::steady_clock::now();
    const json raised = Call(*service, "table.update", players[5].session,
                             {{"table", "Score"}, {"inDate", players[5].inDate}, {"values", {{"Score", 500}}}});
    ASSERT_EQ(raised.value("status", 0), 204);  // the store took it: the answer does not wait on Redis
    EXPECT_LT(std::chrono::steady_clock::now() - paused, 2500ms) << "a write waited well past Redis's time-out";
    if (std::chrono::steady_clock::now() - paused < 2500ms) {
        const json top = Call(*service, "rank.list", players[0].session, {{"uuid", SCORE_RANK_UUID}, {"limit", 1}});
        EXPECT_EQ(top["body"]["rows"][0]["score"]["N"], "500");  // from the store, with the raise
    }
    std::this_thread::sleep_for(3100ms - (std::chrono::steady_clock::now() - paused));
    ASSERT_TRUE(service->RankIndexReady(10s));
    ExpectOracle(true);
}

TEST_F(RankIndexTest, RedisRestartedEmptyIsRebuiltAndTheStoreAnswersWhileItIsAway) {
    AddPlayers(10);
    Scramble(40);
    ASSERT_TRUE(ownRedis->Stop());
    Scramble(20);  // every write answered, none reached Redis
    ExpectOracle(false);
    ASSERT_TRUE(ownRedis->Start());
    ASSERT_TRUE(service->RankIndexReady(10s));
    ExpectOracle(true);
}

TEST_F(RankIndexTest, AMarkerOfAnotherRedisInstanceIsNotTrusted) {
    AddPlayers(8);
    Scramble(30);
    // As after a Redis that came back from an old copy: its marker names the instance it was built
    // in, and rows it holds may be wrong.
    ASSERT_TRUE(redis->Command({"SET", MARKER, "an-older-instance"}).Ok());
    ASSERT_TRUE(redis->Command({"ZADD", ROWS, "-999999", "0000000000000000stale-row"}).Ok());
    ASSERT_TRUE(service->RankIndexReady(10s));
    ExpectOracle(true);
    EXPECT_EQ(redis->Command({"ZSCORE", ROWS, "0000000000000000stale-row"}).kind, RedisReply::Kind::Nil);
}

TEST_F(RankIndexTest, ARebuildLockHeldElsewhereLeavesTheStoreAnsweringUntilItExpires) {
    AddPlayers(8);
    Scramble(30);
    ASSERT_TRUE(redis->Command({"DEL", MARKER}).Ok());
    ASSERT_TRUE(redis->Command({"SET", LOCK, "another-process", "PX", "3000"}).Ok());
    // The keeper left the rebuild to the lock's holder: seen once it has looked at least once whole
    // since. It reads the marker once a look (twice at most in a look that rebuilds): three reads.
    // The holder keeps its lock meanwhile, as a rebuild renews it with each batch.
    const int64_t readsBefore = Served("get");
    EXPECT_TRUE(WaitFor([&] {
        redis->Command({"PEXPIRE", LOCK, "3000"});
        return Served("get") >= readsBefore + 3;
    }, 10s)) << "the keeper did not look";
    EXPECT_FALSE(MarkerThere());
    ExpectOracle(false);
    ASSERT_TRUE(service->RankIndexReady(10s));  // the lock expired: this process rebuilt it
    ExpectOracle(true);
}

}  // namespace
}  // namespace bh::test
