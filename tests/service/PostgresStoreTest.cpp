// The service on PostgreSQL, where that store has rules of its own: the schema made on an empty
// database and refused when newer than this build, nicknames kept unique after NFC by the database
// itself, the read-then-write rules holding across two services on one database (as two processes
// would be), and a database that goes away and comes back while the same service runs on.
#include <algorithm>
#include <atomic>
#include <functional>
#include <thread>

#include "service/PgSchema.h"
#include "service/ServiceFixture.h"

namespace bh::test {
namespace {

using json = nlohmann::json;

// Sends JSON requests straight to BackendService::Handle and checks both the returned status and,
// through separate SQL, what the tables then hold. SetUp takes the PostgreSQL server shared by the
// whole test run and selects that store before the base fixture's SetUp runs. Call and SignIn make
// the requests, while RunSql writes to the same database behind the service's back. Since the
// server is shared, a test that stops it must also start it again.
class PostgresStoreTest : public ServiceTest {
public:
    LocalPostgres* server = nullptr;

    void SetUp() override {
        server = LocalPostgres::Shared();
        ASSERT_NE(server, nullptr);
        UsePostgres();
        ServiceTest::SetUp();
    }

    // Only the pool size differs from the fixture's settings, so two services opened with this
    // work on the same database.
    BackendServiceConfig PoolSettings(int32_t pool) {
        BackendServiceConfig config = Settings();
        config.connections = pool;
        return config;
    }

    // The session key is left out altogether when `session` is empty, as for the login calls,
    // which have none yet.
    static json Call(BackendService& on, const std::string& op, const std::string& session, json args = json::object()) {
        json request = {{"op", op}, {"args", std::move(args)}};
        if (!session.empty()) request["session"] = session;
        return on.Handle(request);
    }

    // Uses EXPECT because a gtest ASSERT cannot return from a non-void function. A failed login
    // yields an empty object, so a caller's value("session", "") gives "" instead of throwing.
    json SignIn(BackendService& on, const std::string& subject) {
        const json answer = Call(on, "login.federation", "",
                                 {{"idToken", IdToken(subject)}, {"federation", "google"}, {"extra", "gpgs"}});
        EXPECT_TRUE(answer.contains("auth")) << answer.dump();
        return answer.value("auth", json::object());
    }

