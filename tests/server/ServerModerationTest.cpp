// The chat's moderation through the admin API of one of two brinehulk-server processes on one
// PostgreSQL and one Redis: a mute set on A refuses the player's next line sent through B; a ban
// set on A takes the player's membership on B away (its socket on B is told) and B refuses its joins;
// a line removed through A is taken back from a socket on B and never handed to a joiner on B; a
// filter list put through A masks what B hands out. Each change is in the audit log; a viewer may
// read but not change, and a change without the CSRF token is refused.
#include <pqxx/pqxx>

#include <cstdio>
#include <thread>

#include "server/ServerFixture.h"
#include "service/LocalPostgres.h"
#include "service/LocalRedis.h"

namespace bh::test {
namespace {

using json = nlohmann::json;
using namespace std::chrono_literals;

// One operator signed in to an admin listener: its cookie and CSRF token on every request.
class AdminClient {
public:
    explicit AdminClient(uint16_t port) : http(Endpoint(port)) {}

    bool Login(const std::string& name, const std::string& password) {
        const load::HttpAnswer answer = Send("POST", "/admin/api/login", json{{"name", name}, {"password", password}}.dump());
        const auto given = answer.headers.find("set-cookie");
        if (answer.status != 200 || given == answer.headers.end()) return false;
        cookie = given->second.substr(0, given->second.find(';'));
        csrf = json::parse(answer.body).value("csrf", "");
        return true;
    }

    // The answer's status and JSON body.
    std::pair<int, json> Do(const std::string& method, const std::string& target, const json& body = nullptr,
                            bool withCsrf = true) {
        const load::HttpAnswer answer = Send(method, target, body.is_null() ? std::string() : body.dump(), withCsrf);
        return {answer.status, json::parse(answer.body, nullptr, false)};
    }

private:
    static load::Endpoint Endpoint(uint16_t port) {
        load::Endpoint e;
        e.host = "127.0.0.1";
        e.port = port;
        return e;
    }

    load::HttpAnswer Send(const std::string& method, const std::string& target, const std::string& body,
                          bool withCsrf = true) {
        std::string request = method + " " + target + " HTTP/1.1\r\nHost: 127.0.0.1\r\n";
        if (!cookie.empty()) request += "Cookie: " + cookie + "\r\n";
        if (withCsrf && !csrf.empty()) request += "X-CSRF-Token: " + csrf + "\r\n";
        if (!body.empty()) request += "Content-Type: application/json\r\n";
        request += "Content-Length: " + std::to_string(body.size()) + "\r\n\r\n" + body;
        std::string error;
        if (!http.Open() && !http.Connect(5s, error)) return load::HttpAnswer{0, {}, {}, false, error};
        if (!http.WriteRaw(request, 5s, error)) return load::HttpAnswer{0, {}, {}, false, error};
        return http.ReadAnswer(10s);
    }

    load::HttpConnection http;
    std::string cookie, csrf;
};

class ServerModerationTest : public ServerTest {
public:
    std::unique_ptr<LocalRedis> redis;
    std::string databaseUrl;
    ServerProcess second;

    void SetUp() override {
        ServerTest::SetUp();
        LocalPostgres* postgres = LocalPostgres::Shared();
        ASSERT_NE(postgres, nullptr);
        databaseUrl = postgres->NewDatabase();
        std::string error;
        redis = LocalRedis::Launch(error);
        ASSERT_NE(redis, nullptr) << error;
        const std::vector<std::string> shared = {"--db", databaseUrl, "--redis", redis->Url()};
        StartServer(shared);
        ASSERT_TRUE(second.Start(ServerArgs(shared))) << second.Log();
        ASSERT_NE(server.AdminPort(), 0) << server.Log();
        AddOperator("moderator", "admin", "tide-keeper-7");
        AddOperator("watcher", "viewer", "tide-watcher-7");
    }

    // `brinehulk-server admin add`, the password on standard input.
    void AddOperator(const std::string& name, const std::string& role, const std::string& password) {
        const std::string command = ServerBinary() + " admin add " + name + " --role " + role + " --db '" + databaseUrl +
                                    "' --data-dir '" + (dir / "admin").string() + "' 2>/dev/null";
        FILE* pipe = popen(command.c_str(), "w");
        ASSERT_NE(pipe, nullptr);
        std::fputs((password + "\n").c_str(), pipe);
        ASSERT_EQ(pclose(pipe), 0) << command;
    }

    load::Endpoint Second() const {
        load::Endpoint e;
        e.host = "127.0.0.1";
        e.port = second.Port();
        return e;
    }

    int64_t UserId(const std::string& nickname) {
        pqxx::connection c(databaseUrl);
        pqxx::nontransaction run(c);
        return run.exec1("SELECT id FROM users WHERE nickname = " + run.quote(nickname))[0].as<int64_t>();
    }

