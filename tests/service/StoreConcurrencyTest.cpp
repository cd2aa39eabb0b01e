// The service's store under many threads and processes: row keys made by the database (two
// services on one file, one clock), the read-then-write rules kept by their transactions when
// requests race on a pool of connections, and readers served beside the writers.
#include <atomic>
#include <algorithm>
#include <functional>
#include <thread>

#include "service/ServiceFixture.h"

namespace bh::test {
namespace {

using json = nlohmann::json;

class StoreConcurrencyTest : public StoreTest {
public:
    static json Call(BackendService& on, const std::string& op, const std::string& session, json args = json::object()) {
        json request = {{"op", op}, {"args", std::move(args)}};
        if (!session.empty()) request["session"] = session;
        return on.Handle(request);
    }

    std::string SignIn(BackendService& on, const std::string& subject) {
        const json answer = Call(on, "login.federation", "",
                                 {{"idToken", IdToken(subject)}, {"federation", "google"}, {"extra", "gpgs"}});
        EXPECT_TRUE(answer.contains("auth")) << answer.dump();
        return answer.contains("auth") ? answer["auth"]["session"].get<std::string>() : std::string();
    }

    static json InsertScore(BackendService& on, const std::string& session, int score) {
        return Call(on, "table.insert", session, {{"table", "Score"}, {"values", {{"Score", score}}}});
    }
};

TEST_P(StoreConcurrencyTest, TwoServicesOnOneStoreMakeDistinctRowKeysAtTheSameMillisecond) {
    std::string error;
    auto second = BackendService::Open(Settings(), error);  // another process's service, the same clock
    ASSERT_TRUE(second) << error;
    std::vector<std::string> keys;
    for (int i = 0; i < 3; ++i) {
        for (BackendService* on : {service.get(), second.get()}) {
            const std::string session = SignIn(*on, "player-" + std::to_string(keys.size()));
            const json inserted = InsertScore(*on, session, 1);
            ASSERT_EQ(inserted["status"], 200) << inserted.dump();
            keys.push_back(inserted["inDate"]);
        }
    }
    for (std::size_t i = 1; i < keys.size(); ++i) EXPECT_LT(keys[i - 1], keys[i]) << "row " << i;
    // New accounts' keys come from the same sequence: the next row is later still.
    const json info = Call(*service, "user.info", SignIn(*service, "late-comer"));
    EXPECT_GT(info["body"]["row"]["inDate"].get<std::string>(), keys.back());
}

TEST_P(StoreConcurrencyTest, RacedRulesHoldOnAPoolOfConnectionsAndReadersAreServedBeside) {
    BackendServiceConfig config = Settings();
    config.connections = 4;
    OpenService(std::move(config));
    const int count = 16;
    std::vector<std::string> sessions;
    for (int i = 0; i < count; ++i) sessions.push_back(SignIn(*service, "racer-" + std::to_string(i)));

    struct Case {
        const char* name;
        std::function<json(int)> call;
        int winner;
        int loser;
    };
    const Case cases[] = {
        {"single-use coupon", [&](int i) { return Call(*service, "coupon.use", sessions[i], {{"code", "FIRSTTIDE"}}); },
         200, 410},
        {"serial code", [&](int i) { return Call(*service, "coupon.use", sessions[i], {{"code", "SEA-0002-KRAKEN"}}); },
         200, 409},
        {"one Score row", [&](int) { return InsertScore(*service, sessions[0], 5); }, 200, 409},
        {"one nickname", [&](int i) { return Call(*service, "nickname.update", sessions[i], {{"nickname", "같은이름"}}); },
         204, 409},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const std::vector<int> statuses = Race(count, c.call);
        EXPECT_EQ(std::count(statuses.begin(), statuses.end(), c.winner), 1);
        EXPECT_EQ(std::count(statuses.begin(), statuses.end(), c.loser), count - 1);
    }
    // Device tokens are spent once: the same token raced logs in once.
    const json login = Call(*service, "login.federation", "",
                            {{"idToken", IdToken("token-spender")}, {"federation", "google"}, {"extra", "gpgs"}});
    const std::string device = login["auth"]["device"];
    const std::vector<int> spent =
        Race(count, [&](int) { return Call(*service, "login.token", "", {{"deviceToken", device}}); });
    EXPECT_EQ(std::count(spent.begin(), spent.end(), 200), 1);
    EXPECT_EQ(std::count(spent.begin(), spent.end(), 401), count - 1);

    // Writers and readers at once: every answer is a success, and the rows are all there.
    const std::vector<int> mixed = Race(count, [&](int i) {
        return i % 2 == 0 ? InsertScore(*service, sessions[static_cast<std::size_t>(i + 1)], i)
                          : Call(*service, "rank.list", sessions[0], {{"uuid", SCORE_RANK_UUID}, {"limit", 50}});
    });
    EXPECT_EQ(std::count(mixed.begin(), mixed.end(), 200), count);
    EXPECT_EQ(Query("SELECT COUNT(DISTINCT in_date) FROM score_rows"), std::vector<std::string>{"9"});
}

INSTANTIATE_STORE_SUITE(StoreConcurrencyTest);

}  // namespace
}  // namespace bh::test