    // Runs `sql` with bound text values on the test's database, apart from the service.
    std::string RunSql(const std::string& sql, const std::vector<std::string>& values = {}) {
        // Returns "" on success and the exception's text otherwise, so a test can search it for a
        // constraint's name. A nontransaction commits each statement by itself, so nothing is left
        // to commit. The pointers borrow from `values`, which must stay unchanged until the
        // statement has run.
        try {
            pqxx::connection connection(postgresUrl);
            pqxx::nontransaction run(connection);
            std::vector<const char*> pointers;
            for (const std::string& v : values) pointers.push_back(v.c_str());
            connection.prepare("q", sql);
            run.exec_prepared("q", pqxx::prepare::make_dynamic_params(pointers));
            return {};
        } catch (const std::exception& e) {
            return e.what();
        }
    }
};

TEST_F(PostgresStoreTest, AnEmptyDatabaseGetsTheSchemaOnceAndANewerOneIsRefusedUntouched) {
    const std::string known = std::to_string(PostgresSchemaVersion());
    EXPECT_EQ(Query("SELECT version FROM schema_version"), std::vector<std::string>{known});
    EXPECT_EQ(Query("SELECT COUNT(*) FROM coupons"), std::vector<std::string>{"4"});
    // Opening again migrates nothing and seeds nothing twice.
    OpenService(Settings());
    EXPECT_EQ(Query("SELECT COUNT(*) FROM coupon_serials"), std::vector<std::string>{"5"});
    EXPECT_EQ(Query("SELECT COUNT(*) FROM schema_version"), std::vector<std::string>{"1"});

    // The running service is let go first, so the refusal below comes from a fresh Open that meets
    // the raised version.
    service.reset();
    const std::string newer = std::to_string(PostgresSchemaVersion() + 1);
    ASSERT_EQ(RunSql("UPDATE schema_version SET version = $1", {newer}), "");
    std::string error;
    EXPECT_EQ(BackendService::Open(Settings(), error), nullptr);
    EXPECT_NE(error.find("newer than this server knows"), std::string::npos) << error;
    EXPECT_EQ(error.find('\n'), std::string::npos) << error;
    EXPECT_EQ(Query("SELECT version FROM schema_version"), std::vector<std::string>{newer});
}

TEST_F(PostgresStoreTest, NicknamesEqualAfterNfcAreRefusedByTheDatabaseItself) {
    // Written past the service, as another program might: "é" composed, then decomposed.
    const std::string insert =
        "INSERT INTO users(gamer_id, in_date, in_date_ms, federation, subject, nickname) "
        "VALUES($1, '2026-06-15T01:00:00.000Z', 0, 'google', $1, $2)";
    // C3 A9 is the single code point U+00E9, while 65 CC 81 is "e" followed by U+0301; the bytes
    // differ but NFC makes them equal. The ids differ on each insert, so only the nickname can
    // collide. Plain "cafe" is another name and passes, which leaves two rows.
    ASSERT_EQ(RunSql(insert, {"a", "caf\xC3\xA9"}), "");
    const std::string refused = RunSql(insert, {"b", "cafe\xCC\x81"});
    EXPECT_NE(refused.find("users_nickname_nfc"), std::string::npos) << refused;
    EXPECT_EQ(RunSql(insert, {"c", "cafe"}), "");
    EXPECT_EQ(Query("SELECT COUNT(*) FROM users"), std::vector<std::string>{"2"});
}

TEST_F(PostgresStoreTest, RacedRulesHoldAcrossTwoServicesOnOneDatabase) {
    OpenService(PoolSettings(4));
    std::string error;
    std::shared_ptr<BackendService> other = BackendService::Open(PoolSettings(4), error);
    ASSERT_TRUE(other) << error;
    // Even callers go to one service and odd ones to the other, so the 12 calls split six and six
    // and no lock inside a single service could decide the race.
    const auto on = [&](int i) -> BackendService& { return i % 2 == 0 ? *service : *other; };
    const int count = 12;
    std::vector<std::string> sessions;
    for (int i = 0; i < count; ++i) sessions.push_back(SignIn(on(i), "racer-" + std::to_string(i)).value("session", ""));

    struct Case {
        const char* name;
        std::function<json(int)> call;
        int winner;
        int loser;
    };
    // In the Score case all callers use sessions[0], since the contest is over one player's row;
    // the odd ones thereby present a session opened on the other service. The other cases race 12
    // different players.
    const Case cases[] = {
        {"single-use coupon", [&](int i) { return Call(on(i), "coupon.use", sessions[i], {{"code", "FIRSTTIDE"}}); },
         200, 410},
        {"serial code", [&](int i) { return Call(on(i), "coupon.use", sessions[i], {{"code", "SEA-0003-KRAKEN"}}); },
         200, 409},
        {"one Score row",
         [&](int i) { return Call(on(i), "table.insert", sessions[0], {{"table", "Score"}, {"values", {{"Score", 9}}}}); },
         200, 409},
        {"one nickname", [&](int i) { return Call(on(i), "nickname.update", sessions[i], {{"nickname", "바다괴물"}}); },
         204, 409},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const std::vector<int> statuses = Race(count, c.call);
        // One winner and 11 losers add up to all 12 calls, so a stray 500 or a second success
        // fails one of the two counts.
        EXPECT_EQ(std::count(statuses.begin(), statuses.end(), c.winner), 1);
        EXPECT_EQ(std::count(statuses.begin(), statuses.end(), c.loser), count - 1);
    }
    // A device token is good for one login: the first caller gets 200 and the other 11 get 401,
    // whichever service they ask.
    const std::string device = SignIn(*service, "token-spender").value("device", "");
    const std::vector<int> spent = Race(count, [&](int i) { return Call(on(i), "login.token", "", {{"deviceToken", device}}); });
    EXPECT_EQ(std::count(spent.begin(), spent.end(), 200), 1);
    EXPECT_EQ(std::count(spent.begin(), spent.end(), 401), count - 1);

    EXPECT_EQ(Query("SELECT COUNT(*) FROM coupon_uses WHERE code = 'FIRSTTIDE'"), std::vector<std::string>{"1"});
    EXPECT_EQ(Query("SELECT COUNT(*) FROM score_rows"), std::vector<std::string>{"1"});
    EXPECT_EQ(Query("SELECT COUNT(*) FROM users WHERE nickname IS NOT NULL"), std::vector<std::string>{"1"});
}

TEST_F(PostgresStoreTest, ADatabaseThatGoesAwayFailsCallsAndTheSameServiceRecoversWhenItIsBack) {
    OpenService(PoolSettings(3));
    const std::string session = SignIn(*service, "steady").value("session", "");
    ASSERT_EQ(Call(*service, "table.insert", session, {{"table", "Score"}, {"values", {{"Score", 1}}}}).value("status", 0), 200);

    // The destructor also runs when an ASSERT leaves the test early. Without it, later tests would
    // find the shared server stopped. Start returns at once if the server is already running.
    struct Restart {  // PostgreSQL is running again when the test ends, whatever happened
        LocalPostgres* server;
        ~Restart() { server->Start(); }
    } restart{server};
    ASSERT_TRUE(server->Stop());
    // Six calls are twice the pool of 3, so the failure must stay a plain 500 on repeated use, not
    // just on the first call.
    for (int i = 0; i < 6; ++i) {
        SCOPED_TRACE(i);
        EXPECT_EQ(Call(*service, "rank.mine", session, {{"uuid", SCORE_RANK_UUID}, {"gap", 0}}).value("status", 0), 500);
        EXPECT_FALSE(service->StoreAnswers());
    }
    ASSERT_TRUE(server->Start());
    // Each connection of the pool opens again on its next use, at most once per interval.
    bool back = false;
    // Polls up to 100 times with 50 ms between tries, about 5 s of waiting plus the time the
    // checks take.
    for (int i = 0; i < 100 && !back; ++i) {
        back = service->StoreAnswers();
        if (!back) std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
    ASSERT_TRUE(back);
    // The session from before the outage is used again, without a new login.
    for (int i = 0; i < 6; ++i) {
        SCOPED_TRACE(i);
        const json update = Call(*service, "table.mine", session, {{"table", "Score"}});
        EXPECT_EQ(update.value("status", 0), 200) << update.dump();
    }
    // The server restarts on the same data directory, so the score of 1 written before the stop
    // must still be there.
    EXPECT_EQ(Query("SELECT score FROM score_rows"), std::vector<std::string>{"1"});
}

// A database stopped while calls keep coming: one line when the outage begins, a count at most once
// a second while it lasts and one line when it ends, not a line per call.
TEST_F(PostgresStoreTest, AnOutageIsLoggedWhenItBeginsAndEndsWithCountsAtMostOnceASecond) {
    OpenService(PoolSettings(3));
    const std::string session = SignIn(*service, "outage").value("session", "");
    ASSERT_FALSE(session.empty());
    {
        std::lock_guard lock(logMutex);
        serviceLog.clear();
    }
    struct Restart {  // PostgreSQL running again, whatever happens
        LocalPostgres* server;
        ~Restart() { server->Start(); }
    } restart{server};
    ASSERT_TRUE(server->Stop());
    int failed = 0;
    const auto until = std::chrono::steady_clock::now() + std::chrono::milliseconds(2500);
    while (std::chrono::steady_clock::now() < until) {
        const json answer = Call(*service, "table.insert", session, {{"table", "Score"}, {"values", {{"Score", 1}}}});
        failed += answer.value("status", 0) == 500 ? 1 : 0;
        Call(*service, "user.info", session);
    }
    ASSERT_TRUE(server->Start());
    const auto back = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    while (Call(*service, "user.info", session).value("status", 0) != 200 && std::chrono::steady_clock::now() < back) {
    }
    std::vector<std::string> lines;
    {
        std::lock_guard lock(logMutex);
        lines = serviceLog;
    }
    std::string all;
    int began = 0, counted = 0, ended = 0;
    for (const std::string& line : lines) {
        all += line + "\n";
        began += line.find("the store is away") != std::string::npos ? 1 : 0;
        counted += line.find("the store is still away") != std::string::npos ? 1 : 0;
        ended += line.find("the store is back after") != std::string::npos ? 1 : 0;
    }
    EXPECT_GT(failed, 20);
    EXPECT_EQ(began, 1) << all;
    EXPECT_EQ(ended, 1) << all;
    EXPECT_LE(counted, 3) << all;
    EXPECT_LE(lines.size(), 8u) << all;
}

}  // namespace
}  // namespace bh::test
