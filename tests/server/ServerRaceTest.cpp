// Many clients at once against a real brinehulk-server: a single-use coupon and a serial code
// granted once, one Score row per player, a nickname for one account only, and a SIGTERM with calls
// in flight that loses none of those answered.
#include <atomic>
#include <algorithm>
#include <functional>
#include <set>
#include <thread>

#include "server/ServerFixture.h"
#include "service/BackendService.h"

namespace bh::test {
namespace {

using json = nlohmann::json;
using namespace std::chrono_literals;

// Races real HTTP calls against one server process and checks the tally of answers rather than
// which thread won. Players signs the accounts in first, then Race gives each session a thread,
// holds them all at a counter and collects one status per thread. The first two tests expect
// exactly one winner, with everyone else refused by a specific status. The last test instead keeps
// writers running through a SIGTERM and compares what they recorded with what a second process
// reads back.
class ServerRaceTest : public ServerTest {
public:
    // Signs `count` players in (each on its own connection) and returns their sessions.
    std::vector<std::string> Players(int count, const std::string& prefix) {
        std::vector<std::string> sessions;
        load::HttpConnection http(Endpoint());
        // Sign-ins run one after another, so sessions[i] belongs to the account named prefix plus
        // i; the tests index by that.
        for (int i = 0; i < count; ++i) sessions.push_back(SignIn(http, prefix + std::to_string(i)));
        return sessions;
    }

