// What every operation of the backend service is served with: its answer (status, error code,
// message, body, a new row key, granted tokens), the readers of its arguments (each names what it
// refuses), the typed values answers hold, the clock reading, and the request's place in its
// transaction (the connection, the caller, whether it writes, whether a store step failed). Owns no
// connection and no operation: the concerns (Accounts, ScoreTables, Coupons, GameLogs, ChatOps)
// serve the operations, BackendService routes them and StorePool runs their transactions.
#pragma once

#include <nlohmann/json.hpp>

#include <chrono>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

#include "service/RankIndex.h"
#include "service/Sql.h"

namespace bh::ops {

using json = nlohmann::json;

struct Answer {
    int status = 200;
    std::string errorCode;
    std::string message = "Success";
    json body = json::object();
    std::string inDate;
    json auth;
};

Answer Ok(json body = json::object(), int status = 200);
Answer Fail(int status, std::string errorCode, std::string message, json body = json::object());
Answer BadParameter(std::string message);
Answer ServerFault();
// The answer as the protocol sends it: {"status", "errorCode", "message", "body"} (and "inDate", "auth").
json AnswerJson(Answer answer);

// Milliseconds since the epoch on `clock` (empty: the system clock).
int64_t ClockMs(const std::function<std::chrono::system_clock::time_point()>& clock);
// "2026-01-02T03:04:05.678Z" and "2026-01-02" (UTC).
std::string IsoUtc(int64_t ms);
std::string IsoDate(int64_t ms);
// The typed values of table and rank rows: {"S": text}, {"N": "number"}.
json S(std::string value);
json N(int64_t value);
// A session or device token's shape: 64 lowercase hex digits.
bool IsHexToken(std::string_view text);

// Argument readers: each names the argument it refuses.
const json* Arg(const json& args, const char* name);
bool ArgString(const json& args, const char* name, std::size_t maxBytes, std::string& out, std::string& why);
bool ArgInt(const json& args, const char* name, int64_t low, int64_t high, int64_t& out, std::string& why);

// One request being served, inside its transaction: the connection, the clock reading, the caller.
struct Request {
    SqlDatabase& db;
    int64_t nowMs;
    int64_t reservedKeyMs = 0;  // PostgreSQL: the row key taken for this request before its transaction
    bool writes = false;        // inside a writing transaction
    bool failed = false;        // a store step failed: the transaction is rolled back
    int64_t userId = 0;         // the caller, once its session is checked
    std::optional<RankEntry> rankWrite{};  // a Score row the rank index takes once the transaction is committed

    // The statement for this store: SQLite's text or PostgreSQL's, where the two dialects differ.
    const char* Dialect(const char* sqlite, const char* postgres) const {
        return db.Dialect() == SqlDialect::Postgres ? postgres : sqlite;
    }
};

}  // namespace bh::ops
