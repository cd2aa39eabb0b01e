#include "service/CouponAdmin.h"

#include <openssl/rand.h>

#include <algorithm>
#include <array>
#include <cctype>
#include <ctime>
#include <limits>
#include <set>
#include <utility>

#include "kit/Text.h"
#include "service/BackendService.h"
#include "service/Sql.h"

namespace bh {

using namespace ops;

namespace {

// 8 digits and 24 letters: 0, 1, O and I left out, so that a code read aloud or off paper is not
// mistaken. 32 symbols: each takes 5 bits of a random byte exactly, with no bias.
constexpr std::string_view SERIAL_ALPHABET = "23456789ABCDEFGHJKLMNPQRSTUVWXYZ";
static_assert(SERIAL_ALPHABET.size() == 32);
constexpr std::size_t SERIAL_SYMBOLS = 16;

constexpr int64_t MAX_TIME_MS = 253402300799999;  // 9999-12-31T23:59:59.999Z
constexpr int64_t MAX_LIMIT = 1000000000;
constexpr int64_t MAX_PER_PLAYER = 1000;
constexpr int64_t MAX_REWARD_VALUE = 1000000000;
constexpr std::size_t MAX_REWARD_MEMBERS = 16;
constexpr std::size_t MIN_CODE_BYTES = 4;
constexpr std::size_t ACCOUNT_ID_MAX_BYTES = 64;
constexpr int64_t DAY_MS = 24 * 3600 * 1000;
// Rows of one INSERT when a batch's codes are written: few round trips to PostgreSQL, within the
// 64 values a statement of the store layer binds.
constexpr std::size_t CODES_PER_INSERT = 32;

Answer Invalid(const std::string& field, const std::string& message) {
    return Fail(400, "invalid", "\"" + field + "\": " + message, json{{"field", field}});
}

bool CodeShaped(std::string_view code) {
    if (code.size() < MIN_CODE_BYTES || code.size() > COUPON_CODE_MAX_BYTES) return false;
    return std::all_of(code.begin(), code.end(), [](char c) {
        return std::isalnum(static_cast<unsigned char>(c)) != 0 || c == '-' || c == '_';
    });
}

bool RewardKeyShaped(std::string_view key) {
    if (key.empty() || key.size() > 32 || std::isalpha(static_cast<unsigned char>(key[0])) == 0) return false;
    return std::all_of(key.begin(), key.end(),
                       [](char c) { return std::isalnum(static_cast<unsigned char>(c)) != 0 || c == '_'; });
}

// Digits of `text` from `at`, exactly `count` of them; false when there are fewer.
bool Digits(std::string_view text, std::size_t& at, std::size_t count, int& out) {
    if (at + count > text.size()) return false;
    out = 0;
    for (std::size_t i = 0; i < count; ++i) {
        const char c = text[at + i];
        if (c < '0' || c > '9') return false;
        out = out * 10 + (c - '0');
    }
    at += count;
    return true;
}

std::optional<int64_t> ParseIso(std::string_view text) {
    std::size_t at = 0;
    int year = 0, month = 0, day = 0, hour = 0, minute = 0, second = 0;
    if (!Digits(text, at, 4, year) || at >= text.size() || text[at++] != '-' || !Digits(text, at, 2, month) ||
        at >= text.size() || text[at++] != '-' || !Digits(text, at, 2, day))
        return std::nullopt;
    int64_t fractionMs = 0;
    int64_t offsetMinutes = 0;
    if (at < text.size()) {
        if (text[at] != 'T' && text[at] != ' ') return std::nullopt;
        ++at;
        if (!Digits(text, at, 2, hour) || at >= text.size() || text[at++] != ':' || !Digits(text, at, 2, minute))
            return std::nullopt;
        if (at < text.size() && text[at] == ':') {
            ++at;
            if (!Digits(text, at, 2, second)) return std::nullopt;
            if (at < text.size() && text[at] == '.') {
                ++at;
                int64_t scale = 100;
                const std::size_t first = at;
                while (at < text.size() && text[at] >= '0' && text[at] <= '9') {
                    fractionMs += (text[at] - '0') * scale;
                    scale /= 10;
                    ++at;
                }
                if (at == first) return std::nullopt;
            }
        }
        // The zone is required: a time without one means a different moment on every machine.
        if (at >= text.size()) return std::nullopt;
        if (text[at] == 'Z') {
            ++at;
        } else if (text[at] == '+' || text[at] == '-') {
            const int64_t sign = text[at] == '-' ? -1 : 1;
            ++at;
            int zoneHours = 0, zoneMinutes = 0;
            if (!Digits(text, at, 2, zoneHours)) return std::nullopt;
            if (at < text.size() && text[at] == ':') ++at;
            if (!Digits(text, at, 2, zoneMinutes) || zoneHours > 23 || zoneMinutes > 59) return std::nullopt;
            offsetMinutes = sign * (zoneHours * 60 + zoneMinutes);
        } else {
            return std::nullopt;
        }
        if (at != text.size()) return std::nullopt;
    }
    if (year < 1970 || month < 1 || month > 12 || day < 1 || day > 31 || hour > 23 || minute > 59 || second > 59)
        return std::nullopt;
    std::tm parts{};
    parts.tm_year = year - 1900;
    parts.tm_mon = month - 1;
    parts.tm_mday = day;
    parts.tm_hour = hour;
    parts.tm_min = minute;
    parts.tm_sec = second;
    const std::time_t seconds = timegm(&parts);
    if (parts.tm_mday != day || parts.tm_mon != month - 1) return std::nullopt;  // 31 April, 29 February 2027...
    const int64_t ms = static_cast<int64_t>(seconds) * 1000 + fractionMs - offsetMinutes * 60 * 1000;
    if (ms < 0 || ms > MAX_TIME_MS) return std::nullopt;
    return ms;
}

// The string field `name` of `form`, if present; false (with `error`) when it is not a text.
bool OptionalText(const json& form, const char* name, std::string& out, bool& present,
                  std::optional<CouponFieldError>& error) {
    const json* v = Arg(form, name);
    present = v != nullptr;
    if (!present) return true;
    if (!v->is_string()) {
        error = CouponFieldError{name, "must be a text"};
        return false;
    }
    out = v->get<std::string>();
    return true;
}

std::optional<CouponFieldError> ReadLimit(const json& form, const char* name, int64_t high, int64_t& out) {
    const json* v = Arg(form, name);
    if (v == nullptr) return std::nullopt;
    if (!v->is_number_integer() || (v->is_number_unsigned() && v->get<uint64_t>() > static_cast<uint64_t>(high)) ||
        v->get<int64_t>() < 1 || v->get<int64_t>() > high)
        return CouponFieldError{name, "must be a whole number from 1 to " + std::to_string(high)};
    out = v->get<int64_t>();
    return std::nullopt;
}

std::optional<CouponFieldError> ReadTime(const json& form, const char* name, int64_t& out, bool& present) {
    const json* v = Arg(form, name);
    present = v != nullptr;
    if (!present) return std::nullopt;
    const std::optional<int64_t> ms = CouponAdmin::ParseTime(*v);
    if (!ms)
        return CouponFieldError{name, "must be milliseconds since 1970 or an ISO 8601 time with its zone, such as "
                                      "\"2027-01-05T09:00:00Z\" or \"2027-01-05T18:00:00+09:00\" (a bare date is its "
                                      "midnight UTC)"};
    out = *ms;
    return std::nullopt;
}

std::string NewUuid() {
    std::array<unsigned char, 16> bytes{};
    if (RAND_bytes(bytes.data(), static_cast<int>(bytes.size())) != 1) return {};
    bytes[6] = static_cast<unsigned char>((bytes[6] & 0x0f) | 0x40);  // version 4
    bytes[8] = static_cast<unsigned char>((bytes[8] & 0x3f) | 0x80);  // the RFC's variant
    static constexpr char HEX[] = "0123456789abcdef";
    std::string text;
    for (std::size_t i = 0; i < bytes.size(); ++i) {
        if (i == 4 || i == 6 || i == 8 || i == 10) text += '-';
        text += HEX[bytes[i] >> 4];
        text += HEX[bytes[i] & 0x0f];
    }
    return text;
}

bool UuidShaped(std::string_view uuid) {
    if (uuid.size() != 36) return false;
    for (std::size_t i = 0; i < uuid.size(); ++i) {
        const char c = uuid[i];
        const bool dash = i == 8 || i == 13 || i == 18 || i == 23;
        if (dash ? c != '-' : std::isxdigit(static_cast<unsigned char>(c)) == 0) return false;
    }
    return true;
}

// Whether `code` is already a code of any coupon (a shared code or a serial one); null on a store failure.
std::optional<bool> CodeTaken(Request& r, const std::string& code) {
    SqlStatement single = r.db.Prepare("SELECT 1 FROM coupons WHERE code = ?");
    single.Bind(1, code);
    if (single.Step()) return true;
    if (single.Failed()) return std::nullopt;
    SqlStatement serial = r.db.Prepare("SELECT 1 FROM coupon_serials WHERE code = ?");
    serial.Bind(1, code);
    if (serial.Step()) return true;
    if (serial.Failed()) return std::nullopt;
    return false;
}

// Writes `codes` as serial codes of `uuid`, skipping any that already exist (PostgreSQL and SQLite
// both); false on a store failure.
bool InsertSerials(Request& r, const std::string& uuid, const std::vector<std::string>& codes) {
    const bool postgres = r.db.Dialect() == SqlDialect::Postgres;
    for (std::size_t first = 0; first < codes.size(); first += CODES_PER_INSERT) {
        const std::size_t rows = std::min(CODES_PER_INSERT, codes.size() - first);
        std::string sql = postgres ? "INSERT INTO coupon_serials(code, coupon_uuid, used_by) VALUES "
                                   : "INSERT OR IGNORE INTO coupon_serials(code, coupon_uuid, used_by) VALUES ";
        for (std::size_t i = 0; i < rows; ++i) sql += i == 0 ? "(?, ?, NULL)" : ", (?, ?, NULL)";
        if (postgres) sql += " ON CONFLICT DO NOTHING";
        SqlStatement insert = r.db.Prepare(sql);
        for (std::size_t i = 0; i < rows; ++i)
            insert.Bind(static_cast<int>(2 * i + 1), codes[first + i]).Bind(static_cast<int>(2 * i + 2), uuid);
        if (!insert.Run()) return false;
    }
    return true;
}

// `count` generated serial codes for `uuid`. A code that another coupon already holds (as its
// serial or shared code) is drawn again; with 80 random bits that is a matter of form.
bool GenerateSerials(Request& r, const std::string& uuid, int64_t count) {
    for (int round = 0; round < 8; ++round) {
        SqlStatement clash = r.db.Prepare(
            "DELETE FROM coupon_serials WHERE coupon_uuid = ? AND code IN (SELECT code FROM coupons WHERE code IS NOT NULL)");
        if (!clash.Bind(1, uuid).Run()) return false;
        SqlStatement made = r.db.Prepare("SELECT COUNT(*) FROM coupon_serials WHERE coupon_uuid = ?");
        made.Bind(1, uuid);
        if (!made.Step()) return false;
        const int64_t missing = count - made.ColumnInt(0);
        if (missing <= 0) return true;
        std::vector<std::string> codes;
        codes.reserve(static_cast<std::size_t>(missing));
        for (int64_t i = 0; i < missing; ++i) {
            codes.push_back(CouponAdmin::NewSerialCode());
            if (codes.back().empty()) return false;
        }
        if (!InsertSerials(r, uuid, codes)) return false;
    }
    return false;
}

json MaybeIso(const SqlStatement& row, int column) {
    if (row.ColumnIsNull(column)) return nullptr;
    return IsoUtc(row.ColumnInt(column));
}

// The columns of SUMMARY_SELECT, by position.
enum Column {
    C_UUID, C_TITLE, C_KIND, C_CODE, C_MAX_USES, C_LAST_DAY, C_REWARD, T_KIND, T_STARTS, T_ENDS, T_TOTAL, T_PER_PLAYER,
    T_ENDED, T_CREATED, U_COUNT, U_LAST, D_COUNT, D_LAST, S_COUNT, S_USED, P_COUNT, D_PLAYERS, E_PLAYERS
};

constexpr const char* SUMMARY_SELECT =
    "SELECT c.uuid, c.title, c.kind, c.code, c.max_uses, c.last_day, c.reward, "
    "t.kind, t.starts_ms, t.ends_ms, t.total_limit, t.per_player_limit, t.ended_ms, t.created_ms, "
    "(SELECT COUNT(*) FROM coupon_uses u WHERE u.coupon_uuid = c.uuid), "
    "(SELECT MAX(u.used_ms) FROM coupon_uses u WHERE u.coupon_uuid = c.uuid), "
    "(SELECT COUNT(*) FROM coupon_redemptions d WHERE d.coupon_uuid = c.uuid), "
    "(SELECT MAX(d.used_ms) FROM coupon_redemptions d WHERE d.coupon_uuid = c.uuid), "
    "(SELECT COUNT(*) FROM coupon_serials s WHERE s.coupon_uuid = c.uuid), "
    "(SELECT COUNT(*) FROM coupon_serials s WHERE s.coupon_uuid = c.uuid AND s.used_by IS NOT NULL), "
    "(SELECT COUNT(*) FROM coupon_players p WHERE p.coupon_uuid = c.uuid), "
    "(SELECT COUNT(DISTINCT d.user_id) FROM coupon_redemptions d WHERE d.coupon_uuid = c.uuid), "
    "(SELECT COUNT(DISTINCT u.user_id) FROM coupon_uses u WHERE u.coupon_uuid = c.uuid) "
    "FROM coupons c LEFT JOIN coupon_terms t ON t.uuid = c.uuid ";

json Summary(const SqlStatement& row, int64_t nowMs) {
    const bool example = row.ColumnIsNull(T_KIND);
    const std::string kind = example ? row.ColumnText(C_KIND) : row.ColumnText(T_KIND);
    json reward = json::parse(row.ColumnText(C_REWARD), nullptr, false);
    if (reward.is_discarded()) reward = row.ColumnText(C_REWARD);
    const int64_t uses = row.ColumnInt(U_COUNT) + row.ColumnInt(D_COUNT);
    const int64_t codeCount = row.ColumnInt(S_COUNT);
    const int64_t codesUsed = row.ColumnInt(S_USED);
    json lastUse = nullptr;
    if (!row.ColumnIsNull(U_LAST) || !row.ColumnIsNull(D_LAST))
        lastUse = IsoUtc(std::max(row.ColumnIsNull(U_LAST) ? 0 : row.ColumnInt(U_LAST),
                                  row.ColumnIsNull(D_LAST) ? 0 : row.ColumnInt(D_LAST)));
    json out = {{"uuid", row.ColumnText(C_UUID)},
                {"kind", kind},
                {"title", row.ColumnText(C_TITLE)},
                {"reward", std::move(reward)},
                {"example", example},
                {"uses", uses},
                {"lastUse", std::move(lastUse)},
                {"playersUsed", row.ColumnInt(D_PLAYERS) + row.ColumnInt(E_PLAYERS)}};
    if (!row.ColumnIsNull(C_CODE)) out["code"] = row.ColumnText(C_CODE);
    if (kind == "serial") out["codes"] = {{"total", codeCount}, {"used", codesUsed}};
    std::string state = "active";
    if (example) {
        // The seeded examples: usable to the end of their last day, once per player, max_uses in all.
        const std::optional<int64_t> lastDay = ParseIso(row.ColumnText(C_LAST_DAY));
        const int64_t endsMs = lastDay ? *lastDay + DAY_MS : 0;
        out["starts"] = nullptr;
        out["ends"] = IsoUtc(endsMs);
        // A serial example's max_uses is each code's (one): its codes are its limit in all.
        out["totalLimit"] = kind == "serial" ? codeCount : row.ColumnInt(C_MAX_USES);
        out["perPlayerLimit"] = 1;
        out["endedEarly"] = nullptr;
        out["created"] = nullptr;
        if (nowMs >= endsMs) state = "ended";
        else if (kind == "serial" ? codesUsed >= codeCount : uses >= row.ColumnInt(C_MAX_USES)) state = "usedUp";
    } else {
        const int64_t total = row.ColumnInt(T_TOTAL);
        out["starts"] = IsoUtc(row.ColumnInt(T_STARTS));
        out["ends"] = IsoUtc(row.ColumnInt(T_ENDS));
        out["totalLimit"] = total > 0 ? json(total) : json(nullptr);
        out["perPlayerLimit"] = row.ColumnInt(T_PER_PLAYER);
        out["endedEarly"] = MaybeIso(row, T_ENDED);
        out["created"] = IsoUtc(row.ColumnInt(T_CREATED));
        if (kind == "player") out["players"] = row.ColumnInt(P_COUNT);
        if (!row.ColumnIsNull(T_ENDED)) state = "endedEarly";
        else if (nowMs < row.ColumnInt(T_STARTS)) state = "scheduled";
        else if (nowMs >= row.ColumnInt(T_ENDS)) state = "ended";
        else if ((total > 0 && uses >= total) || (kind == "serial" && codesUsed >= codeCount)) state = "usedUp";
    }
    out["state"] = state;
    return out;
}

// The coupon `uuid` as List shows it; null when there is none (or the store failed: `failed`).
std::optional<json> FindSummary(Request& r, std::string_view uuid, bool& failed) {
    SqlStatement row = r.db.Prepare(std::string(SUMMARY_SELECT) + "WHERE c.uuid = ?");
    row.Bind(1, uuid);
    if (row.Step()) return Summary(row, r.nowMs);
    failed = row.Failed();
    return std::nullopt;
}

Answer NotFound(std::string_view uuid) {
    return Fail(404, "not_found", "no coupon " + std::string(uuid.substr(0, 64)));
}

}  // namespace

Answer CouponAdmin::InStore(BackendService& service, std::string_view what, bool writes,
                            const std::function<Answer(Request&)>& work) {
    Answer out;
    const bool done = service.RunTransaction(
        what, writes,
        [&](SqlDatabase& db, int64_t nowMs) {
            Request r{db, nowMs};
            r.writes = writes;
            out = work(r);
            return out.status != 500 && !r.failed;
        },
        writes);
    if (!done) return Fail(500, "store", "the store could not complete the request");
    return out;
}

std::optional<int64_t> CouponAdmin::ParseTime(const json& value) {
    if (value.is_number_integer()) {
        if (value.is_number_unsigned() && value.get<uint64_t>() > static_cast<uint64_t>(MAX_TIME_MS)) return std::nullopt;
        const int64_t ms = value.get<int64_t>();
        if (ms < 0 || ms > MAX_TIME_MS) return std::nullopt;
        return ms;
    }
    if (value.is_string()) return ParseIso(value.get_ref<const std::string&>());
    return std::nullopt;
}

std::string CouponAdmin::NewSerialCode() {
    std::array<unsigned char, SERIAL_SYMBOLS> bytes{};
    if (RAND_bytes(bytes.data(), static_cast<int>(bytes.size())) != 1) return {};
    std::string code;
    for (std::size_t i = 0; i < bytes.size(); ++i) {
        if (i > 0 && i % 4 == 0) code += '-';
        code += SERIAL_ALPHABET[bytes[i] & 31];
    }
    return code;
}

std::string CouponAdmin::CsvCell(std::string_view value) {
    std::string cell;
    if (!value.empty() && std::string_view("=+-@\t\r").find(value.front()) != std::string_view::npos) cell += '\'';
    cell += value;
    if (cell.find_first_of(",\"\r\n") == std::string::npos) return cell;
    std::string quoted = "\"";
    for (char c : cell) {
        if (c == '"') quoted += '"';
        quoted += c;
    }
    return quoted + '"';
}

std::optional<CouponFieldError> CouponAdmin::Read(const json& form, int64_t nowMs, NewCoupon& out) {
    if (!form.is_object()) return CouponFieldError{"", "the coupon must be a JSON object"};
    static constexpr std::string_view FIELDS[] = {"kind", "title", "reward", "starts", "ends", "totalLimit",
                                                  "perPlayerLimit", "codes", "count", "players"};
    for (const auto& [name, value] : form.items())
        if (std::find(std::begin(FIELDS), std::end(FIELDS), name) == std::end(FIELDS))
            return CouponFieldError{name.substr(0, 64),
                                    "is not a field of a coupon (kind, title, reward, starts, ends, totalLimit, "
                                    "perPlayerLimit, codes, count, players)"};
    std::optional<CouponFieldError> error;
    bool present = false;

    if (!OptionalText(form, "kind", out.kind, present, error)) return error;
    if (out.kind != "single" && out.kind != "player" && out.kind != "serial")
        return CouponFieldError{"kind", "must be \"single\" (one code for every player), \"player\" (one code for the "
                                        "listed accounts only) or \"serial\" (codes each used once)"};

    if (!OptionalText(form, "title", out.title, present, error)) return error;
    const std::optional<std::string> title = NormalizeNfc(out.title);
    const std::optional<std::u32string> points = title ? DecodeUtf8(*title) : std::nullopt;
    if (!present || !points || points->empty() || points->size() > COUPON_TITLE_MAX_CODE_POINTS ||
        HasForbiddenCodePoints(*points) || IsWhiteSpace(points->front()) || IsWhiteSpace(points->back()))
        return CouponFieldError{"title", "must be a text of 1 to " + std::to_string(COUPON_TITLE_MAX_CODE_POINTS) +
                                             " characters, without control characters or blanks at either end"};
    out.title = *title;

    const json* reward = Arg(form, "reward");
    if (reward == nullptr || !reward->is_object() || reward->empty() || reward->size() > MAX_REWARD_MEMBERS)
        return CouponFieldError{"reward", "must be an object of 1 to " + std::to_string(MAX_REWARD_MEMBERS) +
                                              " members, such as {\"diamond\": 100}"};
    for (const auto& [name, value] : reward->items()) {
        if (!RewardKeyShaped(name))
            return CouponFieldError{"reward", "\"" + name.substr(0, 40) +
                                                  "\" is not a reward's name (a letter, then letters, digits or _; 32 at most)"};
        if (!value.is_number_integer() || value.get<int64_t>() < 1 || value.get<int64_t>() > MAX_REWARD_VALUE ||
            (value.is_number_unsigned() && value.get<uint64_t>() > static_cast<uint64_t>(MAX_REWARD_VALUE)))
            return CouponFieldError{"reward", "\"" + name + "\" must be a whole number from 1 to " +
                                                  std::to_string(MAX_REWARD_VALUE)};
    }
    out.reward = *reward;

    out.startsMs = nowMs;
    if ((error = ReadTime(form, "starts", out.startsMs, present))) return error;
    bool hasEnd = false;
    if ((error = ReadTime(form, "ends", out.endsMs, hasEnd))) return error;
    if (!hasEnd) return CouponFieldError{"ends", "is required: when the coupon stops being usable"};
    if (out.endsMs <= out.startsMs) return CouponFieldError{"ends", "must be after \"starts\""};
    if (out.endsMs <= nowMs) return CouponFieldError{"ends", "is in the past (" + IsoUtc(out.endsMs) + ")"};

    if ((error = ReadLimit(form, "totalLimit", MAX_LIMIT, out.totalLimit))) return error;
    if ((error = ReadLimit(form, "perPlayerLimit", MAX_PER_PLAYER, out.perPlayerLimit))) return error;

    if (const json* codes = Arg(form, "codes")) {
        if (!codes->is_array()) return CouponFieldError{"codes", "must be a list of codes"};
        std::set<std::string> seen;
        for (const json& code : *codes) {
            if (!code.is_string() || !CodeShaped(code.get_ref<const std::string&>()))
                return CouponFieldError{"codes", "each code must be " + std::to_string(MIN_CODE_BYTES) + " to " +
                                                     std::to_string(COUPON_CODE_MAX_BYTES) +
                                                     " letters, digits, - or _" +
                                                     (code.is_string() ? ": \"" + code.get<std::string>().substr(0, 64) + "\""
                                                                       : std::string())};
            if (!seen.insert(code.get<std::string>()).second)
                return CouponFieldError{"codes", "\"" + code.get<std::string>() + "\" is listed twice"};
            out.codes.push_back(code.get<std::string>());
        }
        if (out.kind != "serial" && out.codes.size() > 1)
            return CouponFieldError{"codes", "a " + out.kind + " coupon has one code (give one, or none to have one made)"};
        if (out.kind == "serial" && (out.codes.empty() || static_cast<int64_t>(out.codes.size()) > COUPON_BATCH_MAX_CODES))
            return CouponFieldError{"codes", "a serial batch lists 1 to " + std::to_string(COUPON_BATCH_MAX_CODES) + " codes"};
    }
    if (Arg(form, "count") != nullptr) {
        if (out.kind != "serial") return CouponFieldError{"count", "is for serial coupons only"};
        if (!out.codes.empty()) return CouponFieldError{"count", "give either \"codes\" or \"count\", not both"};
        if ((error = ReadLimit(form, "count", COUPON_BATCH_MAX_CODES, out.count))) return error;
    }
    if (out.kind == "serial") {
        const int64_t codes = out.codes.empty() ? out.count : static_cast<int64_t>(out.codes.size());
        if (codes == 0) return CouponFieldError{"count", "a serial batch needs \"count\" (codes to make) or \"codes\""};
        if (out.totalLimit > codes)
            return CouponFieldError{"totalLimit", "is more than the batch's " + std::to_string(codes) + " codes"};
        if (out.perPlayerLimit > codes)
            return CouponFieldError{"perPlayerLimit", "is more than the batch's " + std::to_string(codes) + " codes"};
    }

    const json* players = Arg(form, "players");
    if (out.kind != "player") {
        if (players != nullptr) return CouponFieldError{"players", "is for \"player\" coupons only"};
    } else {
        if (players == nullptr || !players->is_array() || players->empty() ||
            static_cast<int64_t>(players->size()) > COUPON_MAX_PLAYERS)
            return CouponFieldError{"players", "must list 1 to " + std::to_string(COUPON_MAX_PLAYERS) + " account ids"};
        std::set<std::string> seen;
        for (const json& player : *players) {
            if (!player.is_string() || player.get_ref<const std::string&>().empty() ||
                player.get_ref<const std::string&>().size() > ACCOUNT_ID_MAX_BYTES)
                return CouponFieldError{"players", "each entry must be an account id (a text of 1 to " +
                                                       std::to_string(ACCOUNT_ID_MAX_BYTES) + " bytes)"};
            if (seen.insert(player.get<std::string>()).second) out.players.push_back(player.get<std::string>());
        }
    }
    return std::nullopt;
}

Answer CouponAdmin::Refused(const CouponFieldError& error) {
    if (error.field.empty()) return Fail(400, "invalid", error.message, json{{"field", ""}});
    return Invalid(error.field, error.message);
}

Answer CouponAdmin::Create(Request& r, const NewCoupon& c) {
    // Every refusal comes before the first write: a refused coupon leaves nothing behind.
    std::vector<int64_t> players;
    for (const std::string& account : c.players) {
        SqlStatement find = r.db.Prepare("SELECT id FROM users WHERE gamer_id = ?");
        find.Bind(1, account);
        if (find.Step()) {
            players.push_back(find.ColumnInt(0));
            continue;
        }
        if (find.Failed()) return ServerFault();
        return Invalid("players", "no account has the id \"" + account + "\"");
    }
    for (const std::string& code : c.codes) {
        const std::optional<bool> taken = CodeTaken(r, code);
        if (!taken) return ServerFault();
        if (*taken) return Fail(409, "conflict", "\"codes\": \"" + code + "\" is already a code of another coupon",
                                json{{"field", "codes"}});
    }
    std::string sharedCode;
    if (c.kind != "serial") {
        sharedCode = c.codes.empty() ? std::string() : c.codes.front();
        for (int attempt = 0; sharedCode.empty() && attempt < 8; ++attempt) {
            std::string drawn = NewSerialCode();
            if (drawn.empty()) return ServerFault();
            const std::optional<bool> taken = CodeTaken(r, drawn);
            if (!taken) return ServerFault();
            if (!*taken) sharedCode = std::move(drawn);
        }
        if (sharedCode.empty()) return ServerFault();
    }
    const std::string uuid = NewUuid();
    if (uuid.empty()) return ServerFault();

    SqlStatement coupon = r.db.Prepare(
        "INSERT INTO coupons(uuid, title, kind, code, max_uses, last_day, reward) VALUES(?, ?, ?, ?, ?, ?, ?)");
    coupon.Bind(1, uuid).Bind(2, c.title).Bind(3, c.kind == "serial" ? "serial" : "single");
    if (sharedCode.empty()) coupon.BindNull(4);
    else coupon.Bind(4, sharedCode);
    coupon.Bind(5, c.totalLimit > 0 ? c.totalLimit : std::numeric_limits<int64_t>::max())
        .Bind(6, IsoDate(c.endsMs - 1))
        .Bind(7, c.reward.dump());
    if (!coupon.Run()) return ServerFault();
    SqlStatement terms = r.db.Prepare(
        "INSERT INTO coupon_terms(uuid, kind, starts_ms, ends_ms, total_limit, per_player_limit, ended_ms, created_ms) "
        "VALUES(?, ?, ?, ?, ?, ?, NULL, ?)");
    terms.Bind(1, uuid).Bind(2, c.kind).Bind(3, c.startsMs).Bind(4, c.endsMs).Bind(5, c.totalLimit);
    terms.Bind(6, c.perPlayerLimit).Bind(7, r.nowMs);
    if (!terms.Run()) return ServerFault();
    for (int64_t player : players) {
        SqlStatement listed = r.db.Prepare("INSERT INTO coupon_players(coupon_uuid, user_id) VALUES(?, ?)");
        if (!listed.Bind(1, uuid).Bind(2, player).Run()) return ServerFault();
    }
    if (c.kind == "serial") {
        if (!c.codes.empty() ? !InsertSerials(r, uuid, c.codes) : !GenerateSerials(r, uuid, c.count)) return ServerFault();
    }
    bool failed = false;
    std::optional<json> made = FindSummary(r, uuid, failed);
    if (!made) return ServerFault();
    return Ok(*made, 201);
}

Answer CouponAdmin::List(Request& r) {
    SqlStatement rows = r.db.Prepare(std::string(SUMMARY_SELECT) +
                                     r.Dialect("ORDER BY c.rowid DESC", "ORDER BY c.position DESC"));
    json coupons = json::array();
    while (rows.Step()) coupons.push_back(Summary(rows, r.nowMs));
    if (rows.Failed()) return ServerFault();
    return Ok(json{{"coupons", std::move(coupons)}});
}

namespace {

// The serial codes of `uuid` in code order: code, used (0/1), the user's account id, when.
SqlStatement SerialCodes(Request& r, std::string_view uuid) {
    SqlStatement rows = r.db.Prepare(
        "SELECT s.code, CASE WHEN s.used_by IS NULL THEN 0 ELSE 1 END, u.gamer_id, COALESCE(d.used_ms, e.used_ms) "
        "FROM coupon_serials s LEFT JOIN users u ON u.id = s.used_by "
        "LEFT JOIN coupon_redemptions d ON d.coupon_uuid = s.coupon_uuid AND d.user_id = s.used_by AND d.code = s.code "
        "LEFT JOIN coupon_uses e ON e.coupon_uuid = s.coupon_uuid AND e.user_id = s.used_by AND e.code = s.code "
        "WHERE s.coupon_uuid = ? ORDER BY s.code");
    rows.Bind(1, uuid);
    return rows;
}

}  // namespace

Answer CouponAdmin::Detail(Request& r, std::string_view uuid) {
    if (!UuidShaped(uuid)) return NotFound(uuid);
    bool failed = false;
    std::optional<json> coupon = FindSummary(r, uuid, failed);
    if (!coupon) return failed ? ServerFault() : NotFound(uuid);
    if ((*coupon)["kind"] == "serial") {
        json codes = json::array();
        SqlStatement rows = SerialCodes(r, uuid);
        while (rows.Step())
            codes.push_back({{"code", rows.ColumnText(0)},
                             {"used", rows.ColumnInt(1) != 0},
                             {"usedBy", rows.ColumnIsNull(2) ? json(nullptr) : json(rows.ColumnText(2))},
                             {"usedAt", MaybeIso(rows, 3)}});
        if (rows.Failed()) return ServerFault();
        (*coupon)["codeStates"] = std::move(codes);
    }
    return Ok(std::move(*coupon));
}

Answer CouponAdmin::End(Request& r, std::string_view uuid) {
    if (!UuidShaped(uuid)) return NotFound(uuid);
    bool failed = false;
    std::optional<json> coupon = FindSummary(r, uuid, failed);
    if (!coupon) return failed ? ServerFault() : NotFound(uuid);
    if ((*coupon)["example"] == true)
        return Fail(409, "conflict", "an example coupon has no terms to end: it ends on its last day");
    const std::string state = (*coupon)["state"];
    if (state == "endedEarly" || state == "ended")
        return Fail(409, "conflict", "the coupon has already ended");
    SqlStatement end = r.db.Prepare("UPDATE coupon_terms SET ended_ms = ? WHERE uuid = ? AND ended_ms IS NULL");
    if (!end.Bind(1, r.nowMs).Bind(2, uuid).Run()) return ServerFault();
    if (r.db.Changes() != 1) return Fail(409, "conflict", "the coupon has already ended");
    coupon = FindSummary(r, uuid, failed);
    if (!coupon) return ServerFault();
    return Ok(std::move(*coupon));
}

Answer CouponAdmin::CodesCsv(Request& r, std::string_view uuid) {
    if (!UuidShaped(uuid)) return NotFound(uuid);
    bool failed = false;
    std::optional<json> coupon = FindSummary(r, uuid, failed);
    if (!coupon) return failed ? ServerFault() : NotFound(uuid);
    if ((*coupon)["kind"] != "serial") return Fail(409, "conflict", "the coupon has no serial codes: it is a " +
                                                                        (*coupon)["kind"].get<std::string>() + " coupon");
    std::string csv = "code,used,used by,used at\r\n";
    SqlStatement rows = SerialCodes(r, uuid);
    while (rows.Step()) {
        csv += CsvCell(rows.ColumnText(0)) + ',' + (rows.ColumnInt(1) != 0 ? "yes" : "no") + ',' +
               CsvCell(rows.ColumnIsNull(2) ? std::string() : rows.ColumnText(2)) + ',' +
               (rows.ColumnIsNull(3) ? std::string() : IsoUtc(rows.ColumnInt(3))) + "\r\n";
    }
    if (rows.Failed()) return ServerFault();
    return Ok(json{{"csv", std::move(csv)}, {"title", (*coupon)["title"]}});
}

}  // namespace bh