    // Runs `call(i)` on `sessions.size()` threads released together; the answers' statuses.
    std::vector<int> Race(const std::vector<std::string>& sessions, const std::function<json(int)>& request) {
        // A thread that gets no answer leaves its 0, which matches neither an expected winner nor
        // a loser. Each thread writes only its own slot, so the vector needs no lock.
        std::vector<int> statuses(sessions.size(), 0);
        std::atomic<int> ready{0};
        std::vector<std::thread> threads;
        for (std::size_t i = 0; i < sessions.size(); ++i)
            threads.emplace_back([&, i] {
                load::HttpConnection http(Endpoint());
                std::string error;
                if (!http.Connect(5s, error)) return;
                // Connecting and building the body come before the barrier, so that only the call
                // itself is left to run once the threads are released.
                const std::string body = request(static_cast<int>(i)).dump();
                ++ready;
                while (ready < static_cast<int>(sessions.size())) std::this_thread::yield();
                const load::HttpAnswer answer = http.Call(body, 10s);
                // An HTTP 200 carries the service's own status inside its JSON body. Any other
                // HTTP status is stored negated, so a transport-level 409 becomes -409 and cannot
                // pass for a service refusal.
                if (answer.status == 200) statuses[i] = json::parse(answer.body)["status"].get<int>();
                else statuses[i] = -answer.status;
            });
        for (std::thread& t : threads) t.join();
        return statuses;
    }
};

TEST_F(ServerRaceTest, RacedCouponsAndRowsAreGrantedOnce) {
    StartServer();
    const std::vector<std::string> sessions = Players(24, "racer");
    struct Case {
        const char* name;
        std::function<json(int)> request;
        int winnerStatus;
        int loserStatus;
        bool sameAccount;
    };
    // Each request runs on many threads at once, so these lambdas may only read the sessions. The
    // last case uses sessions[0] for every thread and leaves that player with a Score row, which
    // the insert race below counts on.
    const Case cases[] = {
        {"the single-use coupon", [&](int i) { return Request("coupon.use", sessions[i], {{"code", "FIRSTTIDE"}}); }, 200,
         410, false},
        {"one serial code", [&](int i) { return Request("coupon.use", sessions[i], {{"code", "SEA-0001-KRAKEN"}}); }, 200,
         409, false},
        {"one Score row per player",
         [&](int) { return Request("table.insert", sessions[0], {{"table", "Score"}, {"values", {{"Score", 0}}}}); }, 200,
         409, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const std::vector<int> statuses = Race(sessions, c.request);
        EXPECT_EQ(std::count(statuses.begin(), statuses.end(), c.winnerStatus), 1);
        // With 24 threads this wants 23 losers; together with the single winner that covers every
        // thread, so one failed call breaks the count.
        EXPECT_EQ(std::count(statuses.begin(), statuses.end(), c.loserStatus),
                  static_cast<long>(statuses.size()) - 1);
    }
    // Rows of many players at once get distinct keys.
    const std::vector<int> inserted = Race(sessions, [&](int i) {
        return Request("table.insert", sessions[i], {{"table", "Score"}, {"values", {{"Score", i}}}});
    });
    // Player 0 already has a row from the last case and is refused, so 23 of the 24 inserts
    // succeed.
    EXPECT_EQ(std::count(inserted.begin(), inserted.end(), 200), static_cast<long>(sessions.size()) - 1);
    load::HttpConnection http(Endpoint());
    const json ranks = Call(http, "rank.list", sessions[0], {{"uuid", bh::SCORE_RANK_UUID}, {"limit", 100}});
    // A set drops duplicates, so its size reaches 24 only if the 23 new rows and player 0's
    // earlier row all have different keys. The limit of 100 leaves room for them all.
    std::set<std::string> keys;
    for (const json& row : ranks["body"]["rows"]) keys.insert(row["inDate"]["S"].get<std::string>());
    EXPECT_EQ(keys.size(), sessions.size());
}

TEST_F(ServerRaceTest, TheSameNicknameIsRefusedToTheSecondAccountWith409) {
    StartServer();
    const std::vector<std::string> sessions = Players(8, "namer");
    const std::vector<int> statuses =
        Race(sessions, [&](int i) { return Request("nickname.update", sessions[i], {{"nickname", "바다의왕"}}); });
    EXPECT_EQ(std::count(statuses.begin(), statuses.end(), 204), 1);
    EXPECT_EQ(std::count(statuses.begin(), statuses.end(), 409), 7);
    // Which thread wins is not fixed, so the owner is looked up by its 204.
    const int owner = static_cast<int>(std::find(statuses.begin(), statuses.end(), 204) - statuses.begin());
    load::HttpConnection http(Endpoint());
    // The modulo wraps round: if player 7 of 8 won, player 0 is the other account.
    const std::string other = sessions[(owner + 1) % sessions.size()];
    // The taken name is refused to another account, while its present owner still gets 204 for it.
    EXPECT_EQ(Call(http, "nickname.check", other, {{"nickname", "바다의왕"}})["status"], 409);
    EXPECT_EQ(Call(http, "nickname.check", sessions[owner], {{"nickname", "바다의왕"}})["status"], 204);
}

TEST_F(ServerRaceTest, SigtermWithCallsInFlightLosesNoneThatWereAnswered) {
    StartServer();
    const int players = 12;
    const std::vector<std::string> sessions = Players(players, "writer");
    load::HttpConnection setup(Endpoint());
    for (const std::string& s : sessions)
        ASSERT_EQ(Call(setup, "table.insert", s, {{"table", "Score"}, {"values", {{"Score", 0}}}})["status"], 200);
    std::vector<std::string> keys;
    // An update has to name its row by inDate, so each writer's key is fetched before the race
    // starts.
    for (const std::string& s : sessions)
        keys.push_back(Call(setup, "table.mine", s, {{"table", "Score"}})["body"]["rows"][0]["inDate"]["S"]);

    // Each writer raises its score 1, 2, 3... until the server stops answering.
    std::vector<int> answered(players, 0), sent(players, 0);
    std::atomic<bool> go{true};
    std::vector<std::thread> writers;
    for (int i = 0; i < players; ++i)
        writers.emplace_back([&, i] {
            load::HttpConnection http(Endpoint());
            for (int score = 1; go && score < 100000; ++score) {
                // Recorded before the call, because a write may be stored although its answer is
                // lost in the shutdown. With 41 answered and 42 sent, finding either 41 or 42
                // afterwards is correct.
                sent[i] = score;
                const load::HttpAnswer answer = http.Call(
                    Request("table.update", sessions[i],
                            {{"table", "Score"}, {"inDate", keys[i]}, {"values", {{"Score", score}}}})
                        .dump(),
                    5s);
                if (answer.status != 200) break;
                // Only a 204 counts as answered. A 429 skips that score and goes on: if 5 is
                // refused, sent is 5, answered stays 4 and the next try is 6.
                if (json::parse(answer.body)["status"] == 204) answered[i] = score;
                else if (json::parse(answer.body)["status"] != 429) break;
            }
        });
    std::this_thread::sleep_for(400ms);
    // The result of Stop is accepted either way; the exit status is collected by Wait, while the
    // writers are still calling.
    ASSERT_TRUE(server.Stop(SIGTERM, 0ms) || true);
    const std::optional<int> status = server.Wait(10s);
    go = false;
    // The answered and sent counters are plain ints written by the threads, so they may be read
    // only after the join.
    for (std::thread& t : writers) t.join();
    EXPECT_EQ(status, 0) << server.Log();

    ServerProcess again;
    ASSERT_TRUE(again.Start(ServerArgs())) << again.Log();
    load::Endpoint e = Endpoint();
    // The second process has a port of its own, while the sessions are those issued before the
    // stop.
    e.port = again.Port();
    load::HttpConnection check(e);
    int totalAnswered = 0;
    for (int i = 0; i < players; ++i) {
        const json row = Call(check, "table.mine", sessions[i], {{"table", "Score"}})["body"]["rows"][0];
        const int stored = std::stoi(row["Score"]["N"].get<std::string>());
        SCOPED_TRACE("writer " + std::to_string(i));
        EXPECT_GE(stored, answered[i]);  // every answered write is kept
        EXPECT_LE(stored, sent[i]);      // and nothing beyond what was sent
        totalAnswered += answered[i];
    }
    // Without this the bounds above would also pass with nothing written, since 0 lies between 0
    // and 0. More than 12 means over one answered write per writer on average.
    EXPECT_GT(totalAnswered, players) << "the writers barely wrote before the stop";
    EXPECT_EQ(again.Stop(), 0);
}

}  // namespace
}  // namespace bh::test
