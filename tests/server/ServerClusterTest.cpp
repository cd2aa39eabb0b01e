// Three brinehulk-server processes on one PostgreSQL, as behind a load balancer: a session made on
// one serves on every other; the rules that read before they write (a single-use coupon, one Score
// row per player) hold across processes; a process killed with -9 under load loses no answered
// score and its clients carry on elsewhere (the load program's players too); and PostgreSQL
// restarted under load makes every process answer 503, /healthz included, until it is back. With
// Redis as well, a process killed while its channel chats loses no answered chat line: every member
// that stayed hears them all in one order, and the members that moved hear everything after they
// joined again.
#include <sys/wait.h>

#include <array>
#include <atomic>
#include <algorithm>
#include <cstdio>
#include <functional>
#include <map>
#include <mutex>
#include <set>
#include <thread>

#include "WaitFor.h"
#include "server/ServerFixture.h"
#include "service/BackendService.h"
#include "service/LocalPostgres.h"
#include "service/LocalRedis.h"

namespace bh::test {
namespace {

using json = nlohmann::json;
using namespace std::chrono_literals;

constexpr int PROCESSES = 3;

class ServerClusterTest : public ServerTest {
public:
    LocalPostgres* database = nullptr;
    std::string url;
    std::array<ServerProcess, PROCESSES> servers;
    std::vector<std::string> sharedArgs;  // more options every process is given (set before SetUp)

    void SetUp() override {
        ServerTest::SetUp();
        database = LocalPostgres::Shared();
        ASSERT_NE(database, nullptr);
        url = database->NewDatabase();
        for (int i = 0; i < PROCESSES; ++i) {
            std::vector<std::string> args = {"--listen", "127.0.0.1:0", "--data-dir",
                                                   (dir / ("data" + std::to_string(i))).string(), "--id-token-public-key",
                                                   identity->ServerKeyFile().string(), "--db", url, "--db-pool", "3",
                                                   "--service-threads", "3"};
            args.insert(args.end(), sharedArgs.begin(), sharedArgs.end());
            ASSERT_TRUE(servers[static_cast<std::size_t>(i)].Start(args)) << servers[static_cast<std::size_t>(i)].Log();
        }
    }

    load::Endpoint At(int process) const {
        load::Endpoint e;
        e.port = servers[static_cast<std::size_t>(process % PROCESSES)].Port();
        return e;
    }

    // Signs `count` players in, player i through process i % 3; their sessions.
    std::vector<std::string> Players(int count, const std::string& prefix) {
        std::vector<std::string> sessions;
        std::vector<std::unique_ptr<load::HttpConnection>> http;
        for (int p = 0; p < PROCESSES; ++p) http.push_back(std::make_unique<load::HttpConnection>(At(p)));
        for (int i = 0; i < count; ++i) sessions.push_back(SignIn(*http[static_cast<std::size_t>(i % PROCESSES)], prefix + std::to_string(i)));
        return sessions;
    }

    // Runs `request(i)` on `count` threads released together, thread i through process i % 3; the
    // service statuses (minus the HTTP status when there was no service answer).
    std::vector<int> Race(int count, const std::function<json(int)>& request) {
        std::vector<int> statuses(static_cast<std::size_t>(count), 0);
        std::atomic<int> ready{0};
        std::vector<std::thread> threads;
        for (int i = 0; i < count; ++i)
            threads.emplace_back([&, i] {
                load::HttpConnection http(At(i));
                std::string error;
                if (!http.Connect(5s, error)) return;
                const std::string body = request(i).dump();
                ++ready;
                while (ready < count) std::this_thread::yield();
                const load::HttpAnswer answer = http.Call(body, 20s);
                statuses[static_cast<std::size_t>(i)] =
                    answer.status == 200 ? json::parse(answer.body)["status"].get<int>() : -answer.status;
            });
        for (std::thread& t : threads) t.join();
        return statuses;
    }

