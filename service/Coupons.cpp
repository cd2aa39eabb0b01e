#include "service/Coupons.h"

#include <cstdint>
#include <string>

#include "service/BackendService.h"
#include "service/Sql.h"

namespace bh {

using namespace ops;

namespace {

struct SeedCoupon {
    const char* uuid;
    const char* title;
    const char* kind;
    const char* code;  // null for a serial coupon (its codes are in SEED_SERIALS)
    int64_t maxUses;
    const char* lastDay;
    const char* reward;
};

// The example coupons the README lists under "Online services".
constexpr SeedCoupon SEED_COUPONS[] = {
    {"c0a1e5f2-0001-4d6b-9a10-2b3c4d5e6f01", "출시 기념 쿠폰", "single", "BRINEHULK2026", 100000, "2099-12-31",
     R"({"diamond":100})"},
    {"c0a1e5f2-0002-4d6b-9a10-2b3c4d5e6f02", "선착순 한정 쿠폰", "single", "FIRSTTIDE", 1, "2099-12-31",
     R"({"diamond":500})"},
    {"c0a1e5f2-0003-4d6b-9a10-2b3c4d5e6f03", "지난 이벤트 쿠폰", "single", "OLDTIDE2024", 100000, "2024-12-31",
     R"({"gold":10000})"},
    {"c0a1e5f2-0004-4d6b-9a10-2b3c4d5e6f04", "바다 선물 시리얼 쿠폰", "serial", nullptr, 1, "2099-12-31",
     R"({"itemDamage":3})"},
};
constexpr const char* SEED_SERIALS[] = {"SEA-0001-KRAKEN", "SEA-0002-KRAKEN", "SEA-0003-KRAKEN", "SEA-0004-KRAKEN",
                                        "SEA-0005-KRAKEN"};
constexpr const char* SEED_SERIAL_COUPON = "c0a1e5f2-0004-4d6b-9a10-2b3c4d5e6f04";

}  // namespace

bool Coupons::Seed(SqlDatabase& db, bool examples) {
    if (!examples) return true;
    const bool postgres = db.Dialect() == SqlDialect::Postgres;
    for (const SeedCoupon& c : SEED_COUPONS) {
        SqlStatement seed = db.Prepare(
            postgres ? "INSERT INTO coupons(uuid, title, kind, code, max_uses, last_day, reward) VALUES(?, ?, ?, ?, ?, ?, ?) "
                       "ON CONFLICT DO NOTHING"
                     : "INSERT OR IGNORE INTO coupons(uuid, title, kind, code, max_uses, last_day, reward) "
                       "VALUES(?, ?, ?, ?, ?, ?, ?)");
        seed.Bind(1, c.uuid).Bind(2, c.title).Bind(3, c.kind);
        if (c.code) seed.Bind(4, c.code);
        else seed.BindNull(4);
        seed.Bind(5, c.maxUses).Bind(6, c.lastDay).Bind(7, c.reward);
        if (!seed.Run()) return false;
    }
    for (const char* code : SEED_SERIALS) {
        SqlStatement seed = db.Prepare(
            postgres ? "INSERT INTO coupon_serials(code, coupon_uuid, used_by) VALUES(?, ?, NULL) ON CONFLICT DO NOTHING"
                     : "INSERT OR IGNORE INTO coupon_serials(code, coupon_uuid, used_by) VALUES(?, ?, NULL)");
        if (!seed.Bind(1, code).Bind(2, SEED_SERIAL_COUPON).Run()) return false;
    }
    return true;
}

Answer Coupons::List(Request& r) {
    // A coupon with terms is offered from its start, to the accounts it names (a "player" one), and
    // shows as old once it can no longer be used by anyone; an example coupon is old after its last day.
    SqlStatement rows = r.db.Prepare(
        std::string("SELECT c.uuid, c.title, c.kind, c.last_day, t.kind, t.starts_ms, t.ends_ms, t.ended_ms, t.total_limit, "
                    "CASE WHEN t.kind = 'player' THEN (SELECT COUNT(*) FROM coupon_players p WHERE "
                    "p.coupon_uuid = c.uuid AND p.user_id = ?) ELSE 1 END, "
                    "CASE WHEN t.total_limit > 0 THEN (SELECT COUNT(*) FROM coupon_redemptions d WHERE "
                    "d.coupon_uuid = c.uuid) ELSE 0 END, "
                    "CASE WHEN t.kind <> 'serial' OR EXISTS(SELECT 1 FROM coupon_serials s WHERE s.coupon_uuid = c.uuid "
                    "AND s.used_by IS NULL) THEN 1 ELSE 0 END "
                    "FROM coupons c LEFT JOIN coupon_terms t ON t.uuid = c.uuid ") +
        r.Dialect("ORDER BY c.rowid", "ORDER BY c.position"));
    rows.Bind(1, r.userId);
    const std::string today = IsoDate(r.nowMs);
    json list = json::array();
    while (rows.Step()) {
        bool old = false;
        if (rows.ColumnIsNull(4)) {
            old = rows.ColumnText(3) < today;
        } else {
            if (rows.ColumnInt(9) == 0 || r.nowMs < rows.ColumnInt(5)) continue;  // not for this player, or not yet
            const int64_t total = rows.ColumnInt(8);
            old = !rows.ColumnIsNull(7) || r.nowMs >= rows.ColumnInt(6) || (total > 0 && rows.ColumnInt(10) >= total) ||
                  rows.ColumnInt(11) == 0;  // a batch whose every code is taken
        }
        list.push_back({{"title", S(rows.ColumnText(1))},
                        {"uuid", S(rows.ColumnText(0))},
                        {"type", S(rows.ColumnText(2))},
                        {"old", json{{"BOOL", old}}}});
    }
    if (rows.Failed()) return ServerFault();
    return Ok(json{{"rows", list}});
}

Answer Coupons::RecordUse(Request& r, const std::string& coupon, const std::string& code, const std::string& title) {
    SqlStatement use = r.db.Prepare("INSERT INTO coupon_uses(coupon_uuid, user_id, code, used_ms) VALUES(?, ?, ?, ?)");
    use.Bind(1, coupon).Bind(2, r.userId).Bind(3, code).Bind(4, r.nowMs);
    if (!use.Run()) return ServerFault();
    return Ok(json{{"uuid", coupon}, {"title", title}});
}

bool Coupons::UsedBefore(Request& r, const std::string& coupon) {
    SqlStatement used = r.db.Prepare("SELECT 1 FROM coupon_uses WHERE coupon_uuid = ? AND user_id = ?");
    used.Bind(1, coupon).Bind(2, r.userId);
    return used.Step();
}

namespace {

constexpr const char* USED_UP = "전부 사용 된 쿠폰입니다.";
constexpr const char* USED_BY_YOU = "이미 사용하신 쿠폰입니다.";
constexpr const char* SERIAL_GONE = "이미 사용되었거나 존재하지 않는 쿠폰입니다.";

// "2027-01-05 09:00 UTC": a moment as a refusal names it.
std::string ShownTime(int64_t ms) {
    const std::string iso = IsoUtc(ms);
    return iso.substr(0, 10) + " " + iso.substr(11, 5) + " UTC";
}

}  // namespace

Answer Coupons::UseOnTerms(Request& r, const Found& f) {
    // Each refusal keeps the phrase the game sorts its outcome by, and says why after it.
    if (f.terms.kind == "player") {
        SqlStatement listed = r.db.Prepare("SELECT 1 FROM coupon_players WHERE coupon_uuid = ? AND user_id = ?");
        listed.Bind(1, f.uuid).Bind(2, r.userId);
        if (!listed.Step()) {
            if (listed.Failed()) return ServerFault();
            return Fail(403, "ForbiddenException", "이 계정에서는 사용할 수 없는 쿠폰입니다.");
        }
    }
    if (f.terms.endedMs)
        return Fail(410, "GoneException", std::string(USED_UP) + " (운영자가 " + ShownTime(*f.terms.endedMs) +
                                              "에 사용을 종료했습니다)");
    if (r.nowMs < f.terms.startsMs)
        return Fail(403, "ForbiddenException",
                    "아직 사용할 수 없는 쿠폰입니다. (사용 시작: " + ShownTime(f.terms.startsMs) + ")");
    if (r.nowMs >= f.terms.endsMs)
        return Fail(410, "GoneException",
                    std::string(USED_UP) + " (사용 기간이 " + ShownTime(f.terms.endsMs) + "에 끝났습니다)");
    if (f.serialTaken) return Fail(409, "DuplicatedParameterException", SERIAL_GONE);
    SqlStatement mine = r.db.Prepare("SELECT COUNT(*) FROM coupon_redemptions WHERE coupon_uuid = ? AND user_id = ?");
    mine.Bind(1, f.uuid).Bind(2, r.userId);
    if (!mine.Step()) return ServerFault();
    if (mine.ColumnInt(0) >= f.terms.perPlayerLimit)
        return Fail(409, "DuplicatedParameterException",
                    f.terms.perPlayerLimit == 1 ? std::string(USED_BY_YOU)
                                                : std::string(USED_BY_YOU) + " (한 계정에 " +
                                                      std::to_string(f.terms.perPlayerLimit) + "번까지 사용할 수 있습니다)");
    if (f.terms.totalLimit > 0) {
        SqlStatement all = r.db.Prepare("SELECT COUNT(*) FROM coupon_redemptions WHERE coupon_uuid = ?");
        all.Bind(1, f.uuid);
        if (!all.Step()) return ServerFault();
        if (all.ColumnInt(0) >= f.terms.totalLimit)
            return Fail(410, "GoneException", std::string(USED_UP) + " (정해진 수량이 모두 사용되었습니다)");
    }
    if (f.serial) {
        // The code is taken only if nobody took it since it was read: the write itself decides.
        SqlStatement take = r.db.Prepare("UPDATE coupon_serials SET used_by = ? WHERE code = ? AND used_by IS NULL");
        take.Bind(1, r.userId).Bind(2, f.code);
        if (!take.Run()) return ServerFault();
        if (r.db.Changes() != 1) return Fail(409, "DuplicatedParameterException", SERIAL_GONE);
    }
    SqlStatement use =
        r.db.Prepare("INSERT INTO coupon_redemptions(coupon_uuid, user_id, code, used_ms) VALUES(?, ?, ?, ?)");
    use.Bind(1, f.uuid).Bind(2, r.userId).Bind(3, f.code).Bind(4, r.nowMs);
    if (!use.Run()) return ServerFault();
    return Ok(json{{"uuid", f.uuid}, {"title", f.title}});
}

bool Coupons::ReadTerms(const SqlStatement& row, int first, Found& f) {
    if (row.ColumnIsNull(first)) return false;
    f.terms.kind = row.ColumnText(first);
    f.terms.startsMs = row.ColumnInt(first + 1);
    f.terms.endsMs = row.ColumnInt(first + 2);
    f.terms.totalLimit = row.ColumnInt(first + 3);
    f.terms.perPlayerLimit = row.ColumnInt(first + 4);
    if (!row.ColumnIsNull(first + 5)) f.terms.endedMs = row.ColumnInt(first + 5);
    return true;
}

Answer Coupons::Use(Request& r, const json& args) {
    std::string why, code;
    if (!ArgString(args, "code", COUPON_CODE_MAX_BYTES, code, why)) return BadParameter(why);
    if (code.empty()) return BadParameter("쿠폰 번호를 입력해주세요.");
    const std::string today = IsoDate(r.nowMs);
    constexpr const char* TERMS = "t.kind, t.starts_ms, t.ends_ms, t.total_limit, t.per_player_limit, t.ended_ms";

    SqlStatement single = r.db.Prepare(std::string("SELECT c.uuid, c.title, c.max_uses, c.last_day, ") + TERMS +
                                       " FROM coupons c LEFT JOIN coupon_terms t ON t.uuid = c.uuid "
                                       "WHERE c.kind = 'single' AND c.code = ?");
    single.Bind(1, code);
    if (single.Step()) {
        Found f;
        f.uuid = single.ColumnText(0);
        f.title = single.ColumnText(1);
        f.code = code;
        if (ReadTerms(single, 4, f)) return UseOnTerms(r, f);
        // An example coupon: once per player, up to its number of uses, to the end of its last day.
        const int64_t maxUses = single.ColumnInt(2);
        if (single.ColumnText(3) < today) return Fail(410, "GoneException", USED_UP);
        if (UsedBefore(r, f.uuid)) return Fail(409, "DuplicatedParameterException", USED_BY_YOU);
        SqlStatement count = r.db.Prepare("SELECT COUNT(*) FROM coupon_uses WHERE coupon_uuid = ?");
        count.Bind(1, f.uuid);
        if (!count.Step()) return ServerFault();
        if (count.ColumnInt(0) >= maxUses) return Fail(410, "GoneException", USED_UP);
        return RecordUse(r, f.uuid, code, f.title);
    }
    if (single.Failed()) return ServerFault();

    SqlStatement serial = r.db.Prepare(
        std::string("SELECT s.coupon_uuid, CASE WHEN s.used_by IS NULL THEN 0 ELSE 1 END, c.title, c.last_day, ") + TERMS +
        " FROM coupon_serials s JOIN coupons c ON c.uuid = s.coupon_uuid LEFT JOIN coupon_terms t ON t.uuid = c.uuid "
        "WHERE s.code = ?");
    serial.Bind(1, code);
    if (!serial.Step()) {
        if (serial.Failed()) return ServerFault();
        return Fail(404, "NotFoundException", SERIAL_GONE);
    }
    Found f;
    f.uuid = serial.ColumnText(0);
    f.title = serial.ColumnText(2);
    f.code = code;
    f.serial = true;
    f.serialTaken = serial.ColumnInt(1) != 0;
    if (ReadTerms(serial, 4, f)) return UseOnTerms(r, f);
    // An example serial code: once by anyone, one code of the coupon per player.
    if (f.serialTaken) return Fail(409, "DuplicatedParameterException", SERIAL_GONE);
    if (serial.ColumnText(3) < today) return Fail(410, "GoneException", USED_UP);
    if (UsedBefore(r, f.uuid)) return Fail(409, "DuplicatedParameterException", USED_BY_YOU);
    SqlStatement take = r.db.Prepare("UPDATE coupon_serials SET used_by = ? WHERE code = ? AND used_by IS NULL");
    take.Bind(1, r.userId).Bind(2, code);
    if (!take.Run()) return ServerFault();
    if (r.db.Changes() != 1) return Fail(409, "DuplicatedParameterException", SERIAL_GONE);
    return RecordUse(r, f.uuid, code, f.title);
}

}  // namespace bh
