// brinehulk-server on PostgreSQL (--db, --db-pool): the same calls answered as on SQLite, and under
// load a database that stops gives 503 (never a wrong success) and is used again once it is back,
// with no restart of the server.
#include <array>
#include <atomic>
#include <map>
#include <mutex>
#include <thread>

#include "WaitFor.h"
#include "server/ServerFixture.h"
#include "service/BackendService.h"
#include "service/LocalPostgres.h"

namespace bh::test {
namespace {

using json = nlohmann::json;
using namespace std::chrono_literals;

class ServerPostgresTest : public ServerTest {
public:
    LocalPostgres* database = nullptr;
    std::string url;

    void SetUp() override {
        ServerTest::SetUp();
        database = LocalPostgres::Shared();
        ASSERT_NE(database, nullptr);
        url = database->NewDatabase();
    }
};

TEST_F(ServerPostgresTest, ADatabaseStoppedUnderLoadGives503AndTheServerRecoversByItself) {
    StartServer({"--db", url, "--db-pool", "3", "--service-threads", "3"});
    // The address as libpq reads it, each of its settings by name.
    EXPECT_NE(server.Log().find("user=brinehulk"), std::string::npos) << server.Log();
    EXPECT_NE(server.Log().find("host=127.0.0.1"), std::string::npos) << server.Log();
    std::vector<std::string> sessions;
    {
        load::HttpConnection http(Endpoint());
        for (int i = 0; i < 4; ++i) {
            sessions.push_back(SignIn(http, "loaded-" + std::to_string(i)));
            const json row = Call(http, "table.insert", sessions.back(), {{"table", "Score"}, {"values", {{"Score", i}}}});
            ASSERT_EQ(row.value("status", 0), 200) << row.dump();
        }
    }

    // Four clients call without pause until told to stop (bounded by the test's phases below).
    std::atomic<bool> stop{false};
    std::atomic<int> phase{0};  // 0: up, 1: down, 2: back
    std::mutex countsMutex;
    std::map<std::pair<int, int>, int> counts;  // (phase, HTTP status) -> answers
    std::array<int, 3> inFlight{};              // calls made in each phase still unanswered
    std::vector<std::thread> clients;
    for (std::size_t i = 0; i < sessions.size(); ++i)
        clients.emplace_back([&, i] {
            load::HttpConnection http(Endpoint());
            const std::string body = Request("rank.mine", sessions[i], {{"uuid", SCORE_RANK_UUID}, {"gap", 1}}).dump();
            while (!stop) {
                int at = 0;
                {
                    std::lock_guard lock(countsMutex);  // the phase is read and the call counted as one step
                    at = phase;
                    ++inFlight[at];
                }
                const load::HttpAnswer answer = http.Call(body, 5s);
                {
                    std::lock_guard lock(countsMutex);
                    ++counts[{at, answer.status}];
                    --inFlight[at];
                }
                std::this_thread::sleep_for(20ms);  // well inside an account's rate limit
            }
        });
    struct Finally {  // the clients stopped and PostgreSQL running again, whatever happened
        std::atomic<bool>& stop;
        std::vector<std::thread>& clients;
        LocalPostgres* database;
        ~Finally() {
            stop = true;
            for (std::thread& t : clients) t.join();
            database->Start();
        }
    } finally{stop, clients, database};

    const auto answered = [&](int at, int status) {
        std::lock_guard lock(countsMutex);
        return counts[{at, status}];
    };
    EXPECT_TRUE(WaitFor([&] { return answered(0, 200) >= 4; }, 10s));
    ASSERT_TRUE(database->Stop());
    phase = 1;
    EXPECT_TRUE(WaitFor([&] { return answered(1, 503) >= 4; }, 10s));
    {
        std::lock_guard lock(countsMutex);
        phase = 2;
    }
    // Started once no call counted as made while it was away is still open: none can meet it back.
    EXPECT_TRUE(WaitFor([&] {
        std::lock_guard lock(countsMutex);
        return inFlight[1] == 0;
    }, 10s));
    ASSERT_TRUE(database->Start());
    WaitFor([&] { return answered(2, 200) >= 12; }, 10s, 50ms);
    stop = true;

    EXPECT_GT(answered(0, 200), 0);
    EXPECT_GT(answered(1, 503), 0);
    EXPECT_EQ(answered(1, 200), 0);  // answers read while it was away would be invented
    EXPECT_GE(answered(2, 200), 12);
    load::HttpConnection fresh(Endpoint());
    EXPECT_FALSE(SignIn(fresh, "after-the-outage").empty());
}

}  // namespace
}  // namespace bh::test
