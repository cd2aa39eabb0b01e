// Coupons an operator makes, on both stores: each term of a coupon deciding a game's use (with the
// log line the game writes for the refusal), the game's list offering and marking them, the checks
// of a new coupon's form (the field named, nothing written), the uses listed with each serial
// code's state, an early end, the CSV of a batch, and the rules held when uses race on threads of
// two services sharing one store.
#include <set>

#include "online/Coupon.h"
#include "service/CouponAdmin.h"
#include "service/Operation.h"
#include "service/ServiceFixture.h"

namespace bh::test {
namespace {

using json = nlohmann::json;
using namespace std::chrono_literals;

class CouponAdminTest : public StoreTest {
public:
    static json Call(BackendService& on, const std::string& op, const std::string& session, json args = json::object()) {
        json request = {{"op", op}, {"args", std::move(args)}};
        if (!session.empty()) request["session"] = session;
        return on.Handle(request);
    }

    // A player signed in as `subject`: its session and its account id.
    struct Player {
        std::string session;
        std::string account;
    };
    Player SignIn(const std::string& subject, BackendService* on = nullptr) {
        BackendService& where = on ? *on : *service;
        const json answer = Call(where, "login.federation", "",
                                 {{"idToken", IdToken(subject)}, {"federation", "google"}, {"extra", "gpgs"}});
        EXPECT_TRUE(answer.contains("auth")) << answer.dump();
        if (!answer.contains("auth")) return {};
        const std::string session = answer["auth"]["session"];
        const json info = Call(where, "user.info", session);
        return {session, info["body"]["row"]["gamerId"].get<std::string>()};
    }

    static json AsJson(const ops::Answer& a) {
        return {{"status", a.status}, {"errorCode", a.errorCode}, {"message", a.message}, {"body", a.body}};
    }
    // The form read and, when it passes, the coupon made: the answer (status, errorCode, body).
    json Create(const json& form) {
        NewCoupon coupon;
        if (auto refused = CouponAdmin::Read(form, service->NowMs(), coupon)) return AsJson(CouponAdmin::Refused(*refused));
        return AsJson(CouponAdmin::InStore(*service, "coupon.create", true,
                                           [&](ops::Request& r) { return CouponAdmin::Create(r, coupon); }));
    }
    json Admin(const std::function<ops::Answer(ops::Request&)>& work, bool writes = false) {
        return AsJson(CouponAdmin::InStore(*service, "coupon.admin", writes, work));
    }
    json Listed(const std::string& uuid) {
        const json list = Admin([](ops::Request& r) { return CouponAdmin::List(r); });
        for (const json& c : list["body"]["coupons"])
            if (c["uuid"] == uuid) return c;
        ADD_FAILURE() << "coupon " << uuid << " is not listed";
        return {};
    }

    // The game's list for `session`: title -> old.
    std::map<std::string, bool> GameList(const std::string& session) {
        std::map<std::string, bool> shown;
        const json list = Call(*service, "coupon.list", session);
        EXPECT_EQ(list["status"], 200) << list.dump();
        if (list["status"] != 200) return shown;
        for (const json& row : list["body"]["rows"]) shown[row["title"]["S"]] = row["old"]["BOOL"];
        return shown;
    }

