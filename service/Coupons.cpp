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
    SqlStatement rows = r.db.Prepare(r.Dialect("SELECT uuid, title, kind, last_day FROM coupons ORDER BY rowid",
                                               "SELECT uuid, title, kind, last_day FROM coupons ORDER BY position"));
    const std::string today = IsoDate(r.nowMs);
    json list = json::array();
    while (rows.Step())
        list.push_back({{"title", S(rows.ColumnText(1))},
                        {"uuid", S(rows.ColumnText(0))},
                        {"type", S(rows.ColumnText(2))},
                        {"old", json{{"BOOL", rows.ColumnText(3) < today}}}});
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

Answer Coupons::Use(Request& r, const json& args) {
    std::string why, code;
    if (!ArgString(args, "code", COUPON_CODE_MAX_BYTES, code, why)) return BadParameter(why);
    if (code.empty()) return BadParameter("쿠폰 번호를 입력해주세요.");
    const std::string today = IsoDate(r.nowMs);
    static constexpr const char* USED_UP = "전부 사용 된 쿠폰입니다.";
    static constexpr const char* USED_BY_YOU = "이미 사용하신 쿠폰입니다.";
    static constexpr const char* SERIAL_GONE = "이미 사용되었거나 존재하지 않는 쿠폰입니다.";

    SqlStatement single =
        r.db.Prepare("SELECT uuid, title, max_uses, last_day FROM coupons WHERE kind = 'single' AND code = ?");
    single.Bind(1, code);
    if (single.Step()) {
        const std::string uuid = single.ColumnText(0);
        const std::string title = single.ColumnText(1);
        const int64_t maxUses = single.ColumnInt(2);
        if (single.ColumnText(3) < today) return Fail(410, "GoneException", USED_UP);
        if (UsedBefore(r, uuid)) return Fail(409, "DuplicatedParameterException", USED_BY_YOU);
        SqlStatement count = r.db.Prepare("SELECT COUNT(*) FROM coupon_uses WHERE coupon_uuid = ?");
        count.Bind(1, uuid);
        if (!count.Step()) return ServerFault();
        if (count.ColumnInt(0) >= maxUses) return Fail(410, "GoneException", USED_UP);
        return RecordUse(r, uuid, code, title);
    }
    if (single.Failed()) return ServerFault();

    SqlStatement serial = r.db.Prepare(
        "SELECT s.coupon_uuid, CASE WHEN s.used_by IS NULL THEN 0 ELSE 1 END, c.title, c.last_day FROM coupon_serials s "
        "JOIN coupons c ON c.uuid = s.coupon_uuid WHERE s.code = ?");
    serial.Bind(1, code);
    if (!serial.Step()) {
        if (serial.Failed()) return ServerFault();
        return Fail(404, "NotFoundException", SERIAL_GONE);
    }
    const std::string uuid = serial.ColumnText(0);
    const std::string title = serial.ColumnText(2);
    if (serial.ColumnInt(1) != 0) return Fail(409, "DuplicatedParameterException", SERIAL_GONE);
    if (serial.ColumnText(3) < today) return Fail(410, "GoneException", USED_UP);
    if (UsedBefore(r, uuid)) return Fail(409, "DuplicatedParameterException", USED_BY_YOU);
    SqlStatement take = r.db.Prepare("UPDATE coupon_serials SET used_by = ? WHERE code = ? AND used_by IS NULL");
    take.Bind(1, r.userId).Bind(2, code);
    if (!take.Run()) return ServerFault();
    if (r.db.Changes() != 1) return Fail(409, "DuplicatedParameterException", SERIAL_GONE);
    return RecordUse(r, uuid, code, title);
}

}  // namespace bh
