// The chat's moderation through the admin API of one of two brinehulk-server processes on one
// PostgreSQL and one Redis: a mute set on A refuses the player's next line sent through B; a ban
// set on A takes the player's membership on B away (its socket on B is told) and B refuses its joins;
// a line removed through A is taken back from a socket on B and never handed to a joiner on B; a
// filter list put through A masks what B hands out. Each change is in the audit log; a viewer may
// read but not change, and a change without the CSRF token is refused.
#include <pqxx/pqxx>

#include <thread>

#include "server/AdminFixture.h"
#include "server/ServerFixture.h"
#include "service/LocalPostgres.h"
#include "service/LocalRedis.h"

namespace bh::test {
namespace {

using json = nlohmann::json;
using namespace std::chrono_literals;

class ServerModerationTest : public AdminTest {
public:
    std::unique_ptr<LocalRedis> redis;
    std::string databaseUrl;
    ServerProcess second;

    void SetUp() override {
        AdminTest::SetUp();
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
        AddOperator("moderator", "admin", "tide-keeper-7", {"--db", databaseUrl});
        AddOperator("watcher", "viewer", "tide-watcher-7", {"--db", databaseUrl});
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
    ASSERT_EQ(admin.Login("moderator", "tide-keeper-7").status, 200);

    // Muted through A: the next line through B is refused with the time left, and nobody hears it.
    const auto mute = admin.Send("POST", "/admin/api/chat/mute", {{"user", UserId("muted")}, {"seconds", 300}, {"reason", "도배"}});
    ASSERT_EQ(mute.status, 200) << mute.body.dump();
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
    ASSERT_EQ(admin.Send("POST", "/admin/api/chat/ban", {{"user", UserId("banned")}, {"reason", "욕설"}}).status, 200);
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
    const auto listed = admin.Send("GET", "/admin/api/chat/lines?channel=0&limit=5");
    ASSERT_EQ(listed.status, 200) << listed.body.dump();
    ASSERT_EQ(listed.body["lines"][0]["id"], held["lineId"]);
    const auto removed = admin.Send("POST", "/admin/api/chat/lines/" + std::to_string(held["lineId"].get<int64_t>()) + "/remove", json::object());
    ASSERT_EQ(removed.status, 200) << removed.body.dump();
    const json told = AwaitPushed(*readerSocket, [](const json& e) { return e["event"] == "remove"; });
    ASSERT_FALSE(told.is_null());
    EXPECT_EQ(told["lineId"], held["lineId"]);
    const std::string joiner = SignInWithNickname(b, "joiner");
    Join(b, joiner);
    const json handed = Call(b, "chat.poll", joiner)["body"]["events"];
    ASSERT_FALSE(handed.empty());
    for (const json& e : handed) EXPECT_NE(e.value("text", ""), "지울 말");

    // A list put through A: B masks the lines it hands out once it has heard (at once, through Redis).
    ASSERT_EQ(admin.Send("PUT", "/admin/api/chat/filter", {{"words", {"말미잘"}}}).status, 200);
    const auto words = admin.Send("GET", "/admin/api/chat/filter");
    EXPECT_EQ(words.body["words"], json({"말미잘"}));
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
    const auto audit = admin.Send("GET", "/admin/api/audit?limit=10");
    ASSERT_EQ(audit.status, 200) << audit.body.dump();
    std::vector<std::string> actions;
    json muteRow;
    for (const json& entry : audit.body["entries"]) {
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
    ASSERT_EQ(viewer.Login("watcher", "tide-watcher-7").status, 200);
    ASSERT_EQ(admin.Login("moderator", "tide-keeper-7").status, 200);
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
        // Without the token: the header named empty, which the client then leaves out.
        const std::map<std::string, std::string> headers =
            c.csrf ? std::map<std::string, std::string>{} : std::map<std::string, std::string>{{"X-CSRF-Token", ""}};
        const AdminClient::Answer answer = c.who->Send(c.method, c.target, c.body, headers);
        EXPECT_EQ(answer.status, c.status) << c.method << " " << c.target << " " << answer.text;
        if (c.error) {
            EXPECT_EQ(answer.body.value("error", ""), c.error) << c.target;
        }
    }
    // Nothing of that changed anything: no audit row of the chat's, no sanction.
    const json audit = admin.Send("GET", "/admin/api/audit?limit=20").body;  // kept: the loop reads into it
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