    // A chat socket on B for `session`, ready.
    std::unique_ptr<load::ChatConnection> Socket(const std::string& session) {
        auto socket = std::make_unique<load::ChatConnection>(Second());
        std::string error;
        EXPECT_TRUE(socket->Connect(5s, error)) << error;
        EXPECT_TRUE(socket->Send(json{{"session", session}}.dump(), 5s, error)) << error;
        EXPECT_EQ(socket->Read(5s).text, R"({"type":"ready"})");
        return socket;
    }

    // The events pushed to `socket` until one satisfies `until` (within 5 s); null when none did.
    static json AwaitPushed(load::ChatConnection& socket, const std::function<bool(const json&)>& until) {
        const auto deadline = std::chrono::steady_clock::now() + 5s;
        while (std::chrono::steady_clock::now() < deadline) {
            const load::ChatMessage message = socket.Read(500ms);
            if (message.closed) return nullptr;
            if (!message.ok) continue;
            const json pushed = json::parse(message.text, nullptr, false);
            if (pushed.is_object() && pushed.contains("events"))
                for (const json& e : pushed["events"])
                    if (until(e)) return e;
        }
        return nullptr;
    }
};

TEST_F(ServerModerationTest, MuteBanRemovalAndFilterSetOnOneProcessHoldOnTheOther) {
    load::HttpConnection a(Endpoint()), b(Second());
    const std::string muted = SignInWithNickname(a, "muted"), banned = SignInWithNickname(a, "banned"),
                      reader = SignInWithNickname(b, "reader");
    for (const std::string* s : {&muted, &banned, &reader}) Join(b, *s);
    AdminClient admin(server.AdminPort());
    ASSERT_TRUE(admin.Login("moderator", "tide-keeper-7"));

    // Muted through A: the next line through B is refused with the time left, and nobody hears it.
    const auto mute = admin.Do("POST", "/admin/api/chat/mute", {{"user", UserId("muted")}, {"seconds", 300}, {"reason", "도배"}});
    ASSERT_EQ(mute.first, 200) << mute.second.dump();
    Call(b, "chat.poll", muted);
    Call(b, "chat.poll", reader);
    ASSERT_EQ(Call(b, "chat.send", muted, {{"type", 0}, {"text", "들리나요"}}).value("status", 0), 204);
    const json refused = Call(b, "chat.poll", muted)["body"]["events"];
    ASSERT_EQ(refused.size(), 1u) << refused.dump();
    EXPECT_EQ(refused[0]["category"], 12);
    EXPECT_EQ(refused[0]["reason"], "채팅이 제한되었습니다 (5분 남음)");
    EXPECT_EQ(Call(b, "chat.poll", reader)["body"]["events"], json::array());

    // Banned through A: its socket on B is told it is out, and B refuses it a join.
    auto bannedSocket = Socket(banned);
    ASSERT_EQ(admin.Do("POST", "/admin/api/chat/ban", {{"user", UserId("banned")}, {"reason", "욕설"}}).first, 200);
    const json out = AwaitPushed(*bannedSocket, [](const json& e) { return e["event"] == "leave"; });
    ASSERT_FALSE(out.is_null()) << second.Log();
    EXPECT_EQ(out["category"], 12);
    EXPECT_EQ(out["reason"], "채팅이 금지되었습니다.");
    const json row = Call(b, "chat.channels", banned, {{"type", 0}})["body"]["rows"][0];
    const json rejoin = Call(b, "chat.join", banned, {{"type", 0}, {"host", row["serverHostName"]}, {"port", 7000},
                                                      {"uuid", row["uuid"]}});
    EXPECT_EQ(rejoin.value("status", 0), 403) << rejoin.dump();
    EXPECT_EQ(rejoin["body"]["category"], 12);

    // A line sent through A, removed through A: the holder's socket on B is told, a joiner on B never gets it.
    auto readerSocket = Socket(reader);
    const std::string talker = SignInWithNickname(a, "talker");
    Join(a, talker);
    ASSERT_EQ(Call(a, "chat.send", talker, {{"type", 0}, {"text", "지울 말"}}).value("status", 0), 204);
    const json held = AwaitPushed(*readerSocket, [](const json& e) { return e["event"] == "chat" && e["text"] == "지울 말"; });
    ASSERT_FALSE(held.is_null());
    const auto listed = admin.Do("GET", "/admin/api/chat/lines?channel=0&limit=5");
    ASSERT_EQ(listed.first, 200) << listed.second.dump();
    ASSERT_EQ(listed.second["lines"][0]["id"], held["lineId"]);
    const auto removed = admin.Do("POST", "/admin/api/chat/lines/" + std::to_string(held["lineId"].get<int64_t>()) + "/remove", json::object());
    ASSERT_EQ(removed.first, 200) << removed.second.dump();
    const json told = AwaitPushed(*readerSocket, [](const json& e) { return e["event"] == "remove"; });
    ASSERT_FALSE(told.is_null());
    EXPECT_EQ(told["lineId"], held["lineId"]);
    const std::string joiner = SignInWithNickname(b, "joiner");
    Join(b, joiner);
    const json handed = Call(b, "chat.poll", joiner)["body"]["events"];
    ASSERT_FALSE(handed.empty());
    for (const json& e : handed) EXPECT_NE(e.value("text", ""), "지울 말");

    // A list put through A: B masks the lines it hands out once it has heard (at once, through Redis).
    ASSERT_EQ(admin.Do("PUT", "/admin/api/chat/filter", {{"words", {"말미잘"}}}).first, 200);
    const auto words = admin.Do("GET", "/admin/api/chat/filter");
    EXPECT_EQ(words.second["words"], json({"말미잘"}));
    bool masked = false;
    const auto deadline = std::chrono::steady_clock::now() + 5s;
    for (int n = 0; !masked && std::chrono::steady_clock::now() < deadline; ++n) {
        std::this_thread::sleep_for(600ms);  // within the chat's rate per account
        ASSERT_EQ(Call(a, "chat.send", talker, {{"type", 0}, {"text", "말미잘 " + std::to_string(n)}}).value("status", 0), 204);
        const json events = Call(b, "chat.poll", joiner, {{"filter", true}})["body"]["events"];
        for (const json& e : events) masked = masked || e.value("text", "") == "*** " + std::to_string(n);
    }
    EXPECT_TRUE(masked);

    // Every change is one audit row, newest first.
    const auto audit = admin.Do("GET", "/admin/api/audit?limit=10");
    ASSERT_EQ(audit.first, 200) << audit.second.dump();
    std::vector<std::string> actions;
    json muteRow;
    for (const json& entry : audit.second["entries"]) {
        const std::string action = entry["action"];
        if (action.rfind("chat.", 0) == 0) actions.push_back(action);
        if (action == "chat.mute") muteRow = entry;
    }
    EXPECT_EQ(actions, (std::vector<std::string>{"chat.filter.set", "chat.line.remove", "chat.ban", "chat.mute"}));
    EXPECT_EQ(muteRow["target"], std::to_string(UserId("muted")));
    EXPECT_EQ(muteRow["operator"], "moderator");
}

TEST_F(ServerModerationTest, AViewerReadsAndAChangeNeedsTheAdminRoleAndTheCsrfToken) {
    load::HttpConnection a(Endpoint());
    const std::string target = SignInWithNickname(a, "target");
    const json mute = {{"user", UserId("target")}, {"seconds", 60}};
    AdminClient viewer(server.AdminPort()), admin(server.AdminPort());
    ASSERT_TRUE(viewer.Login("watcher", "tide-watcher-7"));
    ASSERT_TRUE(admin.Login("moderator", "tide-keeper-7"));
    struct Case {
        AdminClient* who;
        const char* method;
        std::string target;
        json body;
        bool csrf;
        int status;
        const char* error;  // null: a success
    };
    const Case cases[] = {
        {&viewer, "GET", "/admin/api/chat/lines", nullptr, true, 200, nullptr},
        {&viewer, "GET", "/admin/api/chat/filter", nullptr, true, 200, nullptr},
        {&viewer, "POST", "/admin/api/chat/mute", mute, true, 403, "role"},
        {&viewer, "PUT", "/admin/api/chat/filter", {{"words", json::array()}}, true, 403, "role"},
        {&admin, "POST", "/admin/api/chat/mute", mute, false, 403, "csrf"},
        {&admin, "POST", "/admin/api/chat/mute", {{"user", "someone"}, {"seconds", 60}}, true, 400, "bad_request"},
        {&admin, "POST", "/admin/api/chat/ban", {{"user", 987654}}, true, 404, "not_found"},
        {&admin, "POST", "/admin/api/chat/lines/987654/remove", json::object(), true, 404, "not_found"},
        {&admin, "POST", "/admin/api/chat/lines/abc/remove", json::object(), true, 400, "bad_request"},
        {&admin, "GET", "/admin/api/chat/lines?channel=no-such", nullptr, true, 404, "not_found"},
        {&admin, "PUT", "/admin/api/chat/filter", {{"words", {""}}}, true, 400, "bad_request"},
    };
    for (const Case& c : cases) {
        const auto [status, body] = c.who->Do(c.method, c.target, c.body, c.csrf);
        EXPECT_EQ(status, c.status) << c.method << " " << c.target << " " << body.dump();
        if (c.error) {
            EXPECT_EQ(body.value("error", ""), c.error) << c.target;
        }
    }
    // Nothing of that changed anything: no audit row of the chat's, no sanction.
    const json audit = admin.Do("GET", "/admin/api/audit?limit=20").second;  // kept: the loop reads into it
    for (const json& row : audit["entries"])
        EXPECT_NE(row["action"].get<std::string>().rfind("chat.", 0), 0u) << row.dump();
    Join(a, target);
    ASSERT_EQ(Call(a, "chat.send", target, {{"type", 0}, {"text", "아무 일 없었다"}}).value("status", 0), 204);
    bool heard = false;
    const json polled = Call(a, "chat.poll", target);
    for (const json& e : polled["body"]["events"]) heard = heard || e.value("text", "") == "아무 일 없었다";
    EXPECT_TRUE(heard);
}

}  // namespace
}  // namespace bh::test