    int64_t Count(const std::string& sql) {
        pqxx::connection c(url);
        pqxx::nontransaction run(c);
        return run.exec1(sql)[0].as<int64_t>();
    }
};

TEST_F(ServerClusterTest, ASessionMadeOnOneProcessServesOnEveryOther) {
    load::HttpConnection a(At(0)), b(At(1)), c(At(2));
    const json login = Call(a, "login.federation", "",
                            {{"idToken", identity->Token("wanderer")}, {"federation", "google"}, {"extra", "gpgs"}});
    ASSERT_TRUE(login.contains("auth")) << login.dump();
    const std::string session = login["auth"]["session"];

    const json row = Call(b, "table.insert", session, {{"table", "Score"}, {"values", {{"Score", 42}}}});
    ASSERT_EQ(row.value("status", 0), 200) << row.dump();
    EXPECT_EQ(Call(c, "table.mine", session, {{"table", "Score"}})["body"]["rows"][0]["Score"]["N"], "42");
    ASSERT_EQ(Call(b, "nickname.update", session, {{"nickname", "떠돌이"}}).value("status", 0), 204);
    EXPECT_EQ(Call(c, "user.info", session)["body"]["row"]["nickname"], "떠돌이");
    EXPECT_EQ(Call(a, "rank.mine", session, {{"uuid", SCORE_RANK_UUID}, {"gap", 0}}).value("status", 0), 200);

    // The device token made on A signs in on C, once; the session it replaces is refused on B.
    const json again = Call(c, "login.token", "", {{"deviceToken", login["auth"]["device"]}});
    ASSERT_TRUE(again.contains("auth")) << again.dump();
    EXPECT_EQ(Call(b, "login.token", "", {{"deviceToken", login["auth"]["device"]}}).value("status", 0), 401);
    const std::string fresh = again["auth"]["session"];
    EXPECT_EQ(Call(b, "user.info", fresh).value("status", 0), 200);
    ASSERT_EQ(Call(a, "logout", fresh).value("status", 0), 204);
    EXPECT_EQ(Call(b, "user.info", fresh).value("status", 0), 401);
    EXPECT_EQ(Call(c, "user.info", fresh).value("status", 0), 401);
}

TEST_F(ServerClusterTest, RulesThatReadBeforeTheyWriteHoldAcrossProcesses) {
    const int racers = 30;
    const std::vector<std::string> sessions = Players(racers, "racer");
    struct Case {
        const char* name;
        std::function<json(int)> request;
        int winnerStatus;
        int loserStatus;
        const char* storedSql;  // what the store holds afterwards: one
    };
    const Case cases[] = {
        {"the single-use coupon", [&](int i) { return Request("coupon.use", sessions[static_cast<std::size_t>(i)], {{"code", "FIRSTTIDE"}}); },
         200, 410, "SELECT COUNT(*) FROM coupon_uses WHERE code = 'FIRSTTIDE'"},
        {"one serial code", [&](int i) { return Request("coupon.use", sessions[static_cast<std::size_t>(i)], {{"code", "SEA-0002-KRAKEN"}}); },
         200, 409, "SELECT COUNT(*) FROM coupon_serials WHERE code = 'SEA-0002-KRAKEN' AND used_by IS NOT NULL"},
        {"one account for one subject",
         [&](int) {
             return Request("login.federation", "",
                            {{"idToken", identity->Token("twin")}, {"federation", "google"}, {"extra", "gpgs"}});
         },
         201, 200, "SELECT COUNT(*) FROM users WHERE subject = 'twin'"},
        {"one Score row for one player",
         [&](int) { return Request("table.insert", sessions[0], {{"table", "Score"}, {"values", {{"Score", 0}}}}); }, 200,
         409, "SELECT COUNT(*) FROM score_rows"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const std::vector<int> statuses = Race(racers, c.request);
        EXPECT_EQ(std::count(statuses.begin(), statuses.end(), c.winnerStatus), 1);
        EXPECT_EQ(std::count(statuses.begin(), statuses.end(), c.loserStatus), racers - 1);
        EXPECT_EQ(Count(c.storedSql), 1);
    }

    // Every player at once, each racing itself through all three processes: one row each, then
    // updates from every process, still one row each.
    const int players = 10, copies = 3;
    const std::vector<int> inserted = Race(players * copies, [&](int i) {
        return Request("table.insert", sessions[static_cast<std::size_t>(1 + i / copies)],
                       {{"table", "Score"}, {"values", {{"Score", i}}}});
    });
    EXPECT_EQ(std::count(inserted.begin(), inserted.end(), 200), players);
    EXPECT_EQ(std::count(inserted.begin(), inserted.end(), 409), players * (copies - 1));
    std::vector<std::string> keys;
    load::HttpConnection http(At(0));
    for (int p = 0; p <= players; ++p)
        keys.push_back(Call(http, "table.mine", sessions[static_cast<std::size_t>(p)], {{"table", "Score"}})["body"]["rows"][0]["inDate"]["S"]);
    const std::vector<int> updated = Race((players + 1) * copies, [&](int i) {
        const std::size_t p = static_cast<std::size_t>(i / copies);
        return Request("table.update", sessions[p], {{"table", "Score"}, {"inDate", keys[p]}, {"values", {{"Score", 1000 + i}}}});
    });
    EXPECT_EQ(std::count(updated.begin(), updated.end(), 204), (players + 1) * copies);
    EXPECT_EQ(Count("SELECT COUNT(*) FROM score_rows"), players + 1);
    EXPECT_EQ(Count("SELECT COUNT(*) FROM (SELECT user_id FROM score_rows GROUP BY user_id HAVING COUNT(*) > 1) t"), 0);
    EXPECT_EQ(Count("SELECT COUNT(*) FROM score_rows WHERE score < 1000"), 0);
}

TEST_F(ServerClusterTest, AProcessKilledUnderLoadLosesNoAnsweredScoreAndItsClientsCarryOn) {
    const int players = 9;
    const std::vector<std::string> sessions = Players(players, "writer");
    std::vector<std::string> keys;
    {
        load::HttpConnection setup(At(1));
        for (const std::string& s : sessions) {
            const json row = Call(setup, "table.insert", s, {{"table", "Score"}, {"values", {{"Score", 0}}}});
            ASSERT_EQ(row.value("status", 0), 200) << row.dump();
            keys.push_back(row["inDate"]);
        }
    }
    // Each writer raises its score 1, 2, 3... through process i % 3; when its process goes away it
    // moves to the next one. It stops only after an answered write, so its last value is one the
    // store must hold.
    std::vector<std::atomic<int>> answered(players), moves(players), afterKill(players);
    const auto everyWriter = [&](const std::vector<std::atomic<int>>& counts, int atLeast) {
        return std::all_of(counts.begin(), counts.end(), [&](const std::atomic<int>& n) { return n >= atLeast; });
    };
    std::atomic<bool> go{true}, killed{false};
    std::vector<std::thread> writers;
    for (int i = 0; i < players; ++i)
        writers.emplace_back([&, i] {
            int process = i;
            auto http = std::make_unique<load::HttpConnection>(At(process));
            const auto until = std::chrono::steady_clock::now() + 20s;
            bool lastAnswered = true;
            for (int score = 1; (go || !lastAnswered) && std::chrono::steady_clock::now() < until; ++score) {
                const load::HttpAnswer answer = http->Call(
                    Request("table.update", sessions[static_cast<std::size_t>(i)],
                            {{"table", "Score"}, {"inDate", keys[static_cast<std::size_t>(i)]}, {"values", {{"Score", score}}}})
                        .dump(),
                    5s);
                lastAnswered = answer.status == 200 && json::parse(answer.body)["status"] == 204;
                if (lastAnswered) {
                    answered[static_cast<std::size_t>(i)] = score;
                    if (killed) ++afterKill[static_cast<std::size_t>(i)];
                    std::this_thread::sleep_for(10ms);  // well inside an account's rate limit
                } else if (answer.status == 0) {  // its process is gone: the next one
                    ++moves[static_cast<std::size_t>(i)];
                    http = std::make_unique<load::HttpConnection>(At(++process));
                }
            }
        });
    // Killed once every writer has had writes answered; stopped once every one (those of the killed
    // process on another) has had writes answered after the kill.
    EXPECT_TRUE(WaitFor([&] { return everyWriter(answered, 2); }, 10s));
    ASSERT_EQ(servers[0].Stop(SIGKILL, 5s), 128 + SIGKILL);
    killed = true;
    EXPECT_TRUE(WaitFor([&] { return everyWriter(afterKill, 2); }, 10s));
    go = false;
    for (std::thread& t : writers) t.join();

    pqxx::connection c(url);
    pqxx::nontransaction run(c);
    for (int i = 0; i < players; ++i) {
        SCOPED_TRACE("writer " + std::to_string(i));
        const pqxx::row stored = run.exec_params1("SELECT score FROM score_rows WHERE in_date = $1", keys[static_cast<std::size_t>(i)]);
        EXPECT_EQ(stored[0].as<int>(), answered[static_cast<std::size_t>(i)].load());  // the last answered write, not lost
        EXPECT_GT(answered[static_cast<std::size_t>(i)].load(), 1);
        EXPECT_GT(afterKill[static_cast<std::size_t>(i)].load(), 0) << "the writer did not carry on after the kill";
        if (i % PROCESSES == 0) EXPECT_GE(moves[static_cast<std::size_t>(i)].load(), 1) << "a client of the killed process never moved";
        else EXPECT_EQ(moves[static_cast<std::size_t>(i)].load(), 0);
    }
}

TEST_F(ServerClusterTest, TheLoadProgramsPlayersMoveOffAKilledProcess) {
    std::string urls = servers[0].Url() + "," + servers[1].Url() + "," + servers[2].Url();
    const std::string command = "timeout 60 " + std::string(BRINEHULK_BINARY_DIR) + "/brinehulk-load --server " + urls +
                                " --identity-dir " + dir.path.string() +
                                " --clients 9 --chat-members 6 --rate 10 --chat-rate 1 --seconds 4 --threads 1 2>&1";
    std::string output;
    std::thread reader([&] {
        FILE* pipe = popen(command.c_str(), "r");
        if (!pipe) return;
        char chunk[4096];
        std::size_t n;
        while ((n = fread(chunk, 1, sizeof chunk, pipe)) > 0) output.append(chunk, n);
        pclose(pipe);
    });
    // Each player's Score row is the last step of its set-up but the chat members' socket: once all
    // nine are there (and a moment more), the kill lands in the measured part.
    const auto until = std::chrono::steady_clock::now() + 30s;
    while (Count("SELECT COUNT(*) FROM score_rows") < 9 && std::chrono::steady_clock::now() < until)
        std::this_thread::sleep_for(20ms);
    std::this_thread::sleep_for(800ms);
    servers[1].Stop(SIGKILL, 5s);
    reader.join();
    EXPECT_NE(output.find("9 of 9 signed in"), std::string::npos) << output;
    EXPECT_NE(output.find("moved: "), std::string::npos) << output;
    EXPECT_NE(output.find("joined the channel again"), std::string::npos) << output;
    EXPECT_NE(output.find("chat by process: "), std::string::npos) << output;
    EXPECT_NE(output.find("connection lost"), std::string::npos) << output;
    EXPECT_EQ(Count("SELECT COUNT(*) FROM score_rows"), 9);
}

TEST_F(ServerClusterTest, PostgresRestartedUnderLoadGives503OnEveryProcessThenAllRecover) {
    const std::vector<std::string> sessions = Players(PROCESSES * 2, "steady");
    std::atomic<bool> stop{false};
    std::atomic<int> phase{0};  // 0: up, 1: down, 2: back
    std::mutex countsMutex;
    std::map<std::tuple<int, int, int>, int> counts;  // (process, phase, HTTP status) -> answers
    std::array<int, 3> inFlight{};                    // calls made in each phase still unanswered
    std::vector<std::thread> clients;
    for (std::size_t i = 0; i < sessions.size(); ++i)
        clients.emplace_back([&, i] {
            const int process = static_cast<int>(i) % PROCESSES;
            load::HttpConnection http(At(process));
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
                    ++counts[{process, at, answer.status}];
                    --inFlight[at];
                }
                std::this_thread::sleep_for(20ms);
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
    const auto answered = [&](int process, int at, int status) {
        std::lock_guard lock(countsMutex);
        return counts[{process, at, status}];
    };
    const auto health = [&](int process) { return load::HttpConnection(At(process)).Request("GET", "/healthz").status; };

    const auto everyProcess = [&](int at, int status) {
        for (int p = 0; p < PROCESSES; ++p)
            if (answered(p, at, status) == 0) return false;
        return true;
    };
    EXPECT_TRUE(WaitFor([&] { return everyProcess(0, 200); }, 10s));
    for (int p = 0; p < PROCESSES; ++p) EXPECT_EQ(health(p), 200);
    ASSERT_TRUE(database->Stop());
    phase = 1;
    EXPECT_TRUE(WaitFor([&] { return everyProcess(1, 503); }, 10s));
    for (int p = 0; p < PROCESSES; ++p)
        EXPECT_TRUE(WaitFor([&] { return health(p) == 503; }, 10s, 50ms)) << "process " << p;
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
    const auto until = std::chrono::steady_clock::now() + 10s;
    const auto recovered = [&] {
        for (int p = 0; p < PROCESSES; ++p)
            if (answered(p, 2, 200) < 10) return false;
        return true;
    };
    while (!recovered() && std::chrono::steady_clock::now() < until) std::this_thread::sleep_for(50ms);
    for (int p = 0; p < PROCESSES; ++p) {
        SCOPED_TRACE("process " + std::to_string(p));
        EXPECT_GT(answered(p, 0, 200), 0);
        EXPECT_GT(answered(p, 1, 503), 0);
        EXPECT_EQ(answered(p, 1, 200), 0);  // an answer while it was away would be invented
        EXPECT_GE(answered(p, 2, 200), 10);
        EXPECT_EQ(health(p), 200);
        load::HttpConnection fresh(At(p));  // a registration too: it takes a new row key
        EXPECT_FALSE(SignIn(fresh, "after-the-outage-" + std::to_string(p)).empty());
        EXPECT_TRUE(servers[static_cast<std::size_t>(p)].Pid() > 0) << "the process did not live through the outage";
    }
}

// The same three processes sharing their chat in a Redis of the test's own.
class ServerClusterChatTest : public ServerClusterTest {
public:
    std::unique_ptr<LocalRedis> redis;

    void SetUp() override {
        std::string error;
        redis = LocalRedis::Launch(error);
        ASSERT_NE(redis, nullptr) << error;
        sharedArgs = {"--redis", redis->Url()};
        ServerClusterTest::SetUp();
    }

    // Joins the first public channel (the same on every process): the service status.
    static int Join(load::HttpConnection& http, const std::string& session) {
        const json channels = Call(http, "chat.channels", session, {{"type", 0}});
        if (!channels.is_object() || channels.value("status", 0) != 200) return 0;
        const json& row = channels["body"]["rows"][0];
        const json joined = Call(http, "chat.join", session,
                                 {{"type", 0},
                                  {"host", row["serverHostName"]},
                                  {"port", std::stoll(row["serverPort"].get<std::string>())},
                                  {"uuid", row["uuid"]}});
        return joined.is_object() ? joined.value("status", 0) : 0;
    }

    // A chat socket on `process` past its session message; null with `error` set.
    std::unique_ptr<load::ChatConnection> Socket(int process, const std::string& session, std::string& error) const {
        auto socket = std::make_unique<load::ChatConnection>(At(process));
        if (!socket->Connect(5s, error) || !socket->Send(json{{"session", session}}.dump(), 5s, error)) return nullptr;
        const load::ChatMessage ready = socket->Read(5s);
        if (ready.text != R"({"type":"ready"})") {
            error = "no ready: " + ready.text + ready.error + ready.closeReason;
            return nullptr;
        }
        return socket;
    }
};

TEST_F(ServerClusterChatTest, AProcessKilledWhileItsChannelChatsLosesNoAnsweredLine) {
    using Clock = std::chrono::steady_clock;
    const int members = 9;  // member i on process i % 3; process 0 is killed
    const std::string last = "끝";
    struct Member {
        std::string session;
        std::unique_ptr<load::ChatConnection> socket;
        std::vector<std::string> heard;  // the texts of the chat lines pushed to it, in order
        std::vector<std::string> problems, sendProblems;  // its reader's, its sender's
        int socketMoves = 0, senderMoves = 0, rejoinStatus = 0;
        Clock::time_point rejoined{};
    };
    std::vector<Member> member(members);
    for (int i = 0; i < members; ++i) {
        Member& m = member[static_cast<std::size_t>(i)];
        load::HttpConnection http(At(i));
        m.session = SignInWithNickname(http, "chatter" + std::to_string(i));
        ASSERT_EQ(Join(http, m.session), 204);
        std::string error;
        m.socket = Socket(i, m.session, error);
        ASSERT_NE(m.socket, nullptr) << error;
    }
    struct Acked {
        std::string text;
        Clock::time_point sent;  // when its chat.send went out
    };
    std::mutex ackedMutex;
    std::vector<Acked> acked;
    std::atomic<bool> go{true}, killed{false};
    std::atomic<int> ackedAfterKillByMoved{0}, rejoinedMembers{0};
    std::vector<std::atomic<int>> ackedOf(members), ackedAfterKillOf(members);  // by member
    const auto until = Clock::now() + 20s;

    // Each member's socket, read until the last line comes; a lost socket goes over to the next
    // process, says its session there and joins the channel again, as the game's client does.
    std::vector<std::thread> readers, senders;
    for (int i = 0; i < members; ++i)
        readers.emplace_back([&, i] {
            Member& m = member[static_cast<std::size_t>(i)];
            int process = i;
            while (Clock::now() < until) {
                const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(until - Clock::now());
                const load::ChatMessage message = m.socket->Read(std::max(left, 1ms));
                if (message.ok) {
                    const json pushed = json::parse(message.text, nullptr, false);
                    bool done = false;
                    for (const json& e : pushed.value("events", json::array())) {
                        if (e.value("event", "") != "chat") continue;
                        if (e.value("category", -1) != 0) m.problems.push_back("refused: " + e.dump());
                        else m.heard.push_back(e.value("text", "")), done = done || m.heard.back() == last;
                    }
                    if (done) return;
                    continue;
                }
                if (message.error == "timed out") {
                    m.problems.push_back("the last line never came");
                    return;
                }
                ++m.socketMoves;
                std::string error;
                m.socket = nullptr;
                for (int attempt = 0; attempt < PROCESSES && !m.socket; ++attempt)
                    m.socket = Socket(++process, m.session, error);
                if (!m.socket) {
                    m.problems.push_back("no process took the socket: " + error);
                    return;
                }
                load::HttpConnection http(At(process));
                m.rejoinStatus = Join(http, m.session);  // 409: its place in the channel outlived its process
                m.rejoined = Clock::now();
                ++rejoinedMembers;
            }
        });
    // Each member sends a line of its own every 0.6 s (inside the chat rate) through its process,
    // moving to the next one when its process goes away.
    for (int i = 0; i < members; ++i)
        senders.emplace_back([&, i] {
            Member& m = member[static_cast<std::size_t>(i)];
            int process = i;
            auto http = std::make_unique<load::HttpConnection>(At(process));
            for (int n = 1; go && Clock::now() < until; ++n) {
                const std::string text = "줄 " + std::to_string(i) + "-" + std::to_string(n);
                const Clock::time_point sent = Clock::now();
                const load::HttpAnswer answer =
                    http->Call(Request("chat.send", m.session, {{"type", 0}, {"text", text}}).dump(), 5s);
                if (answer.status == 200 && json::parse(answer.body, nullptr, false).value("status", 0) == 204) {
                    std::lock_guard lock(ackedMutex);
                    acked.push_back({text, sent});
                    ++ackedOf[static_cast<std::size_t>(i)];
                    if (killed) ++ackedAfterKillOf[static_cast<std::size_t>(i)];
                    if (killed && i % PROCESSES == 0) ++ackedAfterKillByMoved;
                } else if (answer.status == 0) {
                    ++m.senderMoves;
                    http = std::make_unique<load::HttpConnection>(At(++process));
                } else {
                    m.sendProblems.push_back("chat.send: " + std::to_string(answer.status) + " " + answer.body);
                }
                std::this_thread::sleep_for(600ms);
            }
        });
    // Killed once every member has had lines answered; stopped once the moved members have joined
    // again and sent lines through their new process, and lines were sent after the last of them
    // joined (what the moved members must hear).
    const auto everyMember = [&](const std::vector<std::atomic<int>>& counts, int step) {
        for (int i = 0; i < members; i += step)
            if (counts[static_cast<std::size_t>(i)] == 0) return false;
        return true;
    };
    EXPECT_TRUE(WaitFor([&] { return everyMember(ackedOf, 1); }, 10s));
    EXPECT_EQ(servers[0].Stop(SIGKILL, 5s), 128 + SIGKILL);
    killed = true;
    EXPECT_TRUE(WaitFor([&] { return rejoinedMembers == members / PROCESSES && everyMember(ackedAfterKillOf, PROCESSES); }, 15s));
    const Clock::time_point allRejoined = Clock::now();
    EXPECT_TRUE(WaitFor([&] {
        std::lock_guard lock(ackedMutex);
        const auto later = std::count_if(acked.begin(), acked.end(), [&](const Acked& a) { return a.sent > allRejoined; });
        return later >= 2 && acked.size() > static_cast<std::size_t>(members * 3);
    }, 15s));
    go = false;
    for (std::thread& t : senders) t.join();
    {  // the closing line, after every other answered one
        load::HttpConnection http(At(1));
        EXPECT_EQ(Call(http, "chat.send", member[1].session, {{"type", 0}, {"text", last}}).value("status", 0), 204);
    }
    for (std::thread& t : readers) t.join();

    std::set<std::string> answered;
    for (const Acked& a : acked) answered.insert(a.text);
    answered.insert(last);
    const auto onlyAnswered = [&](const std::vector<std::string>& heard, Clock::time_point since) {
        std::vector<std::string> kept;
        for (const std::string& text : heard) {
            if (!answered.count(text)) continue;
            const auto at = std::find_if(acked.begin(), acked.end(), [&](const Acked& a) { return a.text == text; });
            if (text == last || at->sent > since) kept.push_back(text);
        }
        return kept;
    };
    // The order of the channel, as a member that stayed heard it: every answered line, once.
    const std::vector<std::string> order = onlyAnswered(member[1].heard, Clock::time_point{});
    EXPECT_EQ(std::set<std::string>(order.begin(), order.end()), answered);
    EXPECT_EQ(order.size(), answered.size()) << "a line came twice";
    EXPECT_GT(acked.size(), static_cast<std::size_t>(members * 3));
    EXPECT_GT(ackedAfterKillByMoved, 0) << "the moved members did not carry on sending";
    for (int i = 0; i < members; ++i) {
        SCOPED_TRACE("member " + std::to_string(i));
        const Member& m = member[static_cast<std::size_t>(i)];
        EXPECT_EQ(m.problems, std::vector<std::string>{});
        EXPECT_EQ(m.sendProblems, std::vector<std::string>{});
        if (i % PROCESSES != 0) {
            EXPECT_EQ(onlyAnswered(m.heard, Clock::time_point{}), order);  // all of them, in the one order
            EXPECT_EQ(m.socketMoves + m.senderMoves, 0);
            continue;
        }
        EXPECT_GE(m.socketMoves, 1) << "its socket never moved";
        EXPECT_GE(m.senderMoves, 1) << "its calls never moved";
        EXPECT_TRUE(m.rejoinStatus == 204 || m.rejoinStatus == 409) << m.rejoinStatus;
        // What was sent after it joined again: every line, in the channel's order.
        std::vector<std::string> expected;
        for (const std::string& text : order) {
            const auto at = std::find_if(acked.begin(), acked.end(), [&](const Acked& a) { return a.text == text; });
            if (text == last || at->sent > m.rejoined) expected.push_back(text);
        }
        EXPECT_GT(expected.size(), 1u);
        EXPECT_EQ(onlyAnswered(m.heard, m.rejoined), expected);
    }
}

}  // namespace
}  // namespace bh::test
