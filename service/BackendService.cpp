#include "service/BackendService.h"

#include <algorithm>
#include <ctime>
#include <map>
#include <random>
#include <span>
#include <thread>
#include <utility>
#include <vector>

#include "service/ChatRooms.h"
#include "service/FairRank.h"
#include "service/OperatorSchema.h"
#include "service/RedisChatRooms.h"
#include "kit/Crypto.h"
#include "kit/IdToken.h"
#include "service/PgSchema.h"
#include "service/RankIndex.h"
#include "service/RedisLink.h"
#include "service/Sql.h"
#include "kit/Text.h"
#include "service/StoreHealth.h"

namespace bh {
namespace {

using json = nlohmann::json;

constexpr const char* SCORE_TABLE = "Score";
constexpr const char* SCORE_COLUMN = "Score";
constexpr std::size_t TOKEN_HEX_LENGTH = 64;
// How often a transaction refused for racing another one (PostgreSQL) is run before it fails, and
// the longest pause before the next run (a random part of it, so that the racers spread out).
constexpr int MAX_STORE_ATTEMPTS = 40;
constexpr int MAX_RETRY_PAUSE_MS = 8;

void PauseBeforeRetry(int attempt) {
    thread_local std::minstd_rand jitter(std::random_device{}());
    const int most = std::min(attempt, MAX_RETRY_PAUSE_MS);
    std::this_thread::sleep_for(std::chrono::microseconds(jitter() % static_cast<unsigned>(most * 1000 + 1)));
}


struct Answer {
    int status = 200;
    std::string errorCode;
    std::string message = "Success";
    json body = json::object();
    std::string inDate;
    json auth;
};

Answer Ok(json body = json::object(), int status = 200) {
    Answer a;
    a.status = status;
    a.body = std::move(body);
    return a;
}

Answer Fail(int status, std::string errorCode, std::string message, json body = json::object()) {
    Answer a;
    a.status = status;
    a.errorCode = std::move(errorCode);
    a.message = std::move(message);
    a.body = std::move(body);
    return a;
}

Answer BadParameter(std::string message) { return Fail(400, "BadParameterException", std::move(message)); }
Answer ServerFault() { return Fail(500, "InternalServerError", "the service could not complete the request"); }

std::string IsoUtc(int64_t ms) {
    const std::time_t seconds = static_cast<std::time_t>(ms / 1000);
    std::tm utc{};
    gmtime_r(&seconds, &utc);
    char text[96];
    std::snprintf(text, sizeof text, "%04d-%02d-%02dT%02d:%02d:%02d.%03dZ", utc.tm_year + 1900, utc.tm_mon + 1,
                  utc.tm_mday, utc.tm_hour, utc.tm_min, utc.tm_sec, static_cast<int>(ms % 1000));
    return text;
}

std::string IsoDate(int64_t ms) { return IsoUtc(ms).substr(0, 10); }

json Typed(const char* type, std::string value) { return json{{type, std::move(value)}}; }
json S(std::string value) { return Typed("S", std::move(value)); }
json N(int64_t value) { return Typed("N", std::to_string(value)); }

bool IsHexToken(std::string_view text) {
    if (text.size() != TOKEN_HEX_LENGTH) return false;
    return std::all_of(text.begin(), text.end(), [](char c) { return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f'); });
}

bool IsWordChar(char c) {
    return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '_';
}

// Argument readers: each names the argument it refuses.
const json* Arg(const json& args, const char* name) {
    auto it = args.find(name);
    return it == args.end() ? nullptr : &*it;
}

bool ArgString(const json& args, const char* name, std::size_t maxBytes, std::string& out, std::string& why) {
    const json* v = Arg(args, name);
    if (v == nullptr || !v->is_string()) {
        why = std::string("\"") + name + "\" must be a text";
        return false;
    }
    out = v->get<std::string>();
    if (out.size() > maxBytes) {
        why = std::string("\"") + name + "\" is longer than " + std::to_string(maxBytes) + " bytes";
        return false;
    }
    if (!DecodeUtf8(out)) {
        why = std::string("\"") + name + "\" is not valid UTF-8";
        return false;
    }
    return true;
}

bool ArgInt(const json& args, const char* name, int64_t low, int64_t high, int64_t& out, std::string& why) {
    const json* v = Arg(args, name);
    if (v == nullptr || !v->is_number_integer()) {
        why = std::string("\"") + name + "\" must be an integer";
        return false;
    }
    out = v->get<int64_t>();
    if (v->is_number_unsigned() && v->get<uint64_t>() > static_cast<uint64_t>(INT64_MAX)) out = INT64_MAX;
    if (out < low || out > high) {
        why = std::string("\"") + name + "\" must be from " + std::to_string(low) + " to " + std::to_string(high);
        return false;
    }
    return true;
}

// The nickname in NFC, or why it is refused (blank, too long, bad characters).
std::optional<std::string> CheckNickname(const std::string& raw, std::string& why) {
    auto nfc = NormalizeNfc(raw);
    if (!nfc) {
        why = "nickname is not valid UTF-8";
        return std::nullopt;
    }
    const std::u32string points = *DecodeUtf8(*nfc);
    if (points.empty() || std::all_of(points.begin(), points.end(), IsWhiteSpace)) {
        why = "nickname is blank";
        return std::nullopt;
    }
    if (points.size() > NICKNAME_MAX_CODE_POINTS) {
        why = "nickname is longer than " + std::to_string(NICKNAME_MAX_CODE_POINTS) + " characters";
        return std::nullopt;
    }
    if (IsWhiteSpace(points.front()) || IsWhiteSpace(points.back())) {
        why = "nickname begins or ends with a blank";
        return std::nullopt;
    }
    if (HasForbiddenCodePoints(points)) {
        why = "nickname holds control or unassigned characters";
        return std::nullopt;
    }
    return nfc;
}


constexpr const char* SCHEMA = R"sql(
PRAGMA journal_mode = WAL;
PRAGMA foreign_keys = ON;
PRAGMA synchronous = NORMAL;
CREATE TABLE IF NOT EXISTS users(
  id INTEGER PRIMARY KEY,
  gamer_id TEXT NOT NULL UNIQUE,
  in_date TEXT NOT NULL,
  in_date_ms INTEGER NOT NULL,
  federation TEXT NOT NULL,
  subject TEXT NOT NULL,
  nickname TEXT UNIQUE,
  UNIQUE(federation, subject));
CREATE TABLE IF NOT EXISTS sessions(
  token_hash TEXT PRIMARY KEY,
  user_id INTEGER NOT NULL REFERENCES users(id),
  expires_ms INTEGER NOT NULL);
CREATE TABLE IF NOT EXISTS device_tokens(
  token_hash TEXT PRIMARY KEY,
  user_id INTEGER NOT NULL REFERENCES users(id),
  expires_ms INTEGER NOT NULL);
CREATE TABLE IF NOT EXISTS score_rows(
  in_date TEXT PRIMARY KEY,
  in_date_ms INTEGER NOT NULL,
  user_id INTEGER NOT NULL UNIQUE REFERENCES users(id),
  score INTEGER NOT NULL,
  updated_ms INTEGER NOT NULL);
CREATE INDEX IF NOT EXISTS score_rank_order ON score_rows(score DESC, updated_ms, in_date, user_id);
CREATE TABLE IF NOT EXISTS game_logs(
  id INTEGER PRIMARY KEY,
  user_id INTEGER NOT NULL REFERENCES users(id),
  log_type TEXT NOT NULL,
  content TEXT NOT NULL,
  created_ms INTEGER NOT NULL);
CREATE TABLE IF NOT EXISTS coupons(
  uuid TEXT PRIMARY KEY,
  title TEXT NOT NULL,
  kind TEXT NOT NULL CHECK(kind IN ('serial', 'single')),
  code TEXT UNIQUE,
  max_uses INTEGER NOT NULL,
  last_day TEXT NOT NULL,
  reward TEXT NOT NULL);
CREATE TABLE IF NOT EXISTS coupon_serials(
  code TEXT PRIMARY KEY,
  coupon_uuid TEXT NOT NULL REFERENCES coupons(uuid),
  used_by INTEGER REFERENCES users(id));
CREATE TABLE IF NOT EXISTS row_keys(
  name TEXT PRIMARY KEY,
  last_ms INTEGER NOT NULL);
CREATE TABLE IF NOT EXISTS coupon_uses(
  coupon_uuid TEXT NOT NULL REFERENCES coupons(uuid),
  user_id INTEGER NOT NULL REFERENCES users(id),
  code TEXT NOT NULL,
  used_ms INTEGER NOT NULL,
  PRIMARY KEY(coupon_uuid, user_id));
)sql";

// Per connection: what a schema script cannot set once for all connections.
constexpr const char* CONNECTION_PRAGMAS =
    "PRAGMA foreign_keys = ON; PRAGMA synchronous = NORMAL; PRAGMA journal_size_limit = 16777216;";
static_assert(WAL_KEPT_BYTES == 16777216, "CONNECTION_PRAGMAS holds WAL_KEPT_BYTES");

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

// The operations that write to the store; every other one only reads.
bool WritingOperation(std::string_view op) {
    static constexpr std::string_view WRITERS[] = {"login.token",  "login.federation", "logout",     "nickname.update",
                                                   "table.insert", "table.update",     "log.insert", "coupon.use"};
    return std::find(std::begin(WRITERS), std::end(WRITERS), op) != std::end(WRITERS);
}

// The writers whose rule reads before it writes (a token spent once, a coupon's uses, a nickname
// for one account): on PostgreSQL they run SERIALIZABLE. The other writers are kept by their WHERE
// and the unique keys, and run READ COMMITTED: a federated login's one account per subject and a
// player's one Score row are the keys' (the racer that loses one runs again and finds the row), and
// SERIALIZABLE would only make concurrent first contacts refuse each other over index pages.
bool RuleOperation(std::string_view op) {
    static constexpr std::string_view RULES[] = {"login.token", "nickname.update", "coupon.use"};
    return std::find(std::begin(RULES), std::end(RULES), op) != std::end(RULES);
}

// The writers that may take a new row key: on PostgreSQL the key is taken before their transaction
// starts (ReserveRowKey), so that the one row the keys come from is never part of it.
bool KeyMakingOperation(std::string_view op) { return op == "login.federation" || op == "table.insert"; }

// The key connection's address: its own commits need not wait for the disk. A key it hands out is
// durable before any row that holds it, since that row's commit flushes the log past the key's.
std::string KeyConnectionUrl(const std::string& url) {
    return url + (url.find('?') == std::string::npos ? "?" : "&") + "options=-c%20synchronous_commit%3Doff";
}

// One request being served: the service, the clock reading, the caller.
struct ServiceRequest {
    BackendService& service;
    SqlDatabase& db;
    ChatHub& chat;
    const BackendServiceConfig& config;
    int64_t nowMs;
    int64_t reservedKeyMs = 0;  // PostgreSQL: the row key taken for this request before its transaction
    bool writes = false;   // inside a writing transaction
    bool failed = false;   // a store step failed: the transaction is rolled back
    int64_t userId = 0;
    RankIndex* rankIndex = nullptr;       // with Redis: the rank's index
    std::optional<RankEntry> rankWrite{};  // a Score row the index takes once the transaction is committed

    void Log(const std::string& line) const {
        if (config.log) config.log(line);
    }

    // The statement for this store: SQLite's text or PostgreSQL's, where the two dialects differ.
    const char* Dialect(const char* sqlite, const char* postgres) const {
        return db.Dialect() == SqlDialect::Postgres ? postgres : sqlite;
    }

    // A new row key, made by the database inside this transaction: later than every key before,
    // whichever process or connection made it.
    std::string NextInDate(int64_t& ms) {
        if (reservedKeyMs > 0 && writes) {
            ms = std::exchange(reservedKeyMs, 0);
            return IsoUtc(ms);
        }
        SqlStatement next = db.Prepare(
            Dialect("UPDATE row_keys SET last_ms = MAX(last_ms + 1, ?) WHERE name = 'inDate' RETURNING last_ms",
                    "UPDATE row_keys SET last_ms = GREATEST(last_ms + 1, ?) WHERE name = 'inDate' RETURNING last_ms"));
        next.Bind(1, nowMs);
        if (!writes || !next.Step()) {
            failed = true;
            ms = nowMs;
            return IsoUtc(ms);
        }
        ms = next.ColumnInt(0);
        next.Run();
        return IsoUtc(ms);
    }

    // --- Sessions and tokens ---

    Answer RequireSession(const json& request) {
        auto it = request.find("session");
        if (it == request.end() || !it->is_string() || !IsHexToken(it->get_ref<const std::string&>()))
            return Fail(401, "BadUnauthorizedException", "a logged-in session is required");
        SqlStatement find = db.Prepare("SELECT user_id, expires_ms FROM sessions WHERE token_hash = ?");
        find.Bind(1, Sha256Hex(it->get_ref<const std::string&>()));
        if (!find.Step()) {
            if (find.Failed()) return ServerFault();
            return Fail(401, "BadUnauthorizedException", "the session is unknown or was closed");
        }
        const int64_t user = find.ColumnInt(0);
        if (find.ColumnInt(1) <= nowMs) {
            if (writes) {  // a reading request leaves it to the next purge
                SqlStatement drop = db.Prepare("DELETE FROM sessions WHERE token_hash = ?");
                drop.Bind(1, Sha256Hex(it->get_ref<const std::string&>())).Run();
            }
            return Fail(401, "BadUnauthorizedException", "the session has expired");
        }
        userId = user;
        return Ok();
    }

    // A new session and device token for `user`; only their hashes are kept.
    Answer Grant(int64_t user, int status) {
        const std::string session = RandomHex(32);
        const std::string device = RandomHex(32);
        if (session.empty() || device.empty()) return ServerFault();
        SqlStatement s = db.Prepare("INSERT INTO sessions(token_hash, user_id, expires_ms) VALUES(?, ?, ?)");
        s.Bind(1, Sha256Hex(session)).Bind(2, user).Bind(3, nowMs + config.sessionLifetime.count() * 1000);
        SqlStatement d = db.Prepare("INSERT INTO device_tokens(token_hash, user_id, expires_ms) VALUES(?, ?, ?)");
        d.Bind(1, Sha256Hex(device)).Bind(2, user).Bind(3, nowMs + config.deviceTokenLifetime.count() * 1000);
        if (!s.Run() || !d.Run()) return ServerFault();
        SqlStatement purge = db.Prepare("DELETE FROM sessions WHERE expires_ms <= ?");
        purge.Bind(1, nowMs).Run();
        SqlStatement purgeDevice = db.Prepare("DELETE FROM device_tokens WHERE expires_ms <= ?");
        purgeDevice.Bind(1, nowMs).Run();
        Answer a = Ok(json::object(), status);
        a.auth = json{{"session", session}, {"device", device}};
        return a;
    }

    Answer LoginToken(const json& args) {
        const json* token = Arg(args, "deviceToken");
        if (token == nullptr || !token->is_string() || !IsHexToken(token->get_ref<const std::string&>()))
            return Fail(400, "BadParameterException", "\"deviceToken\" must be a device token");
        const std::string hash = Sha256Hex(token->get_ref<const std::string&>());
        SqlStatement find = db.Prepare("SELECT user_id, expires_ms FROM device_tokens WHERE token_hash = ?");
        find.Bind(1, hash);
        if (!find.Step()) {
            if (find.Failed()) return ServerFault();
            Log("service: token login refused: unknown device token");
            return Fail(401, "BadUnauthorizedException", "the device token is unknown or was spent");
        }
        const int64_t user = find.ColumnInt(0);
        const bool expired = find.ColumnInt(1) <= nowMs;
        // A device token is spent by its use: the login hands out the next one.
        SqlStatement spend = db.Prepare("DELETE FROM device_tokens WHERE token_hash = ?");
        spend.Bind(1, hash).Run();
        if (expired) {
            Log("service: token login refused: device token expired");
            return Fail(401, "BadUnauthorizedException", "the device token has expired");
        }
        return Grant(user, 200);
    }

    Answer LoginFederation(const json& args) {
        std::string why, idToken, federation, extra;
        if (!ArgString(args, "idToken", ID_TOKEN_MAX_LENGTH, idToken, why)) return BadParameter(why);
        if (!ArgString(args, "federation", 16, federation, why)) return BadParameter(why);
        if (federation != "google") return BadParameter("\"federation\" must be \"google\"");
        if (Arg(args, "extra") != nullptr && !ArgString(args, "extra", 64, extra, why)) return BadParameter(why);
        if (idToken.empty()) return Fail(400, "BadParameterException", "missing ID token");
        if (config.idTokenPublicKey.empty()) {
            Log("service: federated login refused: no ID token public key is configured");
            return Fail(401, "BadUnauthorizedException", "federated login is not enabled on this service");
        }
        const IdTokenCheck check = VerifyIdToken(idToken, config.idTokenPublicKey, nowMs / 1000);
        if (!check.ok) {
            Log("service: federated login refused: " + check.error);
            return Fail(401, "BadUnauthorizedException", check.error);
        }
        SqlStatement find = db.Prepare("SELECT id FROM users WHERE federation = ? AND subject = ?");
        find.Bind(1, federation).Bind(2, check.claims.subject);
        if (find.Step()) return Grant(find.ColumnInt(0), 200);
        if (find.Failed()) return ServerFault();
        const std::string gamerId = RandomHex(16);
        if (gamerId.empty()) return ServerFault();
        int64_t inDateMs = 0;
        const std::string inDate = NextInDate(inDateMs);
        SqlStatement add = db.Prepare(
            "INSERT INTO users(gamer_id, in_date, in_date_ms, federation, subject, nickname) VALUES(?, ?, ?, ?, ?, NULL)");
        add.Bind(1, gamerId).Bind(2, inDate).Bind(3, inDateMs).Bind(4, federation).Bind(5, check.claims.subject);
        if (!add.Run()) return ServerFault();
        SqlStatement again = db.Prepare("SELECT id FROM users WHERE gamer_id = ?");
        again.Bind(1, gamerId);
        if (!again.Step()) return ServerFault();
        return Grant(again.ColumnInt(0), 201);
    }

    // Ends every session and device token of the account, on every device.
    Answer Logout() {
        SqlStatement drop = db.Prepare("DELETE FROM sessions WHERE user_id = ?");
        drop.Bind(1, userId);
        SqlStatement dropDevice = db.Prepare("DELETE FROM device_tokens WHERE user_id = ?");
        dropDevice.Bind(1, userId);
        if (!drop.Run() || !dropDevice.Run()) return ServerFault();
        if (!chat.Drop(userId) && service.config.log)
            service.config.log("service: a logout could not take the player out of the chat (unreachable)");
        if (!chat.SessionsEnded(userId) && service.config.log)
            service.config.log("service: a logout could not tell the other processes to close the player's chat sockets");
        return Ok(json::object(), 204);
    }

    // --- User info and nickname ---

    Answer UserInfo() {
        SqlStatement find = db.Prepare("SELECT gamer_id, in_date, nickname FROM users WHERE id = ?");
        find.Bind(1, userId);
        if (!find.Step()) return ServerFault();
        json row = {{"gamerId", find.ColumnText(0)}, {"inDate", find.ColumnText(1)}, {"nickname", nullptr}};
        if (!find.ColumnIsNull(2)) row["nickname"] = find.ColumnText(2);
        return Ok(json{{"row", row}});
    }

    Answer NicknameCheck(const json& args, bool store) {
        std::string why, raw;
        if (!ArgString(args, "nickname", 256, raw, why)) return BadParameter(why);
        const auto nickname = CheckNickname(raw, why);
        if (!nickname) return BadParameter(why);
        SqlStatement taken = db.Prepare("SELECT 1 FROM users WHERE nickname = ? AND id <> ?");
        taken.Bind(1, *nickname).Bind(2, userId);
        if (taken.Step()) return Fail(409, "DuplicatedParameterException", "the nickname is taken");
        if (taken.Failed()) return ServerFault();
        if (!store) return Ok(json::object(), 204);
        SqlStatement set = db.Prepare("UPDATE users SET nickname = ? WHERE id = ?");
        set.Bind(1, *nickname).Bind(2, userId);
        if (!set.Run())
            return set.Conflict() ? Fail(409, "DuplicatedParameterException", "the nickname is taken")
                                                         : ServerFault();
        return Ok(json::object(), 204);
    }

    // --- The "Score" table ---

    // A score beyond what the balance allows since the account's first contact: refused, flagged.
    Answer CheckFair(int64_t score) {
        if (!config.checkScores) return Ok();
        const FairScoreCheck check = CheckFairScore(db, userId, score, nowMs, failed);
        if (failed) return ServerFault();
        if (!check.refused) return Ok();
        Log(std::string("service: score refused (") + SCORE_REFUSED_CATEGORY + "): account " + std::to_string(userId) +
            " wrote " + std::to_string(score) + ", at most " + std::to_string(check.allowed) + " after " +
            std::to_string(check.elapsedMs / 1000) + " s");
        return Fail(403, "ForbiddenException", "the score is beyond what the game allows in the time played",
                    json{{"category", SCORE_REFUSED_CATEGORY}});
    }

    Answer CheckTable(const json& args) {
        std::string why, table;
        if (!ArgString(args, "table", 64, table, why)) return BadParameter(why);
        if (table != SCORE_TABLE) return Fail(404, "NotFoundException", "no table named " + table);
        return Ok();
    }

    bool ScoreValue(const json& args, int64_t& score, std::string& why) {
        const json* values = Arg(args, "values");
        if (values == nullptr || !values->is_object()) {
            why = "\"values\" must be an object";
            return false;
        }
        if (values->size() != 1 || !values->contains(SCORE_COLUMN)) {
            why = "\"values\" must hold the one column \"Score\"";
            return false;
        }
        return ArgInt(*values, SCORE_COLUMN, INT32_MIN, INT32_MAX, score, why);
    }

    Answer TableMine(const json& args) {
        if (Answer a = CheckTable(args); a.status != 200) return a;
        SqlStatement rows = db.Prepare("SELECT in_date, score, updated_ms FROM score_rows WHERE user_id = ? ORDER BY in_date");
        rows.Bind(1, userId);
        json list = json::array();
        while (rows.Step())
            list.push_back({{SCORE_COLUMN, N(rows.ColumnInt(1))}, {"inDate", S(rows.ColumnText(0))},
                            {"updatedAt", S(IsoUtc(rows.ColumnInt(2)))}});
        if (rows.Failed()) return ServerFault();
        return Ok(json{{"rows", list}});
    }

    Answer TableInsert(const json& args) {
        if (Answer a = CheckTable(args); a.status != 200) return a;
        std::string why;
        int64_t score = 0;
        if (!ScoreValue(args, score, why)) return BadParameter(why);
        SqlStatement exists = db.Prepare("SELECT 1 FROM score_rows WHERE user_id = ?");
        exists.Bind(1, userId);
        if (exists.Step()) return Fail(409, "DuplicatedParameterException", "the player already has a row in Score");
        if (Answer a = CheckFair(score); a.status != 200) return a;
        int64_t inDateMs = 0;
        const std::string inDate = NextInDate(inDateMs);
        SqlStatement add =
            db.Prepare("INSERT INTO score_rows(in_date, in_date_ms, user_id, score, updated_ms) VALUES(?, ?, ?, ?, ?)");
        add.Bind(1, inDate).Bind(2, inDateMs).Bind(3, userId).Bind(4, score).Bind(5, nowMs);
        if (!add.Run()) return ServerFault();
        rankWrite = RankEntry{userId, score, nowMs, inDate};
        Answer a = Ok(json{{"inDate", inDate}});
        a.inDate = inDate;
        return a;
    }

    Answer TableUpdate(const json& args) {
        if (Answer a = CheckTable(args); a.status != 200) return a;
        std::string why, inDate;
        int64_t score = 0;
        if (!ArgString(args, "inDate", 64, inDate, why)) return BadParameter(why);
        if (!ScoreValue(args, score, why)) return BadParameter(why);
        if (Answer a = CheckFair(score); a.status != 200) return a;
        // The column keeps the best value: a lower score changes nothing, not even the row's update
        // time (which orders equal scores).
        SqlStatement set = db.Prepare(
            Dialect("UPDATE score_rows SET updated_ms = CASE WHEN ?1 > score THEN ?2 ELSE updated_ms END, "
                    "score = MAX(score, ?1) WHERE in_date = ?3 AND user_id = ?4 RETURNING score, updated_ms",
                    "UPDATE score_rows SET updated_ms = CASE WHEN ?1 > score THEN ?2 ELSE updated_ms END, "
                    "score = GREATEST(score, ?1) WHERE in_date = ?3 AND user_id = ?4 RETURNING score, updated_ms"));
        set.Bind(1, score).Bind(2, nowMs).Bind(3, inDate).Bind(4, userId);
        if (!set.Step()) {
            if (set.Failed()) return ServerFault();
            return Fail(404, "NotFoundException", "no row of yours with that inDate");
        }
        const int64_t kept = set.ColumnInt(0);
        const int64_t updatedMs = set.ColumnInt(1);
        if (!set.Run()) return ServerFault();
        // A write that changed the row is the index's to take; one that kept the better value is not.
        if (kept == score && updatedMs == nowMs) rankWrite = RankEntry{userId, kept, updatedMs, inDate};
        return Ok(json::object(), 204);
    }

    // --- Ranks (live, highest score first; equal scores share a rank, earlier update listed first) ---

    Answer CheckRank(const json& args) {
        std::string why, uuid;
        if (!ArgString(args, "uuid", 64, uuid, why)) return BadParameter(why);
        if (uuid != SCORE_RANK_UUID) return Fail(404, "NotFoundException", "no rank with that uuid");
        return Ok();
    }

    static json RankRow(SqlStatement& row, int64_t position) {
        json r = {{"score", N(row.ColumnInt(1))}, {"rank", N(row.ColumnInt(3))}, {"index", N(position - 1)},
                  {"inDate", S(row.ColumnText(2))}};
        if (!row.ColumnIsNull(0)) r["nickname"] = S(row.ColumnText(0));
        return r;
    }

    // The rows in rank order (highest score first; equal scores share a rank, the earlier update is
    // listed first), each with its rank; walked along the index on that order, so a page costs its
    // length and its offset, not a sort of the whole table.
    static constexpr const char* RANK_PAGE =
        "SELECT u.nickname, s.score, s.in_date, "
        "(SELECT COUNT(*) FROM score_rows x WHERE x.score > s.score) + 1 "
        "FROM (SELECT score, updated_ms, in_date, user_id FROM score_rows INDEXED BY score_rank_order "
        "ORDER BY score DESC, updated_ms ASC, in_date ASC LIMIT ? OFFSET ?) s JOIN users u ON u.id = s.user_id "
        "ORDER BY s.score DESC, s.updated_ms ASC, s.in_date ASC";
    static constexpr const char* RANK_PAGE_POSTGRES =
        "SELECT u.nickname, s.score, s.in_date, "
        "(SELECT COUNT(*) FROM score_rows x WHERE x.score > s.score) + 1 "
        "FROM (SELECT score, updated_ms, in_date, user_id FROM score_rows "
        "ORDER BY score DESC, updated_ms ASC, in_date ASC LIMIT ? OFFSET ?) s JOIN users u ON u.id = s.user_id "
        "ORDER BY s.score DESC, s.updated_ms ASC, s.in_date ASC";

    int64_t RankCount() {
        SqlStatement count = db.Prepare("SELECT COUNT(*) FROM score_rows");
        return count.Step() ? count.ColumnInt(0) : 0;
    }

    Answer RankPage(int64_t offset, int64_t limit, json& list) {
        SqlStatement rows = db.Prepare(Dialect(RANK_PAGE, RANK_PAGE_POSTGRES));
        rows.Bind(1, limit).Bind(2, offset);
        int64_t position = offset;
        while (rows.Step()) list.push_back(RankRow(rows, ++position));
        if (rows.Failed()) return ServerFault();
        return Ok();
    }

    // An index page's rows in the answer's shape, each player's nickname read from the store.
    Answer IndexRows(const RankIndexPage& page, json& list) {
        std::string ids;
        for (const RankIndexPage::Row& row : page.rows) ids += (ids.empty() ? "" : ",") + std::to_string(row.entry.user);
        const bool postgres = db.Dialect() == SqlDialect::Postgres;
        SqlStatement names = db.Prepare(Dialect("SELECT id, nickname FROM users WHERE id IN (SELECT value FROM json_each(?))",
                                                "SELECT id, nickname FROM users WHERE id = ANY(CAST(? AS BIGINT[]))"));
        names.Bind(1, postgres ? "{" + ids + "}" : "[" + ids + "]");
        std::map<int64_t, std::string> nicknames;
        while (names.Step())
            if (!names.ColumnIsNull(1)) nicknames[names.ColumnInt(0)] = names.ColumnText(1);
        if (names.Failed()) return ServerFault();
        for (const RankIndexPage::Row& row : page.rows) {
            json r = {{"score", N(row.entry.score)}, {"rank", N(row.rank)}, {"index", N(row.position - 1)},
                      {"inDate", S(row.entry.inDate)}};
            if (auto it = nicknames.find(row.entry.user); it != nicknames.end()) r["nickname"] = S(it->second);
            list.push_back(std::move(r));
        }
        return Ok();
    }

    Answer IndexAnswer(const RankIndexPage& page) {
        json list = json::array();
        if (Answer a = IndexRows(page, list); a.status != 200) return a;
        ++service.rankFromIndex;
        return Ok(json{{"rows", list}, {"totalCount", page.total}});
    }

    Answer RankList(const json& args) {
        if (Answer a = CheckRank(args); a.status != 200) return a;
        std::string why;
        int64_t limit = 0;
        if (!ArgInt(args, "limit", 1, 100, limit, why)) return BadParameter(why);
        if (rankIndex)
            if (const auto page = rankIndex->Top(limit)) return IndexAnswer(*page);
        ++service.rankFromStore;
        json list = json::array();
        if (Answer a = RankPage(0, limit, list); a.status != 200) return a;
        return Ok(json{{"rows", list}, {"totalCount", RankCount()}});
    }

    Answer RankMine(const json& args) {
        if (Answer a = CheckRank(args); a.status != 200) return a;
        std::string why;
        int64_t gap = 0;
        if (!ArgInt(args, "gap", 0, 25, gap, why)) return BadParameter(why);
        if (rankIndex)
            if (const auto page = rankIndex->Around(userId, gap)) return IndexAnswer(*page);
        ++service.rankFromStore;
        // The player's position: the rows listed before theirs, plus one.
        SqlStatement mine = db.Prepare(
            "SELECT (SELECT COUNT(*) FROM score_rows x WHERE x.score > m.score) + "
            "(SELECT COUNT(*) FROM score_rows x WHERE x.score = m.score AND x.updated_ms < m.updated_ms) + "
            "(SELECT COUNT(*) FROM score_rows x WHERE x.score = m.score AND x.updated_ms = m.updated_ms "
            "AND x.in_date < m.in_date) + 1 FROM score_rows m WHERE m.user_id = ?");
        mine.Bind(1, userId);
        if (!mine.Step()) {
            if (mine.Failed()) return ServerFault();
            return Fail(404, "NotFoundException", "the player has no rank yet");
        }
        const int64_t position = mine.ColumnInt(0);
        const int64_t first = std::max<int64_t>(1, position - gap);
        json list = json::array();
        if (Answer a = RankPage(first - 1, position + gap - first + 1, list); a.status != 200) return a;
        return Ok(json{{"rows", list}, {"totalCount", RankCount()}});
    }

    // --- Log entries ---

    Answer LogInsert(const json& args) {
        std::string why, logType;
        if (!ArgString(args, "logType", 64, logType, why)) return BadParameter(why);
        if (logType.empty() || !std::all_of(logType.begin(), logType.end(), IsWordChar))
            return BadParameter("\"logType\" must be 1 to 64 of A-Z, a-z, 0-9 and _");
        const json* values = Arg(args, "values");
        if (values == nullptr || !values->is_object() || values->size() > 16)
            return BadParameter("\"values\" must be an object of at most 16 entries");
        for (const auto& [key, value] : values->items()) {
            if (key.empty() || key.size() > 64 || !DecodeUtf8(key)) return BadParameter("a key of \"values\" is malformed");
            const bool text = value.is_string() && value.get_ref<const std::string&>().size() <= 1024 &&
                              DecodeUtf8(value.get_ref<const std::string&>());
            if (!text && !value.is_number_integer() && !value.is_boolean())
                return BadParameter("\"values\"." + key + " must be a text of at most 1024 bytes, an integer or a bool");
        }
        SqlStatement add = db.Prepare("INSERT INTO game_logs(user_id, log_type, content, created_ms) VALUES(?, ?, ?, ?)");
        add.Bind(1, userId).Bind(2, logType).Bind(3, values->dump()).Bind(4, nowMs);
        if (!add.Run()) return ServerFault();
        return Ok(json::object(), 204);
    }

    // --- Coupons ---

    Answer CouponList() {
        SqlStatement rows = db.Prepare(Dialect("SELECT uuid, title, kind, last_day FROM coupons ORDER BY rowid",
                                               "SELECT uuid, title, kind, last_day FROM coupons ORDER BY position"));
        const std::string today = IsoDate(nowMs);
        json list = json::array();
        while (rows.Step())
            list.push_back({{"title", S(rows.ColumnText(1))},
                            {"uuid", S(rows.ColumnText(0))},
                            {"type", S(rows.ColumnText(2))},
                            {"old", json{{"BOOL", rows.ColumnText(3) < today}}}});
        if (rows.Failed()) return ServerFault();
        return Ok(json{{"rows", list}});
    }

    Answer RecordCouponUse(const std::string& coupon, const std::string& code, const std::string& title) {
        SqlStatement use = db.Prepare("INSERT INTO coupon_uses(coupon_uuid, user_id, code, used_ms) VALUES(?, ?, ?, ?)");
        use.Bind(1, coupon).Bind(2, userId).Bind(3, code).Bind(4, nowMs);
        if (!use.Run()) return ServerFault();
        return Ok(json{{"uuid", coupon}, {"title", title}});
    }

    bool UsedBefore(const std::string& coupon) {
        SqlStatement used = db.Prepare("SELECT 1 FROM coupon_uses WHERE coupon_uuid = ? AND user_id = ?");
        used.Bind(1, coupon).Bind(2, userId);
        return used.Step();
    }

    Answer CouponUse(const json& args) {
        std::string why, code;
        if (!ArgString(args, "code", COUPON_CODE_MAX_BYTES, code, why)) return BadParameter(why);
        if (code.empty()) return BadParameter("쿠폰 번호를 입력해주세요.");
        const std::string today = IsoDate(nowMs);
        static constexpr const char* USED_UP = "전부 사용 된 쿠폰입니다.";
        static constexpr const char* USED_BY_YOU = "이미 사용하신 쿠폰입니다.";
        static constexpr const char* SERIAL_GONE = "이미 사용되었거나 존재하지 않는 쿠폰입니다.";

        SqlStatement single =
            db.Prepare("SELECT uuid, title, max_uses, last_day FROM coupons WHERE kind = 'single' AND code = ?");
        single.Bind(1, code);
        if (single.Step()) {
            const std::string uuid = single.ColumnText(0);
            const std::string title = single.ColumnText(1);
            const int64_t maxUses = single.ColumnInt(2);
            if (single.ColumnText(3) < today) return Fail(410, "GoneException", USED_UP);
            if (UsedBefore(uuid)) return Fail(409, "DuplicatedParameterException", USED_BY_YOU);
            SqlStatement count = db.Prepare("SELECT COUNT(*) FROM coupon_uses WHERE coupon_uuid = ?");
            count.Bind(1, uuid);
            if (!count.Step()) return ServerFault();
            if (count.ColumnInt(0) >= maxUses) return Fail(410, "GoneException", USED_UP);
            return RecordCouponUse(uuid, code, title);
        }
        if (single.Failed()) return ServerFault();

        SqlStatement serial = db.Prepare(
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
        if (UsedBefore(uuid)) return Fail(409, "DuplicatedParameterException", USED_BY_YOU);
        SqlStatement take = db.Prepare("UPDATE coupon_serials SET used_by = ? WHERE code = ? AND used_by IS NULL");
        take.Bind(1, userId).Bind(2, code);
        if (!take.Run()) return ServerFault();
        if (db.Changes() != 1) return Fail(409, "DuplicatedParameterException", SERIAL_GONE);
        return RecordCouponUse(uuid, code, title);
    }

    // --- Chat ---

    Answer ChatStatus() {
        return Ok(json{{"chatServerStatus", {{"chatServer", service.chatUp && chat.Reachable() ? "y" : "n"}}}});
    }

    static Answer ChatDown() { return Fail(503, "ServiceUnavailable", "the chat server is down"); }

    Answer CheckChatType(const json& args) {
        std::string why;
        int64_t type = 0;
        if (!service.chatUp) return ChatDown();
        if (!ArgInt(args, "type", 0, 3, type, why)) return BadParameter(why);
        if (type != 0) return BadParameter("only public channels exist");
        return Ok();
    }

    Answer ChatChannels(const json& args) {
        if (Answer a = CheckChatType(args); a.status != 200) return a;
        json rows;
        if (!chat.ChannelRows(nowMs, rows)) return ChatDown();
        return Ok(json{{"rows", std::move(rows)}});
    }

    Answer ChatJoin(const json& args) {
        if (Answer a = CheckChatType(args); a.status != 200) return a;
        std::string why, host, uuid;
        int64_t port = 0;
        if (!ArgString(args, "host", 255, host, why) || !ArgInt(args, "port", 0, 65535, port, why) ||
            !ArgString(args, "uuid", 64, uuid, why))
            return BadParameter(why);
        SqlStatement nick = db.Prepare("SELECT nickname FROM users WHERE id = ?");
        nick.Bind(1, userId);
        if (!nick.Step()) return ServerFault();
        const ChatOutcome joined = chat.Join(userId, nick.ColumnText(0), host, port, uuid, nowMs);
        if (joined.status == 503) return ChatDown();
        if (joined.status != 204)
            return Fail(joined.status, "ChatException", joined.message, json{{"category", joined.category}});
        return Ok(json::object(), 204);
    }

    Answer ChatLeave(const json& args) {
        if (Answer a = CheckChatType(args); a.status != 200) return a;
        if (!chat.Leave(userId, nowMs)) return ChatDown();
        return Ok(json::object(), 204);
    }

    Answer ChatSend(const json& args) {
        if (Answer a = CheckChatType(args); a.status != 200) return a;
        const json* text = Arg(args, "text");
        if (text == nullptr || !text->is_string() || text->get_ref<const std::string&>().size() > 1024)
            return BadParameter("\"text\" must be a text of at most 1024 bytes");
        if (!chat.Send(userId, text->get_ref<const std::string&>(), nowMs)) return ChatDown();
        return Ok(json::object(), 204);
    }

    Answer ChatPoll(const json& args) {
        if (!service.chatUp) return Fail(503, "ServiceUnavailable", "the chat server is down");
        bool filter = false;
        if (const json* f = Arg(args, "filter"); f != nullptr) {
            if (!f->is_boolean()) return BadParameter("\"filter\" must be a bool");
            filter = f->get<bool>();
        }
        char32_t replacement = U'*';
        if (const json* r = Arg(args, "replacement"); r != nullptr) {
            const auto points = r->is_string() ? DecodeUtf8(r->get_ref<const std::string&>()) : std::nullopt;
            if (!points || points->size() != 1 || HasForbiddenCodePoints(*points))
                return BadParameter("\"replacement\" must be one printable character");
            replacement = (*points)[0];
        }
        json events;
        if (!chat.Poll(userId, filter, replacement, nowMs, events)) return ChatDown();
        return Ok(json{{"events", std::move(events)}});
    }
};

namespace {

ChatSettings ChatSettingsOf(const BackendServiceConfig& config) {
    ChatSettings chatSettings;
    chatSettings.channelCount = config.chatChannelCount;
    chatSettings.capacity = config.chatCapacity;
    chatSettings.idleTimeout = config.chatIdleTimeout;
    chatSettings.repeatWindow = config.chatRepeatWindow;
    chatSettings.lineMaxCodePoints = CHAT_LINE_MAX_CODE_POINTS;
    return chatSettings;
}

}  // namespace

BackendService::BackendService(BackendServiceConfig settings) : config(std::move(settings)) {
    chat = std::make_unique<ChatRooms>(ChatSettingsOf(config));
    chat->log = config.log;
    chat->onPending = config.onChatPending;
    chat->onSessionsEnded = config.onSessionsEnded;
    chatUp = config.chatServerUp;
    health = std::make_unique<StoreHealth>(config.log);
}
BackendService::~BackendService() {
    rankIndex.reset();  // its keeper reads the store through the pool: it stops before the pool goes
}

namespace {

// The PostgreSQL store: the schema brought up to date, the seeds, then the rest of the pool.
bool OpenPostgresStore(BackendServiceConfig& config, std::unique_ptr<SqlDatabase>& first,
                       std::vector<std::unique_ptr<SqlDatabase>>& extra, std::vector<SqlDatabase*>& idle,
                       std::string& error) {
    first = SqlDatabase::OpenPostgres(config.databaseUrl, error);
    if (!first) return false;
    SqlDatabase& db = *first;
    if (!MigratePostgres(db, error)) return false;
    const auto fail = [&](const char* what) {
        error = std::string(what) + ": " + db.LastError();
        std::string ignored;
        db.Exec("ROLLBACK", ignored);
        return false;
    };
    if (!db.Exec("BEGIN", error)) return fail("cannot seed the store");
    for (const SeedCoupon& c : config.seedExamples ? std::span<const SeedCoupon>(SEED_COUPONS) : std::span<const SeedCoupon>()) {
        SqlStatement seed = db.Prepare(
            "INSERT INTO coupons(uuid, title, kind, code, max_uses, last_day, reward) VALUES(?, ?, ?, ?, ?, ?, ?) "
            "ON CONFLICT DO NOTHING");
        seed.Bind(1, c.uuid).Bind(2, c.title).Bind(3, c.kind);
        if (c.code) seed.Bind(4, c.code);
        else seed.BindNull(4);
        seed.Bind(5, c.maxUses).Bind(6, c.lastDay).Bind(7, c.reward);
        if (!seed.Run()) return fail("cannot seed the coupons");
    }
    for (const char* code : config.seedExamples ? std::span<const char* const>(SEED_SERIALS) : std::span<const char* const>()) {
        SqlStatement seed = db.Prepare(
            "INSERT INTO coupon_serials(code, coupon_uuid, used_by) VALUES(?, ?, NULL) ON CONFLICT DO NOTHING");
        if (!seed.Bind(1, code).Bind(2, SEED_SERIAL_COUPON).Run()) return fail("cannot seed the coupons");
    }
    SqlStatement keys = db.Prepare(
        "INSERT INTO row_keys(name, last_ms) SELECT 'inDate', COALESCE(MAX(m), 0) FROM "
        "(SELECT MAX(in_date_ms) AS m FROM users UNION ALL SELECT MAX(in_date_ms) FROM score_rows) k "
        "ON CONFLICT DO NOTHING");
    if (!keys.Run()) return fail("cannot start the row keys");
    if (!db.Exec("COMMIT", error)) return fail("cannot seed the store");
    idle.push_back(first.get());
    for (int32_t i = 1; i < std::max(1, config.connections); ++i) {
        auto connection = SqlDatabase::OpenPostgres(config.databaseUrl, error);
        if (!connection) return false;
        idle.push_back(connection.get());
        extra.push_back(std::move(connection));
    }
    return true;
}

}  // namespace

std::shared_ptr<BackendService> BackendService::Open(BackendServiceConfig config, std::string& error) {
    std::shared_ptr<BackendService> service = OpenStore(std::move(config), error);
    if (!service || service->config.redisUrl.empty()) return service;
    RedisLinkSettings linkSettings;
    auto link = RedisLink::Open(service->config.redisUrl, linkSettings, error);
    if (!link) return nullptr;
    RankIndexSettings rank;
    rank.rankUuid = SCORE_RANK_UUID;
    rank.log = service->config.log;
    BackendService* owner = service.get();  // the index is the service's, and ends first (destructor)
    rank.loadAll = [owner](std::vector<RankEntry>& rows) { return owner->LoadRankRows(rows); };
    service->rankIndex = std::make_unique<RankIndex>(std::shared_ptr<RedisLink>(std::move(link)), std::move(rank));
    return service;
}

std::shared_ptr<BackendService> BackendService::OpenStore(BackendServiceConfig config, std::string& error) {
    std::shared_ptr<BackendService> service(new BackendService(std::move(config)));
    if (!service->config.redisUrl.empty()) {
        RedisLinkSettings redisSettings;
        redisSettings.connections = std::max(1, service->config.connections);
        service->redis = RedisLink::Open(service->config.redisUrl, redisSettings, error);
        if (!service->redis || !service->redis->Ping(error)) return nullptr;
        auto rooms = std::make_unique<RedisChatRooms>(service->redis, ChatSettingsOf(service->config));
        rooms->log = service->config.log;
        rooms->onPending = service->config.onChatPending;
        rooms->onSessionsEnded = service->config.onSessionsEnded;
        if ((service->config.onChatPending || service->config.onChatReset || service->config.onSessionsEnded) &&
            !rooms->Listen(service->config.redisUrl, service->config.onChatReset, error))
            return nullptr;
        service->chat = std::move(rooms);
    }
    if (!service->config.databaseUrl.empty()) {
        if (!OpenPostgresStore(service->config, service->db, service->extraConnections, service->idle, error))
            return nullptr;
        service->keys = SqlDatabase::OpenPostgres(KeyConnectionUrl(service->config.databaseUrl), error);
        if (!service->keys) return nullptr;
        return service;
    }
    service->db = SqlDatabase::Open(service->config.databasePath, error);
    if (!service->db) return nullptr;
    if (service->config.storeCheckBudget.count() > 0 && !service->CheckStore(error)) return nullptr;
    if (!service->db->Exec(SCHEMA, error) || !service->db->Exec(OPERATOR_SCHEMA_SQLITE, error) ||
        !service->db->Exec(CONNECTION_PRAGMAS, error)) {
        error = service->config.databasePath.string() + ": " + error;
        return nullptr;
    }
    SqlDatabase& db = *service->db;
    const bool seedExamples = service->config.seedExamples;
    for (const SeedCoupon& c : seedExamples ? std::span<const SeedCoupon>(SEED_COUPONS) : std::span<const SeedCoupon>()) {
        SqlStatement seed = db.Prepare(
            "INSERT OR IGNORE INTO coupons(uuid, title, kind, code, max_uses, last_day, reward) VALUES(?, ?, ?, ?, ?, ?, ?)");
        seed.Bind(1, c.uuid).Bind(2, c.title).Bind(3, c.kind);
        if (c.code) seed.Bind(4, c.code);
        else seed.BindNull(4);
        seed.Bind(5, c.maxUses).Bind(6, c.lastDay).Bind(7, c.reward);
        if (!seed.Run()) {
            error = service->config.databasePath.string() + ": cannot seed the coupons: " + db.LastError();
            return nullptr;
        }
    }
    for (const char* code : seedExamples ? std::span<const char* const>(SEED_SERIALS) : std::span<const char* const>()) {
        SqlStatement seed = db.Prepare("INSERT OR IGNORE INTO coupon_serials(code, coupon_uuid, used_by) VALUES(?, ?, NULL)");
        if (!seed.Bind(1, code).Bind(2, SEED_SERIAL_COUPON).Run()) {
            error = service->config.databasePath.string() + ": cannot seed the coupons: " + db.LastError();
            return nullptr;
        }
    }
    // The row-key sequence starts after every key already made (a store from before it existed).
    SqlStatement keys = db.Prepare(
        "INSERT OR IGNORE INTO row_keys(name, last_ms) SELECT 'inDate', COALESCE(MAX(m), 0) FROM "
        "(SELECT MAX(in_date_ms) AS m FROM users UNION ALL SELECT MAX(in_date_ms) FROM score_rows)");
    if (!keys.Run()) {
        error = service->config.databasePath.string() + ": cannot start the row keys: " + db.LastError();
        return nullptr;
    }
    service->idle.push_back(service->db.get());
    const int32_t extra = service->config.databasePath.empty() ? 0 : std::max(0, service->config.connections - 1);
    for (int32_t i = 0; i < extra; ++i) {
        auto connection = SqlDatabase::Open(service->config.databasePath, error);
        if (!connection || !connection->Exec(CONNECTION_PRAGMAS, error)) {
            error = service->config.databasePath.string() + ": " + error;
            return nullptr;
        }
        service->idle.push_back(connection.get());
        service->extraConnections.push_back(std::move(connection));
    }
    if (service->config.backgroundCheckpoints && !service->config.databasePath.empty()) {
        service->checkpointer = SqlDatabase::Open(service->config.databasePath, error);
        if (!service->checkpointer || !service->checkpointer->Exec(CONNECTION_PRAGMAS, error)) return nullptr;
        // A restart waits this long at most for the readers of the WAL's older frames.
        service->checkpointer->SetBusyTimeout(std::chrono::milliseconds(200));
        SqlStatement page = service->checkpointer->Prepare("PRAGMA page_size");
        if (page.Step()) service->pageBytes = std::max<int64_t>(512, page.ColumnInt(0));
        for (SqlDatabase* connection : service->idle)
            if (!connection->Exec("PRAGMA wal_autocheckpoint = 0;", error)) return nullptr;
    }
    return service;
}

bool BackendService::CheckStore(std::string& error) {
    std::error_code ec;
    const auto bytes = std::filesystem::file_size(config.databasePath, ec);
    char size[32];
    std::snprintf(size, sizeof size, "%.1f MiB", ec ? 0.0 : static_cast<double>(bytes) / (1 << 20));
    const auto start = std::chrono::steady_clock::now();
    std::string verdict;
    bool finished = true;
    const bool ran = db->QuickCheck(config.storeCheckBudget, verdict, finished);
    const auto ms = std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - start);
    const std::string took = std::to_string(ms.count()) + " ms";
    if (!ran) {
        error = config.databasePath.string() + ": cannot check the store: " + verdict;
        return false;
    }
    if (verdict != "ok") {
        error = config.databasePath.string() + " is damaged (quick_check: " + verdict.substr(0, 400) +
                "); it is left as it is: put a good copy in its place, or recover it (sqlite3's .recover) first";
        return false;
    }
    if (config.log)
        config.log(finished ? "service: the store passed its check (quick_check of " + std::string(size) + " in " + took + ")"
                            : "service: the store's check stopped after " + took + " of " + size +
                                  ": no damage in the part checked; the rest is checked by the calls that read it");
    return true;
}

void BackendService::SetChatServerUp(bool up) { chatUp = up; }

class BackendService::Lease {
public:
    explicit Lease(BackendService& owner) : service(owner) {
        std::unique_lock lock(service.poolMutex);
        service.poolReady.wait(lock, [this] { return !service.idle.empty(); });
        connection = service.idle.back();
        service.idle.pop_back();
    }
    ~Lease() {
        {
            std::lock_guard lock(service.poolMutex);
            service.idle.push_back(connection);
        }
        service.poolReady.notify_one();
    }
    Lease(const Lease&) = delete;
    Lease& operator=(const Lease&) = delete;
    SqlDatabase& operator*() const { return *connection; }

private:
    BackendService& service;
    SqlDatabase* connection = nullptr;
};

bool BackendService::LoadRankRows(std::vector<RankEntry>& rows) {
    Lease connection(*this);
    SqlDatabase& store = *connection;
    if (!store.Begin(false)) return false;
    // One statement: one consistent read of every row, whatever commits meanwhile.
    SqlStatement all = store.Prepare("SELECT user_id, score, updated_ms, in_date FROM score_rows");
    rows.clear();
    while (all.Step()) rows.push_back(RankEntry{all.ColumnInt(0), all.ColumnInt(1), all.ColumnInt(2), all.ColumnText(3)});
    const bool read = !all.Failed();
    if (!read || !store.Commit()) {
        store.Rollback();
        return false;
    }
    return true;
}

bool BackendService::RankIndexReady(std::chrono::milliseconds within) {
    return rankIndex && rankIndex->WaitReady(within);
}

json BackendService::Handle(const json& request) {
    std::optional<RankEntry> rankWrite;
    json answer = HandleInStore(request, rankWrite);
    // The store holds the row now (committed): the index follows, or is marked for a rebuild.
    if (rankWrite && rankIndex) rankIndex->Record(*rankWrite);
    return answer;
}

json BackendService::HandleInStore(const json& request, std::optional<RankEntry>& rankWrite) {
    const json* op = request.is_object() && request.contains("op") ? &request["op"] : nullptr;
    const std::string_view name = op != nullptr && op->is_string() ? std::string_view(op->get_ref<const std::string&>())
                                                                   : std::string_view();
    const bool writes = WritingOperation(name);
    Lease connection(*this);
    SqlDatabase& store = *connection;
    // PostgreSQL: a writer that may make a row key takes the next one first, in a statement of its
    // own that commits at once, so that such writers (of every process) neither queue on the key row
    // for the length of their transactions nor refuse each other over it. A key left unused is a gap.
    int64_t reservedKeyMs = 0;
    if (store.Dialect() == SqlDialect::Postgres && KeyMakingOperation(name)) {
        reservedKeyMs = ReserveRowKey();
        if (reservedKeyMs == 0) return StoreFault(*keys, "cannot take a row key", writes);
    }
    // SQLite has one writer per file: this process's writers take turns here rather than in the
    // busy handler. PostgreSQL orders them itself.
    std::unique_lock<std::mutex> writer(writeMutex, std::defer_lock);
    if (writes && store.Dialect() == SqlDialect::Sqlite) writer.lock();
    // Every request is one transaction: a consistent snapshot to read, or the whole of a rule that
    // reads then writes (a coupon's uses, a device token's spend, a player's one Score row). On
    // PostgreSQL a writing one is SERIALIZABLE: when another transaction (of any process) raced it,
    // the database refuses one of them and that one runs again from the start, a bounded number of times.
    for (int attempt = 1;; ++attempt) {
        const bool another = attempt < MAX_STORE_ATTEMPTS;
        if (!store.Begin(writes, RuleOperation(name))) {
            if (another && store.Retryable()) continue;
            return StoreFault(store, "cannot begin a transaction", writes);
        }
        json answer;
        bool failed = false;
        rankWrite.reset();
        try {
            answer = Serve(request, store, writes, reservedKeyMs, failed, rankWrite);
        } catch (const std::exception&) {
            // A value of an unexpected JSON type deep in a handler: the request was malformed.
            answer = {{"status", 400}, {"errorCode", "BadParameterException"},
                      {"message", "the request holds a value of the wrong type"}, {"body", json::object()}};
            failed = true;
        }
        const int status = answer.value("status", 0);
        if (failed || status == 500) {
            rankWrite.reset();
            if (status == 400) {
                store.Rollback();
                return answer;
            }
            const StoreFailure why = store.LastFailure();
            store.Rollback();
            if (another && store.Retryable()) {
                PauseBeforeRetry(attempt);
                continue;
            }
            return StoreFault(why, std::string(name), writes);
        }
        if (!store.Commit()) {
            rankWrite.reset();
            const StoreFailure why = store.LastFailure();
            store.Rollback();
            if (another && store.Retryable()) {
                PauseBeforeRetry(attempt);
                continue;
            }
            return StoreFault(why, "cannot commit a transaction", writes);
        }
        health->Reached(writes);
        return answer;
    }
}

json BackendService::StoreFault(SqlDatabase& store, std::string_view what, bool writes) {
    return StoreFault(store.LastFailure(), what, writes);
}

json BackendService::StoreFault(const StoreFailure& why, std::string_view what, bool writes) {
    const std::string cause = why.text.empty() ? std::string(what) + ": the service could not complete it"
                                               : std::string(what) + ": " + why.text;
    health->Failed(cause, why.kind == StoreFailureKind::Away, writes);
    if (why.kind == StoreFailureKind::Full)
        return json{{"status", 507}, {"errorCode", "InsufficientStorage"},
                    {"message", "the store cannot write: its disk is full (" + why.text + "); nothing was written"},
                    {"body", json::object()}};
    return json{{"status", 500}, {"errorCode", "InternalServerError"},
                {"message", "the service could not complete the request"}, {"body", json::object()}};
}

int64_t BackendService::NowMs() const {
    const auto now = config.clock ? config.clock() : std::chrono::system_clock::now();
    return std::chrono::duration_cast<std::chrono::milliseconds>(now.time_since_epoch()).count();
}

int64_t BackendService::ReserveRowKey() {
    std::lock_guard lock(keysMutex);
    // A second try: the first use after the database came back finds the old link broken and drops it.
    for (int attempt = 0; attempt < 2; ++attempt) {
        SqlStatement next =
            keys->Prepare("UPDATE row_keys SET last_ms = GREATEST(last_ms + 1, ?) WHERE name = 'inDate' RETURNING last_ms");
        next.Bind(1, NowMs());
        if (next.Step()) {
            const int64_t ms = next.ColumnInt(0);
            next.Run();
            return ms;
        }
    }
    return 0;
}

json BackendService::Serve(const json& request, SqlDatabase& connection, bool writes, int64_t reservedKeyMs,
                           bool& failed, std::optional<RankEntry>& rankWrite) {
    ServiceRequest r{*this, connection, *chat, config, NowMs()};
    r.writes = writes;
    r.reservedKeyMs = reservedKeyMs;
    r.rankIndex = rankIndex.get();
    struct ReportFailure {
        ServiceRequest& request;
        bool& failed;
        std::optional<RankEntry>& rankWrite;
        ~ReportFailure() {
            failed = failed || request.failed;
            rankWrite = std::move(request.rankWrite);
        }
    } report{r, failed, rankWrite};
    Answer answer;
    auto op = request.is_object() ? request.find("op") : request.end();
    const json empty = json::object();
    const json* argsPtr = &empty;
    if (request.is_object())
        if (auto it = request.find("args"); it != request.end()) argsPtr = &*it;
    const json& args = *argsPtr;
    if (!request.is_object() || op == request.end() || !op->is_string()) {
        answer = BadParameter("the request must be an object with a text \"op\"");
    } else if (!args.is_object()) {
        answer = BadParameter("\"args\" must be an object");
    } else {
        const std::string& name = op->get_ref<const std::string&>();
        if (name == "init") answer = Ok(json{{"googleHash", ""}});
        else if (name == "server.time") answer = Ok(json{{"utcTime", IsoUtc(r.nowMs)}});
        else if (name == "login.token") answer = r.LoginToken(args);
        else if (name == "login.federation") answer = r.LoginFederation(args);
        else {
            using Handler = Answer (*)(ServiceRequest&, const json&, const json&);
            static const std::map<std::string, Handler, std::less<>> handlers = {
                {"logout", [](ServiceRequest& s, const json&, const json&) { return s.Logout(); }},
                {"user.info", [](ServiceRequest& s, const json&, const json&) { return s.UserInfo(); }},
                {"nickname.check", [](ServiceRequest& s, const json&, const json& a) { return s.NicknameCheck(a, false); }},
                {"nickname.update", [](ServiceRequest& s, const json&, const json& a) { return s.NicknameCheck(a, true); }},
                {"table.mine", [](ServiceRequest& s, const json&, const json& a) { return s.TableMine(a); }},
                {"table.insert", [](ServiceRequest& s, const json&, const json& a) { return s.TableInsert(a); }},
                {"table.update", [](ServiceRequest& s, const json&, const json& a) { return s.TableUpdate(a); }},
                {"rank.list", [](ServiceRequest& s, const json&, const json& a) { return s.RankList(a); }},
                {"rank.mine", [](ServiceRequest& s, const json&, const json& a) { return s.RankMine(a); }},
                {"log.insert", [](ServiceRequest& s, const json&, const json& a) { return s.LogInsert(a); }},
                {"coupon.list", [](ServiceRequest& s, const json&, const json&) { return s.CouponList(); }},
                {"coupon.use", [](ServiceRequest& s, const json&, const json& a) { return s.CouponUse(a); }},
                {"chat.status", [](ServiceRequest& s, const json&, const json&) { return s.ChatStatus(); }},
                {"chat.channels", [](ServiceRequest& s, const json&, const json& a) { return s.ChatChannels(a); }},
                {"chat.join", [](ServiceRequest& s, const json&, const json& a) { return s.ChatJoin(a); }},
                {"chat.leave", [](ServiceRequest& s, const json&, const json& a) { return s.ChatLeave(a); }},
                {"chat.send", [](ServiceRequest& s, const json&, const json& a) { return s.ChatSend(a); }},
                {"chat.poll", [](ServiceRequest& s, const json&, const json& a) { return s.ChatPoll(a); }},
            };
            auto handler = handlers.find(name);
            if (handler == handlers.end()) {
                answer = Fail(404, "NotFoundException", "no operation named " + name.substr(0, 64));
            } else if (Answer session = r.RequireSession(request); session.status != 200) {
                answer = session;
            } else {
                answer = handler->second(r, request, args);
            }
        }
    }
    json out = {{"status", answer.status}, {"errorCode", answer.errorCode}, {"message", answer.message},
                {"body", std::move(answer.body)}};
    if (!answer.inDate.empty()) out["inDate"] = answer.inDate;
    if (!answer.auth.is_null()) out["auth"] = std::move(answer.auth);
    return out;
}

std::string BackendService::HandleText(const std::string& request) {
    json answer;
    if (request.size() > SERVICE_MAX_REQUEST_BYTES) {
        answer = {{"status", 413}, {"errorCode", "PayloadTooLarge"}, {"message", "the request is too large"},
                  {"body", json::object()}};
    } else {
        const json parsed = json::parse(request, nullptr, false);
        if (parsed.is_discarded())
            answer = {{"status", 400}, {"errorCode", "BadParameterException"}, {"message", "the request is not JSON"},
                      {"body", json::object()}};
        else
            answer = Handle(parsed);
    }
    return answer.dump(-1, ' ', false, json::error_handler_t::replace);
}

std::optional<int64_t> BackendService::SessionUser(std::string_view sessionToken) {
    const std::optional<LiveSession> session = SessionOf(sessionToken);
    if (!session) return std::nullopt;
    return session->user;
}

bool BackendService::LeaveChatOnSocketEnd(int64_t user) { return chatUp && chat->Drop(user); }

std::optional<BackendService::LiveSession> BackendService::SessionOf(std::string_view sessionToken) {
    if (!IsHexToken(sessionToken)) return std::nullopt;
    const auto now = config.clock ? config.clock() : std::chrono::system_clock::now();
    const int64_t nowMs = std::chrono::duration_cast<std::chrono::milliseconds>(now.time_since_epoch()).count();
    Lease connection(*this);
    SqlStatement find = (*connection).Prepare("SELECT user_id, expires_ms FROM sessions WHERE token_hash = ?");
    find.Bind(1, Sha256Hex(sessionToken));
    if (!find.Step() || find.ColumnInt(1) <= nowMs) return std::nullopt;
    return LiveSession{find.ColumnInt(0), find.ColumnInt(1)};
}

json BackendService::TakeChatEvents(int64_t user, bool filter, char32_t replacement) {
    const auto now = config.clock ? config.clock() : std::chrono::system_clock::now();
    const int64_t nowMs = std::chrono::duration_cast<std::chrono::milliseconds>(now.time_since_epoch()).count();
    json events = json::array();
    if (!chatUp || !chat->Poll(user, filter, replacement, nowMs, events)) return json::array();
    return events;
}

bool BackendService::StoreAnswers() {
    Lease connection(*this);
    // A second try: a connection left idle while the database was away finds its old link broken
    // on this first use and drops it; the next use opens a new one.
    for (int attempt = 0; attempt < 2; ++attempt) {
        SqlStatement probe = (*connection).Prepare("SELECT 1");
        if (probe.Step() && probe.ColumnInt(0) == 1) return true;
    }
    return false;
}

bool BackendService::CheckpointPassive(std::string& error) {
    if (!checkpointer || !config.databaseUrl.empty()) return true;
    std::lock_guard lock(checkpointMutex);
    int frames = 0, copied = 0;
    if (!checkpointer->WalCheckpoint(SQLITE_CHECKPOINT_PASSIVE, frames, copied, error)) return false;
    if (static_cast<int64_t>(frames) * pageBytes < WAL_RESTART_BYTES) return true;
    // Writers without pause would keep the WAL growing past every passive checkpoint: this
    // process's writers wait on the mutex (not in SQLite's busy handler) while the readers of the
    // older frames finish; a reader that takes longer than the busy time-out leaves it for next time.
    std::lock_guard writer(writeMutex);
    std::string busy;
    checkpointer->WalCheckpoint(SQLITE_CHECKPOINT_RESTART, frames, copied, busy);
    return true;
}

std::string BackendService::WriteFault() { return health->WriteFault(); }

bool BackendService::Checkpoint(std::string& error) {
    if (!config.databaseUrl.empty()) return true;  // PostgreSQL keeps its own log
    Lease connection(*this);
    std::lock_guard writer(writeMutex);
    return (*connection).Exec("PRAGMA wal_checkpoint(TRUNCATE);", error);
}

}  // namespace bh
