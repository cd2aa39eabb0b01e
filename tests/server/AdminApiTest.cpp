// The admin listener through HTTP against a real brinehulk-server: logins and their cookie, the
// CSRF token and origin of every change, roles, the lockout, the audit log, and players found,
// suspended (refused over the game's HTTP calls, their chat socket closed with 1008) and restored.
#include <thread>

#include "WaitFor.h"
#include "server/AdminFixture.h"
#include "server/TestCertificate.h"

namespace bh::test {
namespace {

using json = nlohmann::json;
using namespace std::chrono_literals;

constexpr const char* ADMIN_PASSWORD = "tide-keeper-2027";
constexpr const char* VIEWER_PASSWORD = "harbour-watch-99";

class AdminApiTest : public AdminTest {
public:
    void StartWithOperators(const std::vector<std::string>& extra = {}) {
        AddOperator("root", "admin", ADMIN_PASSWORD);
        AddOperator("watch", "viewer", VIEWER_PASSWORD);
        StartServer(extra);
        ASSERT_NE(server.AdminPort(), 0) << server.Log();
    }

    // The audit rows' actions, newest first.
    static std::vector<std::string> Actions(AdminClient& client) {
        const AdminClient::Answer audit = client.Send("GET", "/admin/api/audit?limit=100");
        std::vector<std::string> actions;
        for (const json& e : audit.body["entries"]) actions.push_back(e["action"].get<std::string>());
        return actions;
    }
};

TEST_F(AdminApiTest, ALoginSetsAStrictHttpOnlyCookieAndBadCredentialsOrNoSessionAreRefused) {
    StartWithOperators();
    AdminClient client(server.AdminPort());
    struct Case {
        const char* what;
        json body;
        int status;
        const char* error;
    };
    for (const Case& c : std::vector<Case>{
             {"a wrong password", {{"name", "root"}, {"password", "not-the-password"}}, 401, "credentials"},
             {"an unknown operator", {{"name", "nobody"}, {"password", ADMIN_PASSWORD}}, 401, "credentials"},
             {"a name that cannot be one", {{"name", "Root Robert"}, {"password", ADMIN_PASSWORD}}, 401, "credentials"},
             {"no password", {{"name", "root"}}, 400, "bad_request"},
             {"a password of the wrong type", {{"name", "root"}, {"password", 12345}}, 400, "bad_request"},
         }) {
        const AdminClient::Answer answer = client.Send("POST", "/admin/api/login", c.body);
        EXPECT_EQ(answer.status, c.status) << c.what << ": " << answer.text;
        EXPECT_EQ(answer.body.value("error", ""), c.error) << c.what;
        EXPECT_FALSE(answer.headers.contains("set-cookie")) << c.what;
    }
    for (const auto& [what, cookie] : std::vector<std::pair<const char*, std::string>>{
             {"no cookie", ""}, {"an unknown session", "bh_admin=" + std::string(64, 'a')}, {"a malformed one", "bh_admin=x"}}) {
        const AdminClient::Answer answer = client.Send("GET", "/admin/api/session", nullptr, {{"Cookie", cookie}});
        EXPECT_EQ(answer.status, 401) << what;
        EXPECT_EQ(answer.body.value("error", ""), "session") << what;
    }

    const AdminClient::Answer login = client.Login("root", ADMIN_PASSWORD);
    ASSERT_EQ(login.status, 200) << login.text;
    EXPECT_EQ(login.body["name"], "root");
    EXPECT_EQ(login.body["role"], "admin");
    const std::string cookie = login.headers.at("set-cookie");
    for (const char* flag : {"HttpOnly", "SameSite=Strict", "Path=/"})
        EXPECT_NE(cookie.find(flag), std::string::npos) << flag << " missing from " << cookie;
    EXPECT_EQ(cookie.find("Secure"), std::string::npos) << "plain HTTP on loopback: " << cookie;
    EXPECT_EQ(login.headers.at("cache-control"), "no-store");
    EXPECT_EQ(client.cookie.size(), std::string("bh_admin=").size() + 64);

    const AdminClient::Answer session = client.Send("GET", "/admin/api/session");
    ASSERT_EQ(session.status, 200) << session.text;
    EXPECT_EQ(session.body["csrf"], login.body["csrf"]) << "the page reads the same token after a reload";

    ASSERT_EQ(client.Send("POST", "/admin/api/logout").status, 200);
    EXPECT_EQ(client.Send("GET", "/admin/api/session").status, 401) << "the session ends at the logout";
    // The password is nowhere in the server's log.
    EXPECT_EQ(server.Log().find(ADMIN_PASSWORD), std::string::npos) << server.Log();
}

TEST_F(AdminApiTest, AChangeNeedsItsSessionsCsrfTokenASameOriginAndTheAdminRole) {
    StartWithOperators();
    auto admin = LoggedIn("root", ADMIN_PASSWORD);
    auto other = LoggedIn("root", ADMIN_PASSWORD);
    auto viewer = LoggedIn("watch", VIEWER_PASSWORD);
    ASSERT_NE(admin->csrf, other->csrf) << "each session has its own token";
    const std::string restore = "/admin/api/players/1/restore";
    const std::string self = "http://127.0.0.1:" + std::to_string(server.AdminPort());
    struct Case {
        const char* what;
        AdminClient* client;
        std::map<std::string, std::string> headers;
        int status;
        const char* error;
    };
    for (const Case& c : std::vector<Case>{
             {"no CSRF token", admin.get(), {{"X-CSRF-Token", ""}}, 403, "csrf"},
             {"a wrong CSRF token", admin.get(), {{"X-CSRF-Token", std::string(64, '0')}}, 403, "csrf"},
             {"another session's token", admin.get(), {{"X-CSRF-Token", other->csrf}}, 403, "csrf"},
             {"a foreign Origin", admin.get(), {{"Origin", "http://evil.example"}}, 403, "origin"},
             {"a cross-site fetch", admin.get(), {{"Sec-Fetch-Site", "cross-site"}}, 403, "origin"},
             {"a viewer", viewer.get(), {}, 403, "role"},
             {"an admin from the console's own page", admin.get(), {{"Origin", self}, {"Sec-Fetch-Site", "same-origin"}},
              404, "not_found"},  // through every check to the player, who does not exist
         }) {
        const AdminClient::Answer answer = c.client->Send("POST", restore, nullptr, c.headers);
        EXPECT_EQ(answer.status, c.status) << c.what << ": " << answer.text;
        EXPECT_EQ(answer.body.value("error", ""), c.error) << c.what;
    }
    EXPECT_EQ(viewer->Send("GET", "/admin/api/players?q=anyone").status, 200) << "a viewer reads";
    EXPECT_EQ(viewer->Send("GET", "/admin/api/audit").status, 200);
    // A logout is a change too: a forged one (no token) leaves the session alive.
    EXPECT_EQ(admin->Send("POST", "/admin/api/logout", nullptr, {{"X-CSRF-Token", ""}}).status, 403);
    EXPECT_EQ(admin->Send("GET", "/admin/api/session").status, 200);
}

TEST_F(AdminApiTest, WrongPasswordsLockTheAccountAndEvenTheRightOneWaitsForTheLockToPass) {
    StartWithOperators({"--admin-lock-failures", "3", "--admin-lock-seconds", "2"});
    AdminClient client(server.AdminPort());
    for (int i = 0; i < 3; ++i) EXPECT_EQ(client.Login("root", "wrong-password-" + std::to_string(i)).status, 401);
    const AdminClient::Answer locked = client.Login("root", ADMIN_PASSWORD);
    EXPECT_EQ(locked.status, 429) << locked.text;
    EXPECT_EQ(locked.body.value("error", ""), "locked");
    ASSERT_TRUE(locked.headers.contains("retry-after"));
    EXPECT_GE(std::stoi(locked.headers.at("retry-after")), 1);
    EXPECT_EQ(client.Login("watch", VIEWER_PASSWORD).status, 200) << "another account is not locked";
    std::this_thread::sleep_for(2100ms);
    EXPECT_EQ(client.Login("root", ADMIN_PASSWORD).status, 200) << "the lock has passed";
    // The failures were counted afresh after the lock: one more wrong password does not lock again.
    EXPECT_EQ(client.Login("root", "wrong-password-again").status, 401);
    EXPECT_EQ(client.Login("root", ADMIN_PASSWORD).status, 200);

    const std::vector<std::string> actions = Actions(client);
    const auto count = [&](const std::string& a) { return std::count(actions.begin(), actions.end(), a); };
    EXPECT_EQ(count("login.failed"), 4);
    EXPECT_EQ(count("login.locked"), 1);
    EXPECT_EQ(count("login"), 3);
}

TEST_F(AdminApiTest, LoginAttemptsOfOneAddressAreLimitedWithRetryAfter) {
    StartWithOperators();
    AdminClient client(server.AdminPort());
    int refused = 0;
    AdminClient::Answer last;
    for (int i = 0; i < 12 && refused == 0; ++i) {
        last = client.Login("guess-" + std::to_string(i), "some-password");
        if (last.status == 429) ++refused;
        else EXPECT_EQ(last.status, 401);
    }
    ASSERT_EQ(refused, 1) << "ten tries at most in a burst";
    EXPECT_EQ(last.body.value("error", ""), "rate");
    EXPECT_TRUE(last.headers.contains("retry-after"));
}

TEST_F(AdminApiTest, ASuspendedPlayerIsRefusedOverHttpLosesTheChatSocketWith1008AndARestoreLetsThemBack) {
    StartWithOperators();
    load::HttpConnection game(Endpoint());
    const json signIn = Call(game, "login.federation", "",
                             {{"idToken", identity->Token("mallory")}, {"federation", "google"}, {"extra", "gpgs"}});
    ASSERT_TRUE(signIn.contains("auth")) << signIn.dump();
    const std::string session = signIn["auth"]["session"];
    const std::string device = signIn["auth"]["device"];
    ASSERT_EQ(Call(game, "nickname.update", session, {{"nickname", "말로리"}}).value("status", 0), 204);
    Join(game, session);
    load::ChatConnection chat(Endpoint());
    std::string error;
    ASSERT_TRUE(chat.Connect(5s, error)) << error;
    ASSERT_TRUE(chat.Send(json{{"session", session}}.dump(), 5s, error)) << error;
    ASSERT_EQ(chat.Read(5s).text, R"({"type":"ready"})");

    auto admin = LoggedIn("root", ADMIN_PASSWORD);
    const AdminClient::Answer found = admin->Send("GET", "/admin/api/players?q=%EB%A7%90%EB%A1%9C%EB%A6%AC");
    ASSERT_EQ(found.status, 200) << found.text;
    ASSERT_EQ(found.body["players"].size(), 1u) << found.text;
    const int64_t id = found.body["players"][0]["id"];
    const std::string player = "/admin/api/players/" + std::to_string(id);
    EXPECT_EQ(admin->Send("POST", player + "/suspend", json::object()).status, 400) << "a suspension needs a reason";
    const AdminClient::Answer suspended = admin->Send("POST", player + "/suspend", {{"reason", "욕설 반복"}});
    ASSERT_EQ(suspended.status, 200) << suspended.text;
    EXPECT_EQ(admin->Send("POST", player + "/suspend", {{"reason", "again"}}).status, 409);

    load::ChatMessage closed;
    for (int i = 0; i < 20 && !closed.closed; ++i) closed = chat.Read(500ms);
    ASSERT_TRUE(closed.closed) << "the chat socket stayed open";
    EXPECT_EQ(closed.closeCode, 1008) << closed.closeReason;

    // The old session ended; every way back in is refused with the category the game shows.
    EXPECT_EQ(Call(game, "user.info", session).value("status", 0), 401);
    struct Login {
        const char* what;
        std::string op;
        json args;
    };
    for (const Login& l : std::vector<Login>{
             {"a federated login", "login.federation",
              {{"idToken", identity->Token("mallory")}, {"federation", "google"}, {"extra", "gpgs"}}},
             {"the device token", "login.token", {{"deviceToken", device}}},
         }) {
        const json refused = Call(game, l.op, "", l.args);
        EXPECT_EQ(refused.value("status", 0), 403) << l.what << ": " << refused.dump();
        EXPECT_EQ(refused["errorCode"], "ForbiddenException") << l.what;
        EXPECT_EQ(refused["body"].value("category", ""), "AccountSuspended") << l.what;
        EXPECT_FALSE(refused.contains("auth")) << l.what;
    }
    load::ChatConnection again(Endpoint());
    ASSERT_TRUE(again.Connect(5s, error)) << error;
    ASSERT_TRUE(again.Send(json{{"session", session}}.dump(), 5s, error)) << error;
    EXPECT_EQ(again.Read(5s).closeCode, 1008);

    const AdminClient::Answer detail = admin->Send("GET", player);
    ASSERT_EQ(detail.status, 200) << detail.text;
    EXPECT_EQ(detail.body["suspendReason"], "욕설 반복");
    EXPECT_TRUE(detail.body["suspendedMs"].is_number());

    ASSERT_EQ(admin->Send("POST", player + "/restore").status, 200);
    EXPECT_EQ(admin->Send("POST", player + "/restore").status, 409) << "nothing left to restore";
    // The device token was kept unspent while refused: the installation signs in as before.
    const json back = Call(game, "login.token", "", {{"deviceToken", device}});
    ASSERT_EQ(back.value("status", 0), 200) << back.dump();
    EXPECT_EQ(Call(game, "user.info", back["auth"]["session"].get<std::string>()).value("status", 0), 200);

    // Every change, newest first, with who did it and from where.
    const AdminClient::Answer audit = admin->Send("GET", "/admin/api/audit?limit=3");
    ASSERT_EQ(audit.status, 200) << audit.text;
    ASSERT_EQ(audit.body["entries"].size(), 3u);
    const json& newest = audit.body["entries"][0];
    EXPECT_EQ(newest["action"], "player.restore");
    EXPECT_EQ(newest["operator"], "root");
    EXPECT_EQ(newest["target"], std::to_string(id));
    EXPECT_EQ(newest["address"], "127.0.0.1");
    EXPECT_EQ(audit.body["entries"][1]["action"], "player.suspend");
    EXPECT_EQ(audit.body["entries"][1]["detail"], "욕설 반복");
    EXPECT_GE(newest["atMs"].get<int64_t>(), audit.body["entries"][1]["atMs"].get<int64_t>());
    EXPECT_EQ(admin->Send("GET", "/admin/api/audit?limit=0").status, 400);
}

TEST_F(AdminApiTest, PlayersAreFoundByNicknameAfterNfcByIdGamerIdOrRowKeyAndTheirDetailShowsTheirHistory) {
    StartWithOperators();
    load::HttpConnection game(Endpoint());
    const std::string first = SignIn(game, "first-player");
    ASSERT_EQ(Call(game, "nickname.update", first, {{"nickname", "Café"}}).value("status", 0), 204);
    ASSERT_EQ(Call(game, "nickname.update", first, {{"nickname", "Café Noir"}}).value("status", 0), 204);
    const json row = Call(game, "table.insert", first, {{"table", "Score"}, {"values", {{"Score", 40}}}});
    ASSERT_EQ(row.value("status", 0), 200) << row.dump();
    const std::string rowKey = row["inDate"];
    ASSERT_EQ(Call(game, "log.insert", first, {{"logType", "Stage"}, {"values", {{"content", "boss 40"}}}}).value("status", 0),
              204);
    const std::string second = SignInWithNickname(game, "second-player");
    ASSERT_EQ(Call(game, "table.insert", second, {{"table", "Score"}, {"values", {{"Score", 90}}}}).value("status", 0), 200);
    const json info = Call(game, "user.info", first);
    const std::string gamerId = info["body"]["row"]["gamerId"];
    Join(game, first);
    Join(game, second);
    for (const auto& [who, text] : std::vector<std::pair<std::string, std::string>>{
             {first, "안녕하세요"}, {second, "반가워요"}, {first, "보스 40 잡았다"}})
        ASSERT_EQ(Call(game, "chat.send", who, {{"type", 0}, {"text", text}}).value("status", 0), 204);

    auto admin = LoggedIn("watch", VIEWER_PASSWORD);
    const AdminClient::Answer byName = admin->Send("GET", "/admin/api/players?q=Caf%C3%A9%20Noir");
    ASSERT_EQ(byName.body["players"].size(), 1u) << byName.text;
    const int64_t id = byName.body["players"][0]["id"];
    struct Case {
        const char* what;
        std::string query;
    };
    for (const Case& c : std::vector<Case>{
             {"the nickname decomposed (NFD)", "Cafe%CC%81%20Noir"},
             {"a prefix of the nickname", "Caf%C3%A9%20N"},
             {"a former nickname", "Caf%C3%A9"},
             {"the account id", std::to_string(id)},
             {"the gamer id", gamerId},
             {"the Score row's key", rowKey},
         }) {
        const AdminClient::Answer found = admin->Send("GET", "/admin/api/players?q=" + c.query);
        ASSERT_EQ(found.status, 200) << c.what << ": " << found.text;
        ASSERT_FALSE(found.body["players"].empty()) << c.what;
        EXPECT_EQ(found.body["players"][0]["id"], id) << c.what << ": " << found.text;
    }
    EXPECT_TRUE(admin->Send("GET", "/admin/api/players?q=nobody-at-all").body["players"].empty());
    EXPECT_EQ(admin->Send("GET", "/admin/api/players?q=").status, 400);
    EXPECT_EQ(admin->Send("GET", "/admin/api/players/999999").status, 404);
    EXPECT_EQ(admin->Send("GET", "/admin/api/players/abc").status, 400);

    const AdminClient::Answer detail = admin->Send("GET", "/admin/api/players/" + std::to_string(id));
    ASSERT_EQ(detail.status, 200) << detail.text;
    const json& d = detail.body;
    EXPECT_EQ(d["nickname"], "Café Noir");
    EXPECT_TRUE(d["lastLoginMs"].is_number()) << "the login was recorded";
    EXPECT_GE(d["lastLoginMs"].get<int64_t>(), d["createdMs"].get<int64_t>());
    ASSERT_EQ(d["nicknameHistory"].size(), 2u) << d.dump();
    EXPECT_EQ(d["nicknameHistory"][0]["nickname"], "Café");
    EXPECT_EQ(d["nicknameHistory"][1]["nickname"], "Café Noir");
    ASSERT_EQ(d["scores"].size(), 1u);
    EXPECT_EQ(d["scores"][0]["score"], 40);
    EXPECT_EQ(d["scores"][0]["rank"], 2) << "behind the second player's 90";
    ASSERT_EQ(d["logs"].size(), 1u) << d.dump();
    EXPECT_EQ(d["logs"][0]["type"], "Stage");
    EXPECT_TRUE(d["flags"].is_array());
    EXPECT_TRUE(d["suspendedMs"].is_null());
    // The player's own lines among those the chat keeps, newest first; the other player's are not.
    ASSERT_EQ(d["chatLines"].size(), 2u) << d.dump();
    EXPECT_EQ(d["chatLines"][0]["text"], "보스 40 잡았다");
    EXPECT_EQ(d["chatLines"][1]["text"], "안녕하세요");
}

TEST_F(AdminApiTest, AForgedScoreIsFlaggedAndListedForTheOperators) {
    StartWithOperators({"--strict"});  // scores checked against the balance
    load::HttpConnection game(Endpoint());
    const std::string honest = SignInWithNickname(game, "honest");
    ASSERT_EQ(Call(game, "table.insert", honest, {{"table", "Score"}, {"values", {{"Score", 1}}}}).value("status", 0), 200);
    const std::string forger = SignInWithNickname(game, "forger");
    const json forged = Call(game, "table.insert", forger, {{"table", "Score"}, {"values", {{"Score", 400}}}});
    ASSERT_EQ(forged.value("status", 0), 403) << forged.dump();

    auto admin = LoggedIn("watch", VIEWER_PASSWORD);
    const AdminClient::Answer flags = admin->Send("GET", "/admin/api/flags?limit=10");
    ASSERT_EQ(flags.status, 200) << flags.text;
    ASSERT_EQ(flags.body["flags"].size(), 1u) << "only the forger: " << flags.text;
    const json& flag = flags.body["flags"][0];
    EXPECT_EQ(flag["nickname"], "forger");
    EXPECT_EQ(flag["kind"], "ScoreAboveBound");
    EXPECT_NE(flag["detail"].get<std::string>().find("400"), std::string::npos) << flag.dump();
    const AdminClient::Answer detail = admin->Send("GET", "/admin/api/players/" + std::to_string(flag["userId"].get<int64_t>()));
    ASSERT_EQ(detail.body["flags"].size(), 1u) << detail.text;
    EXPECT_TRUE(detail.body["scores"].empty()) << "the forged score was not kept";
    EXPECT_EQ(admin->Send("GET", "/admin/api/flags?limit=x").status, 400);
}

TEST_F(AdminApiTest, TheListenerStaysOnLoopbackInPlainHttpRefusesATakenPortAndMarksItsCookieSecureOverTls) {
    StartWithOperators();
    const std::string taken = "127.0.0.1:" + std::to_string(server.AdminPort());
    struct Case {
        std::vector<std::string> args;
        std::string says;
    };
    for (const Case& c : std::vector<Case>{
             {{"--admin-listen", "0.0.0.0:0"}, "refusing to serve the admin API in plain HTTP on the non-loopback address"},
             {{"--admin-listen", "localhost"}, "--admin-listen"},
             {{"--admin-listen", taken}, "cannot listen for the admin API on " + taken},
         }) {
        SCOPED_TRACE(c.args[1]);
        ServerProcess refused;
        std::vector<std::string> args = {"--listen", "127.0.0.1:0", "--data-dir", (dir / "other").string()};
        args.insert(args.end(), c.args.begin(), c.args.end());
        EXPECT_FALSE(refused.Start(args, 10s));
        ASSERT_TRUE(refused.Wait(10s));
        EXPECT_NE(refused.Log().find(c.says), std::string::npos) << refused.Log();
    }
    ServerProcess without;
    ASSERT_TRUE(without.Start({"--listen", "127.0.0.1:0", "--data-dir", (dir / "other").string(), "--admin-listen", "none"}));
    EXPECT_EQ(without.AdminPort(), 0) << without.Log();
    without.Stop();

    std::string error;
    const auto cert = MakeSelfSignedCertificate(dir / "tls", error);
    ASSERT_TRUE(cert) << error;
    server.Stop();  // the same store and operators, over TLS
    ServerProcess secure;
    ASSERT_TRUE(secure.Start(ServerArgs({"--tls-cert", cert->certFile.string(), "--tls-key", cert->keyFile.string()})))
        << secure.Log();
    load::Endpoint endpoint;
    endpoint.port = secure.AdminPort();
    endpoint.tls = true;
    endpoint.caFile = cert->certFile;
    AdminClient client(endpoint);
    const AdminClient::Answer login = client.Login("root", ADMIN_PASSWORD);
    ASSERT_EQ(login.status, 200) << login.text;
    EXPECT_NE(login.headers.at("set-cookie").find("; Secure"), std::string::npos) << login.headers.at("set-cookie");
    const std::string self = "https://127.0.0.1:" + std::to_string(endpoint.port);
    EXPECT_EQ(client.Send("POST", "/admin/api/logout", nullptr, {{"Origin", self}}).status, 200);
}

}  // namespace
}  // namespace bh::test
