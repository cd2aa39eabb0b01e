// The coupon routes of a real server's admin API: a serial batch made by an operator, a code used
// by a player over the game's API, the uses listed, the codes exported as a CSV attachment, the
// batch ended early, every change in the audit log; refusals by field, role, CSRF token and coupon;
// and one serial code raced by players on two server processes sharing one PostgreSQL.
#include <atomic>
#include <thread>

#include "server/AdminSessionClient.h"
#include "server/ServerFixture.h"
#include "service/LocalPostgres.h"

namespace bh::test {
namespace {

using json = nlohmann::json;

constexpr const char* PASSWORD = "tide pool lantern 42";

class AdminCouponsTest : public ServerTest {
public:
    void StartWithOperators(const std::vector<std::string>& store) {
        ASSERT_TRUE(AddOperator(store, "boss", "admin", PASSWORD));
        ASSERT_TRUE(AddOperator(store, "eye", "viewer", PASSWORD));
        StartServer(store.front() == "--db" ? store : std::vector<std::string>{});
        ASSERT_NE(server.AdminPort(), 0) << server.Log();
    }
    std::vector<std::string> SqliteStore() const { return {"--data-dir", (dir / "data").string()}; }

    std::string AccountOf(load::HttpConnection& http, const std::string& session) {
        return Call(http, "user.info", session)["body"]["row"]["gamerId"].get<std::string>();
    }
    static json Form(json extra) {
        json form = {{"kind", "serial"}, {"title", "여름 바다 배치"}, {"reward", {{"diamond", 30}}},
                     {"ends", "2099-01-01T00:00:00+09:00"}};
        for (auto& [k, v] : extra.items()) form[k] = v;
        return form;
    }
};

TEST_F(AdminCouponsTest, ABatchMadeByAnOperatorIsUsedByAPlayerListedExportedAndEndedEachChangeAudited) {
    StartWithOperators(SqliteStore());
    AdminSessionClient boss(server.AdminPort());
    ASSERT_TRUE(boss.Login("boss", PASSWORD));
    const json made = boss.Json("POST", "/admin/api/coupons", Form({{"count", 5}, {"starts", 1700000000000}}));
    ASSERT_EQ(made["status"], 201) << made.dump();
    const std::string uuid = made["uuid"];
    EXPECT_EQ(made["codes"], (json{{"total", 5}, {"used", 0}}));
    EXPECT_EQ(made["ends"], "2098-12-31T15:00:00.000Z");

    const json detail = boss.Json("GET", "/admin/api/coupons/" + uuid);
    ASSERT_EQ(detail["codeStates"].size(), 5u) << detail.dump();
    const std::string code = detail["codeStates"][2]["code"];

    load::HttpConnection http(Endpoint());
    const std::string session = SignIn(http, "summer-player");
    const json used = Call(http, "coupon.use", session, {{"code", code}});
    EXPECT_EQ(used["status"], 200) << used.dump();

    const json list = boss.Json("GET", "/admin/api/coupons");
    ASSERT_EQ(list["status"], 200);
    ASSERT_FALSE(list["coupons"].empty());
    const json& listed = list["coupons"][0];  // newest first
    EXPECT_EQ(listed["uuid"], uuid);
    EXPECT_EQ(listed["uses"], 1);
    EXPECT_EQ(listed["codes"], (json{{"total", 5}, {"used", 1}}));
    EXPECT_TRUE(listed["lastUse"].is_string());

    const load::HttpAnswer csv = boss.Send("GET", "/admin/api/coupons/" + uuid + "/codes.csv");
    ASSERT_EQ(csv.status, 200) << csv.body;
    EXPECT_EQ(csv.headers.at("content-type"), "text/csv; charset=utf-8");
    EXPECT_EQ(csv.headers.at("content-disposition"), "attachment; filename=\"coupon-" + uuid + "-codes.csv\"");
    EXPECT_EQ(csv.body.rfind("code,used,used by,used at\r\n", 0), 0u);
    EXPECT_EQ(std::count(csv.body.begin(), csv.body.end(), '\n'), 6);
    EXPECT_NE(csv.body.find(code + ",yes," + AccountOf(http, session) + ",20"), std::string::npos) << csv.body;

    const json ended = boss.Json("POST", "/admin/api/coupons/" + uuid + "/end");
    EXPECT_EQ(ended["status"], 200) << ended.dump();
    EXPECT_EQ(ended["state"], "endedEarly");
    const json late = Call(http, "coupon.use", SignIn(http, "late-player"), {{"code", detail["codeStates"][0]["code"]}});
    EXPECT_EQ(late["status"], 410);
    EXPECT_NE(late["message"].get<std::string>().find("전부 사용 된 쿠폰입니다"), std::string::npos);

    const json audit = boss.Json("GET", "/admin/api/audit?limit=10");
    std::vector<std::string> actions;
    for (const json& entry : audit["entries"]) {
        if (entry["target"] != uuid) continue;
        actions.push_back(entry["action"]);
        EXPECT_EQ(entry["operator"], "boss");
    }
    EXPECT_EQ(actions, (std::vector<std::string>{"coupon.end", "coupon.export", "coupon.create"})) << audit.dump();
}

TEST_F(AdminCouponsTest, RefusalsNameTheFieldTheRoleTheTokenOrTheCoupon) {
    StartWithOperators(SqliteStore());
    AdminSessionClient boss(server.AdminPort()), eye(server.AdminPort()), stranger(server.AdminPort());
    ASSERT_TRUE(boss.Login("boss", PASSWORD));
    ASSERT_TRUE(eye.Login("eye", PASSWORD));
    const json single = boss.Json("POST", "/admin/api/coupons", Form({{"kind", "single"}, {"codes", {"SUMMER-1"}}}));
    ASSERT_EQ(single["status"], 201) << single.dump();
    const std::string uuid = single["uuid"];
    AdminSessionClient forger(server.AdminPort());
    ASSERT_TRUE(forger.Login("boss", PASSWORD));
    forger.csrf = std::string(forger.csrf.size(), 'a');

    struct Case {
        const char* what;
        AdminSessionClient* who;
        const char* method;
        std::string target;
        json body;
        int status;
        const char* error;
        const char* field;  // the field the 400 names, or null
    } cases[] = {
        {"a time without its zone", &boss, "POST", "/admin/api/coupons", Form({{"count", 3}, {"ends", "2099-01-01T00:00"}}),
         400, "invalid", "ends"},
        {"a count too large", &boss, "POST", "/admin/api/coupons", Form({{"count", 100000}}), 400, "invalid", "count"},
        {"an unknown account", &boss, "POST", "/admin/api/coupons",
         Form({{"kind", "player"}, {"players", {"nobody-here"}}}), 400, "invalid", "players"},
        {"no body", &boss, "POST", "/admin/api/coupons", nullptr, 400, "invalid", ""},
        {"a code taken", &boss, "POST", "/admin/api/coupons", Form({{"kind", "single"}, {"codes", {"SUMMER-1"}}}), 409,
         "conflict", "codes"},
        {"a viewer makes one", &eye, "POST", "/admin/api/coupons", Form({{"count", 3}}), 403, "role", nullptr},
        {"a viewer ends one", &eye, "POST", "/admin/api/coupons/" + uuid + "/end", nullptr, 403, "role", nullptr},
        {"a viewer exports codes", &eye, "GET", "/admin/api/coupons/" + uuid + "/codes.csv", nullptr, 403, "role", nullptr},
        {"a wrong CSRF token", &forger, "POST", "/admin/api/coupons", Form({{"count", 3}}), 403, "csrf", nullptr},
        {"no session", &stranger, "GET", "/admin/api/coupons", nullptr, 401, nullptr, nullptr},
        {"an unknown coupon", &boss, "POST", "/admin/api/coupons/00000000-0000-4000-8000-000000000000/end", nullptr, 404,
         "not_found", nullptr},
        {"the CSV of a shared code", &boss, "GET", "/admin/api/coupons/" + uuid + "/codes.csv", nullptr, 409, "conflict",
         nullptr},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const json answer = c.who->Json(c.method, c.target, c.body);
        EXPECT_EQ(answer["status"], c.status) << answer.dump();
        if (c.error) {
            EXPECT_EQ(answer.value("error", ""), c.error) << answer.dump();
        }
        if (c.field) {
            EXPECT_EQ(answer.value("field", "?"), c.field) << answer.dump();
        }
        if (c.field && *c.field) {
            EXPECT_NE(answer.value("message", "").find(std::string("\"") + c.field + "\""), std::string::npos);
        }
    }
    // The viewer reads the list; only the one coupon was made, and only its making was audited.
    const json list = eye.Json("GET", "/admin/api/coupons");
    EXPECT_EQ(list["status"], 200);
    EXPECT_EQ(list["coupons"].size(), 5u);  // with the four examples
    int audited = 0;
    const json audit = boss.Json("GET", "/admin/api/audit?limit=50");
    for (const json& entry : audit["entries"]) audited += entry["action"].get<std::string>().rfind("coupon.", 0) == 0;
    EXPECT_EQ(audited, 1) << audit.dump();
}

TEST_F(AdminCouponsTest, OneSerialCodeRacedOnTwoProcessesOfOnePostgresIsUsedOnce) {
    LocalPostgres* database = LocalPostgres::Shared();
    ASSERT_NE(database, nullptr);
    const std::vector<std::string> store = {"--db", database->NewDatabase()};
    StartWithOperators(store);
    ServerProcess second;
    ASSERT_TRUE(second.Start(ServerArgs(store))) << second.Log();
    AdminSessionClient boss(server.AdminPort());
    ASSERT_TRUE(boss.Login("boss", PASSWORD));
    const json made = boss.Json("POST", "/admin/api/coupons", Form({{"codes", {"RACE-2222-3333"}}}));
    ASSERT_EQ(made["status"], 201) << made.dump();

    const int players = 12;
    std::vector<std::string> sessions;
    {
        load::HttpConnection http(Endpoint());
        for (int i = 0; i < players; ++i) sessions.push_back(SignIn(http, "racer-" + std::to_string(i)));
    }
    std::atomic<int> ready{0};
    std::vector<int> statuses(players);
    std::vector<std::thread> threads;
    for (int i = 0; i < players; ++i)
        threads.emplace_back([&, i] {
            load::Endpoint where = Endpoint();
            if (i % 2) where.port = second.Port();
            load::HttpConnection http(where);
            std::string error;
            http.Connect(std::chrono::seconds(5), error);
            ++ready;
            while (ready < players) std::this_thread::yield();
            statuses[static_cast<std::size_t>(i)] =
                Call(http, "coupon.use", sessions[static_cast<std::size_t>(i)], {{"code", "RACE-2222-3333"}}).value("status", 0);
        });
    for (std::thread& t : threads) t.join();
    EXPECT_EQ(std::count(statuses.begin(), statuses.end(), 200), 1);
    EXPECT_EQ(std::count(statuses.begin(), statuses.end(), 409), players - 1);
    const json list = boss.Json("GET", "/admin/api/coupons");
    ASSERT_FALSE(list["coupons"].empty()) << list.dump();
    EXPECT_EQ(list["coupons"][0]["uses"], 1);
    EXPECT_EQ(list["coupons"][0]["codes"]["used"], 1);
}

}  // namespace
}  // namespace bh::test