    // 2026-06-15 01:00 UTC, the fixture's clock, and hours after it.
    static std::string At(int hours) {
        return ops::IsoUtc((1781485200LL + hours * 3600LL) * 1000);
    }
    static json Form(const char* kind, const char* title, json extra = json::object()) {
        json form = {{"kind", kind}, {"title", title}, {"reward", {{"diamond", 50}}}, {"ends", At(12)}};
        for (auto& [k, v] : extra.items()) form[k] = v;
        return form;
    }
};

TEST_P(CouponAdminTest, EachTermDecidesAGamesUseWithTheLineTheGameLogs) {
    std::vector<Player> players;
    for (const char* who : {"p-a", "p-b", "p-c"}) players.push_back(SignIn(who));
    const std::string OK = "coupon has used successfully";
    const std::string OTHER = "서버 공통 에러 발생: ";
    const std::string GONE = "기간 만료 또는 모두 회수된 단일쿠폰";
    const std::string TWICE = "한 명의 게이머가 단일 쿠폰을 두번 이상 사용 시도한 경우";
    const std::string SERIAL = "시리얼 쿠폰 중복 사용";
    struct Step {
        int who;      // players[who]; -1: the operator ends the coupon
        int hours;    // the clock moved first, hours
        std::string code;
        int status;
        std::string line;     // the game's log line starts with it
        std::string because;  // and the message holds it
    };
    struct Case {
        const char* name;
        json form;
        std::vector<Step> steps;
    } cases[] = {
        {"not yet started, then started",
         Form("single", "early", {{"codes", {"EARLY-1"}}, {"starts", At(2)}}),
         {{0, 0, "EARLY-1", 403, OTHER + "아직 사용할 수 없는 쿠폰입니다", "2026-06-15 03:00 UTC"},
          {0, 2, "EARLY-1", 200, OK, ""}}},
        {"ended by its time",
         Form("single", "late", {{"codes", {"LATE-1"}}, {"ends", At(1)}}),
         {{0, 0, "LATE-1", 200, OK, ""}, {1, 1, "LATE-1", 410, GONE, "사용 기간이"}}},
        {"ended early by the operator",
         Form("single", "stopped", {{"codes", {"STOP-1"}}}),
         {{0, 0, "STOP-1", 200, OK, ""}, {-1, 0, "", 200, "", ""}, {1, 0, "STOP-1", 410, GONE, "운영자가"}}},
        {"total reached",
         Form("single", "two in all", {{"codes", {"TWO-1"}}, {"totalLimit", 2}}),
         {{0, 0, "TWO-1", 200, OK, ""}, {1, 0, "TWO-1", 200, OK, ""}, {2, 0, "TWO-1", 410, GONE, "수량"}}},
        {"per-player reached",
         Form("single", "twice each", {{"codes", {"TWICE-1"}}, {"perPlayerLimit", 2}}),
         {{0, 0, "TWICE-1", 200, OK, ""}, {0, 0, "TWICE-1", 200, OK, ""}, {0, 0, "TWICE-1", 409, TWICE, "2번까지"},
          {1, 0, "TWICE-1", 200, OK, ""}}},
        {"not for this player",
         Form("player", "for a", {{"codes", {"FORA-1"}}, {"players", {"<a>"}}}),
         {{1, 0, "FORA-1", 403, OTHER + "이 계정에서는 사용할 수 없는 쿠폰입니다", ""}, {0, 0, "FORA-1", 200, OK, ""},
          {0, 0, "FORA-1", 409, TWICE, ""}}},
        {"serial code already used, one code per player",
         Form("serial", "batch", {{"codes", {"SER-AAAA", "SER-BBBB"}}}),
         {{0, 0, "SER-AAAA", 200, OK, ""}, {1, 0, "SER-AAAA", 409, SERIAL, ""}, {0, 0, "SER-BBBB", 409, TWICE, ""},
          {1, 0, "SER-BBBB", 200, OK, ""}, {2, 0, "SER-BBBB", 409, SERIAL, ""}}},
        {"serial batch ended by its time",
         Form("serial", "old batch", {{"codes", {"OLD-AAAA"}}, {"ends", At(1)}}),
         {{0, 1, "OLD-AAAA", 410, GONE, "사용 기간이"}}},
    };
    const auto start = now;
    for (Case& c : cases) {
        SCOPED_TRACE(c.name);
        now = start;
        if (c.form.contains("players")) c.form["players"] = {players[0].account};
        const json made = Create(c.form);
        ASSERT_EQ(made["status"], 201) << made.dump();
        const std::string uuid = made["body"]["uuid"];
        for (std::size_t i = 0; i < c.steps.size(); ++i) {
            const Step& s = c.steps[i];
            SCOPED_TRACE("step " + std::to_string(i));
            now += std::chrono::hours(s.hours);
            if (s.who < 0) {
                const json ended = Admin([&](ops::Request& r) { return CouponAdmin::End(r, uuid); }, true);
                ASSERT_EQ(ended["status"], 200) << ended.dump();
                continue;
            }
            const json used = Call(*service, "coupon.use", players[static_cast<std::size_t>(s.who)].session, {{"code", s.code}});
            EXPECT_EQ(used["status"], s.status) << used.dump();
            const std::string message = used["message"];
            const std::string line = used["status"] == 200 ? OK : Coupon::FailureLine(message);
            EXPECT_EQ(line.rfind(s.line, 0), 0u) << line;
            EXPECT_NE(message.find(s.because), std::string::npos) << message;
        }
    }
    // The examples keep their own rules beside the new coupons.
    EXPECT_EQ(Call(*service, "coupon.use", players[0].session, {{"code", "BRINEHULK2026"}})["status"], 200);
    EXPECT_EQ(Call(*service, "coupon.use", players[0].session, {{"code", "BRINEHULK2026"}})["message"],
              "이미 사용하신 쿠폰입니다.");
}

TEST_P(CouponAdminTest, TheGamesListOffersWhatTheTermsAllowAndMarksWhatIsOver) {
    const Player a = SignIn("l-a");
    const Player b = SignIn("l-b");
    ASSERT_EQ(Create(Form("single", "soon", {{"starts", At(3)}}))["status"], 201);
    ASSERT_EQ(Create(Form("player", "only a", {{"players", {a.account}}}))["status"], 201);
    ASSERT_EQ(Create(Form("single", "one in all", {{"codes", {"ONCE-ONLY"}}, {"totalLimit", 1}}))["status"], 201);
    const json stopped = Create(Form("serial", "stopped batch", {{"count", 3}}));
    ASSERT_EQ(stopped["status"], 201);
    ASSERT_EQ(Admin([&](ops::Request& r) { return CouponAdmin::End(r, stopped["body"]["uuid"].get<std::string>()); },
                    true)["status"], 200);
    ASSERT_EQ(Call(*service, "coupon.use", b.session, {{"code", "ONCE-ONLY"}})["status"], 200);
    ASSERT_EQ(Create(Form("serial", "taken batch", {{"codes", {"ALL-TAKEN"}}}))["status"], 201);
    ASSERT_EQ(Call(*service, "coupon.use", a.session, {{"code", "ALL-TAKEN"}})["status"], 200);

    const std::map<std::string, bool> examples = {{"출시 기념 쿠폰", false}, {"선착순 한정 쿠폰", false},
                                                  {"지난 이벤트 쿠폰", true}, {"바다 선물 시리얼 쿠폰", false}};
    std::map<std::string, bool> forA = examples, forB = examples;
    forA.insert({{"only a", false}, {"one in all", true}, {"stopped batch", true}, {"taken batch", true}});
    forB.insert({{"one in all", true}, {"stopped batch", true}, {"taken batch", true}});
    EXPECT_EQ(GameList(a.session), forA);
    EXPECT_EQ(GameList(b.session), forB);
    Advance(3h);
    forB["soon"] = false;
    EXPECT_EQ(GameList(b.session), forB);
    Advance(9h);  // past every new coupon's end
    forB["soon"] = true;
    EXPECT_EQ(GameList(b.session), forB);
    // The order the game logs: the examples first, then the new ones as they were made.
    const json rows = Call(*service, "coupon.list", b.session)["body"]["rows"];
    ASSERT_EQ(rows.size(), 8u);
    EXPECT_EQ(rows[0]["title"]["S"], "출시 기념 쿠폰");
    EXPECT_EQ(rows[4]["title"]["S"], "soon");
    EXPECT_EQ(rows[6]["type"]["S"], "serial");
    EXPECT_EQ(rows[7]["title"]["S"], "taken batch");
}

TEST_P(CouponAdminTest, AFormIsRefusedNamingItsFieldAndLeavesNothingBehind) {
    const Player a = SignIn("f-a");
    ASSERT_EQ(Create(Form("single", "taken", {{"codes", {"TAKEN-1"}}}))["status"], 201);
    const auto with = [](json form, const char* field, json value) {
        if (value.is_null()) form.erase(field);
        else form[field] = std::move(value);
        return form;
    };
    const json single = Form("single", "t");
    const json serial = Form("serial", "s", {{"count", 5}});
    const struct {
        const char* what;
        json form;
        int status;
        const char* field;
    } cases[] = {
        {"no kind", with(single, "kind", nullptr), 400, "kind"},
        {"unknown kind", with(single, "kind", "gift"), 400, "kind"},
        {"unknown field", with(single, "total", 3), 400, "total"},
        {"empty title", with(single, "title", ""), 400, "title"},
        {"blank-ended title", with(single, "title", "쿠폰 "), 400, "title"},
        {"control in title", with(single, "title", "a\u0007b"), 400, "title"},
        {"no reward", with(single, "reward", nullptr), 400, "reward"},
        {"reward not whole", with(single, "reward", {{"gold", 1.5}}), 400, "reward"},
        {"reward negative", with(single, "reward", {{"gold", -5}}), 400, "reward"},
        {"reward oddly named", with(single, "reward", {{"1gold", 5}}), 400, "reward"},
        {"no end", with(single, "ends", nullptr), 400, "ends"},
        {"end in the past", with(single, "ends", At(-1)), 400, "ends"},
        {"end before start", with(with(single, "starts", At(5)), "ends", At(4)), 400, "ends"},
        {"time without zone", with(single, "starts", "2026-06-15T10:00:00"), 400, "starts"},
        {"time not a date", with(single, "ends", "2026-02-30"), 400, "ends"},
        {"total zero", with(single, "totalLimit", 0), 400, "totalLimit"},
        {"per player text", with(single, "perPlayerLimit", "2"), 400, "perPlayerLimit"},
        {"two codes for a single", with(single, "codes", {"ABCD-1", "ABCD-2"}), 400, "codes"},
        {"code with a blank", with(single, "codes", {"AB CD"}), 400, "codes"},
        {"code too short", with(single, "codes", {"ABC"}), 400, "codes"},
        {"count for a single", with(single, "count", 3), 400, "count"},
        {"players for a single", with(single, "players", {a.account}), 400, "players"},
        {"serial without codes", with(serial, "count", nullptr), 400, "count"},
        {"serial with both", with(serial, "codes", {"ABCD-1"}), 400, "count"},
        {"serial too many", with(serial, "count", COUPON_BATCH_MAX_CODES + 1), 400, "count"},
        {"serial codes twice", with(with(serial, "count", nullptr), "codes", {"ABCD-1", "ABCD-1"}), 400, "codes"},
        {"serial total over its codes", with(serial, "totalLimit", 6), 400, "totalLimit"},
        {"player without players", Form("player", "p"), 400, "players"},
        {"player unknown account", Form("player", "p", {{"players", {a.account, "no-such-account"}}}), 400, "players"},
        {"code of another coupon", with(single, "codes", {"TAKEN-1"}), 409, "codes"},
        {"serial code of another coupon", with(with(serial, "count", nullptr), "codes", {"NEW-1234", "TAKEN-1"}), 409,
         "codes"},
        {"example serial code", with(single, "codes", {"SEA-0001-KRAKEN"}), 409, "codes"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        const json answer = Create(c.form);
        EXPECT_EQ(answer["status"], c.status) << answer.dump();
        EXPECT_EQ(answer["body"]["field"], c.field) << answer.dump();
        EXPECT_NE(answer["message"].get<std::string>().find(std::string("\"") + c.field + "\""), std::string::npos)
            << answer["message"];
    }
    EXPECT_EQ(Query("SELECT COUNT(*) FROM coupons"), std::vector<std::string>{"5"});
    EXPECT_EQ(Query("SELECT COUNT(*) FROM coupon_terms"), std::vector<std::string>{"1"});
    EXPECT_EQ(Query("SELECT COUNT(*) FROM coupon_serials"), std::vector<std::string>{"5"});
    EXPECT_EQ(Query("SELECT COUNT(*) FROM coupon_players"), std::vector<std::string>{"0"});
}

TEST_P(CouponAdminTest, TheListShowsUsesAndEachSerialCodesStateAndAnEarlyEndHoldsOnce) {
    const Player a = SignIn("u-a");
    const Player b = SignIn("u-b");
    const json batch = Create(Form("serial", "바다 배치", {{"count", 70}, {"reward", {{"gold", 500}, {"itemDamage", 1}}}}));
    ASSERT_EQ(batch["status"], 201) << batch.dump();
    const std::string uuid = batch["body"]["uuid"];
    const json detail = Admin([&](ops::Request& r) { return CouponAdmin::Detail(r, uuid); });
    ASSERT_EQ(detail["body"]["codeStates"].size(), 70u);
    // Generated codes: distinct, in four groups of four of the unambiguous alphabet.
    std::set<std::string> codes;
    const auto shaped = [](const std::string& code) {
        if (code.size() != 19) return false;
        for (std::size_t i = 0; i < code.size(); ++i)
            if (i % 5 == 4 ? code[i] != '-'
                           : std::string_view("23456789ABCDEFGHJKLMNPQRSTUVWXYZ").find(code[i]) == std::string_view::npos)
                return false;
        return true;
    };
    for (const json& code : detail["body"]["codeStates"]) {
        codes.insert(code["code"].get<std::string>());
        EXPECT_TRUE(shaped(code["code"].get<std::string>())) << code;
    }
    EXPECT_EQ(codes.size(), 70u);

    const std::string first = *codes.begin(), last = *codes.rbegin();
    ASSERT_EQ(Call(*service, "coupon.use", a.session, {{"code", first}})["status"], 200);
    Advance(90s);
    ASSERT_EQ(Call(*service, "coupon.use", b.session, {{"code", last}})["status"], 200);

    const json listed = Listed(uuid);
    EXPECT_EQ(listed["kind"], "serial");
    EXPECT_EQ(listed["title"], "바다 배치");
    EXPECT_EQ(listed["reward"], (json{{"gold", 500}, {"itemDamage", 1}}));
    EXPECT_EQ(listed["uses"], 2);
    EXPECT_EQ(listed["playersUsed"], 2);
    EXPECT_EQ(listed["lastUse"], "2026-06-15T01:01:30.000Z");
    EXPECT_EQ(listed["codes"], (json{{"total", 70}, {"used", 2}}));
    EXPECT_EQ(listed["state"], "active");
    EXPECT_EQ(listed["perPlayerLimit"], 1);
    EXPECT_EQ(listed["totalLimit"], nullptr);

    const json states = Admin([&](ops::Request& r) { return CouponAdmin::Detail(r, uuid); })["body"]["codeStates"];
    EXPECT_EQ(states.front(), (json{{"code", first}, {"used", true}, {"usedBy", a.account},
                                    {"usedAt", "2026-06-15T01:00:00.000Z"}}));
    EXPECT_EQ(states.back(), (json{{"code", last}, {"used", true}, {"usedBy", b.account},
                                   {"usedAt", "2026-06-15T01:01:30.000Z"}}));
    EXPECT_EQ(states[1]["used"], false);
    EXPECT_EQ(states[1]["usedBy"], nullptr);

    // The examples are listed as such, with their uses.
    ASSERT_EQ(Call(*service, "coupon.use", a.session, {{"code", "FIRSTTIDE"}})["status"], 200);
    const json firstTide = Listed("c0a1e5f2-0002-4d6b-9a10-2b3c4d5e6f02");
    EXPECT_EQ(firstTide["example"], true);
    EXPECT_EQ(firstTide["uses"], 1);
    EXPECT_EQ(firstTide["state"], "usedUp");
    EXPECT_EQ(Listed("c0a1e5f2-0003-4d6b-9a10-2b3c4d5e6f03")["state"], "ended");
    const json seaSerials = Listed("c0a1e5f2-0004-4d6b-9a10-2b3c4d5e6f04");
    EXPECT_EQ(seaSerials["totalLimit"], 5);
    EXPECT_EQ(seaSerials["codes"], (json{{"total", 5}, {"used", 0}}));

    // An early end: once; refused for an unknown coupon and for an example.
    Advance(60s);
    const auto end = [&](const std::string& which) {
        return Admin([&](ops::Request& r) { return CouponAdmin::End(r, which); }, true);
    };
    const json ended = end(uuid);
    EXPECT_EQ(ended["status"], 200);
    EXPECT_EQ(ended["body"]["state"], "endedEarly");
    EXPECT_EQ(ended["body"]["endedEarly"], "2026-06-15T01:02:30.000Z");
    EXPECT_EQ(end(uuid)["status"], 409);
    EXPECT_EQ(end("00000000-0000-4000-8000-000000000000")["status"], 404);
    EXPECT_EQ(end("' OR 1=1 --")["status"], 404);
    EXPECT_EQ(end("c0a1e5f2-0001-4d6b-9a10-2b3c4d5e6f01")["status"], 409);
    EXPECT_EQ(Call(*service, "coupon.use", b.session, {{"code", states[1]["code"]}})["status"], 410);
    EXPECT_EQ(Listed(uuid)["uses"], 2);
}

TEST_P(CouponAdminTest, ABatchsCsvListsEveryCodeWithItsUseAndDisarmsFormulas) {
    const Player a = SignIn("csv-a");
    const json batch = Create(Form("serial", "csv", {{"codes", {"-CMD-1", "B-2222", "C-3333"}}}));
    ASSERT_EQ(batch["status"], 201) << batch.dump();
    const std::string uuid = batch["body"]["uuid"];
    ASSERT_EQ(Call(*service, "coupon.use", a.session, {{"code", "B-2222"}})["status"], 200);
    const json csv = Admin([&](ops::Request& r) { return CouponAdmin::CodesCsv(r, uuid); });
    ASSERT_EQ(csv["status"], 200) << csv.dump();
    EXPECT_EQ(csv["body"]["csv"], "code,used,used by,used at\r\n"
                                  "'-CMD-1,no,,\r\n"
                                  "B-2222,yes," + a.account + ",2026-06-15T01:00:00.000Z\r\n"
                                  "C-3333,no,,\r\n");
    const json single = Create(Form("single", "not a batch"));
    EXPECT_EQ(Admin([&](ops::Request& r) {
                  return CouponAdmin::CodesCsv(r, single["body"]["uuid"].get<std::string>());
              })["status"],
              409);
    EXPECT_EQ(Admin([&](ops::Request& r) { return CouponAdmin::CodesCsv(r, "nope"); })["status"], 404);
}

TEST_P(CouponAdminTest, RacedUsesKeepEveryLimitAcrossTwoServicesOnOneStore) {
    BackendServiceConfig config = Settings();
    config.connections = 4;
    OpenService(config);
    std::string error;
    auto second = BackendService::Open(config, error);  // another server process on the same store
    ASSERT_TRUE(second) << error;
    const int count = 12;
    std::vector<Player> players;
    for (int i = 0; i < count; ++i) players.push_back(SignIn("racer-" + std::to_string(i), i % 2 ? second.get() : nullptr));
    ASSERT_EQ(Create(Form("serial", "one code", {{"codes", {"RACE-CODE"}}}))["status"], 201);
    ASSERT_EQ(Create(Form("single", "three in all", {{"codes", {"RACE-THREE"}}, {"totalLimit", 3}}))["status"], 201);
    ASSERT_EQ(Create(Form("single", "twice each", {{"codes", {"RACE-TWICE"}}, {"perPlayerLimit", 2}}))["status"], 201);

    const struct {
        const char* code;
        bool samePlayer;
        int winners;
        int loserStatus;
    } cases[] = {
        {"RACE-CODE", false, 1, 409},
        {"RACE-THREE", false, 3, 410},
        {"RACE-TWICE", true, 2, 409},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.code);
        const std::vector<int> statuses = Race(count, [&](int i) {
            BackendService& on = i % 2 ? *second : *service;
            const Player& who = players[c.samePlayer ? 1 : static_cast<std::size_t>(i)];
            return Call(on, "coupon.use", who.session, {{"code", c.code}});
        });
        EXPECT_EQ(std::count(statuses.begin(), statuses.end(), 200), c.winners);
        EXPECT_EQ(std::count(statuses.begin(), statuses.end(), c.loserStatus), count - c.winners);
        EXPECT_EQ(Query("SELECT COUNT(*) FROM coupon_redemptions WHERE code = '" + std::string(c.code) + "'"),
                  std::vector<std::string>{std::to_string(c.winners)});
    }
    EXPECT_EQ(Query("SELECT COUNT(*) FROM coupon_serials WHERE code = 'RACE-CODE' AND used_by IS NOT NULL"),
              std::vector<std::string>{"1"});
}

TEST(CouponAdminTextTest, CsvCellsAreQuotedAndNeverStartAFormula) {
    const std::pair<std::string, std::string> cases[] = {
        {"ABCD-2345", "ABCD-2345"},
        {"", ""},
        {"=HYPERLINK(\"x\")", "\"'=HYPERLINK(\"\"x\"\")\""},
        {"+1", "'+1"},
        {"-2", "'-2"},
        {"@SUM(A1)", "'@SUM(A1)"},
        {"\tx", "'\tx"},
        {"a,b", "\"a,b\""},
        {"line\nbreak", "\"line\nbreak\""},
        {"say \"hi\"", "\"say \"\"hi\"\"\""},
        {"a=b", "a=b"},
    };
    for (const auto& [value, cell] : cases) EXPECT_EQ(CouponAdmin::CsvCell(value), cell) << value;
}

TEST(CouponAdminTextTest, TimesAreMillisecondsOrIsoWithTheirZone) {
    const struct {
        json value;
        std::optional<int64_t> ms;
    } cases[] = {
        {1781485200000, 1781485200000},
        {"2026-06-15T01:00:00Z", 1781485200000},
        {"2026-06-15T01:00:00.250Z", 1781485200250},
        {"2026-06-15T10:00:00+09:00", 1781485200000},
        {"2026-06-14T20:00-0500", 1781485200000},
        {"2026-06-15 01:00:00Z", 1781485200000},
        {"2026-06-15", 1781481600000},
        {"2026-06-15T01:00:00", std::nullopt},  // no zone
        {"2026-13-01", std::nullopt},
        {"2027-02-29", std::nullopt},
        {"2026-06-15T24:00Z", std::nullopt},
        {"2026-06-15T01:00:00Zjunk", std::nullopt},
        {"15/06/2026", std::nullopt},
        {-1, std::nullopt},
        {1.5, std::nullopt},
        {true, std::nullopt},
    };
    for (const auto& c : cases) EXPECT_EQ(CouponAdmin::ParseTime(c.value), c.ms) << c.value.dump();
}

INSTANTIATE_STORE_SUITE(CouponAdminTest);

}  // namespace
}  // namespace bh::test
