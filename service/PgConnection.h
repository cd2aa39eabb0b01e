// The PostgreSQL side of the store layer in Sql.h: one libpqxx connection, its prepared statements
// (one per SQL text, "?" turned into "$n"), its transaction state and its reconnects. Only the store
// layer sees it; the service speaks to SqlDatabase and SqlStatement alone.
#pragma once

#include <pqxx/pqxx>

#include <chrono>
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

namespace bh {

struct PgConnection;

struct PgStatement {
    std::string sql;                    // as the service wrote it ("?" placeholders)
    std::vector<std::string> values;    // bound values, by parameter number - 1
    std::vector<bool> isNull;
    pqxx::result rows;                  // the last run's result
    pqxx::result::size_type row = 0;    // the next row Step hands out
    bool ran = false;
    bool failed = false;

    void Reset();
    void Bind(int index, std::string value, bool null);
    // Runs on the first call, then walks the rows: true while a row is ready.
    bool Step(PgConnection& connection);
    std::string_view Column(int column) const;
    bool ColumnIsNull(int column) const;
};

struct PgConnection {
    std::string url;                              // as given (with its password, never shown)
    std::unique_ptr<pqxx::connection> link;       // null while the database is away
    std::unique_ptr<pqxx::nontransaction> channel;  // runs the statements; BEGIN/COMMIT are sent as such
    std::unordered_map<std::string, std::string> prepared;  // SQL text -> name on the current link
    std::unordered_map<std::string, std::vector<std::unique_ptr<PgStatement>>> idle;
    int64_t nextName = 0;
    std::string lastError;
    std::string lastState;       // SQLSTATE of the last failure
    bool lostBeforeCommit = false;
    bool failedSinceBegin = false;
    bool inTransaction = false;
    int64_t changes = 0;
    std::chrono::steady_clock::time_point lastAttempt{};

    // The link, opened again when it was lost (at most one attempt per RECONNECT_INTERVAL).
    bool Ready();
    void Lost(const std::string& why);
    // A failed statement: its state kept for Retryable; a lost link dropped, to be opened again.
    void Caught(const std::exception& e);
};

inline constexpr std::chrono::milliseconds PG_RECONNECT_INTERVAL{100};
inline constexpr int PG_CONNECT_TIMEOUT_SECONDS = 3;

PgStatement* TakePgStatement(PgConnection& connection, std::string_view sql);
void GivePgStatementBack(PgConnection& connection, PgStatement* statement);

std::unique_ptr<PgConnection> ConnectPostgres(const std::string& url, std::string& error);
bool PgExec(PgConnection& connection, const char* script, std::string& error);
bool PgBegin(PgConnection& connection, bool writes, bool serializable);
bool PgCommit(PgConnection& connection);
void PgRollback(PgConnection& connection);
bool PgRetryable(const PgConnection& connection);

}  // namespace bh
