// A thin RAII layer over the backend service's store: one connection to SQLite or to PostgreSQL,
// prepared statements with bound values (the only way the service runs SQL with data in it; "?"
// placeholders in both), transactions and plain schema scripts. A PostgreSQL connection that breaks
// is opened again on its next use. Owns no schema and no rules; errors come back as false / text,
// never as exceptions.
#pragma once

#include <sqlite3.h>

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

namespace bh {

class SqlDatabase;
struct PgConnection;
struct PgStatement;

enum class SqlDialect { Sqlite, Postgres };

// A failure of the store itself, in its own words. `Away`: PostgreSQL cannot be reached; `Full`:
// the disk (or the database's size limit) is full; `Other`: anything else (damage, I/O...).
// A broken rule of the data (a unique key) is not one.
enum class StoreFailureKind { None, Full, Away, Other };
struct StoreFailure {
    StoreFailureKind kind = StoreFailureKind::None;
    std::string text;
};

// A database address with any password replaced by "***": what a log line or an error may show.
std::string RedactedDatabaseUrl(std::string_view url);

class SqlStatement {
public:
    SqlStatement(sqlite3* db, std::string_view sql);
    ~SqlStatement();
    SqlStatement(SqlStatement&& other) noexcept;
    SqlStatement(const SqlStatement&) = delete;
    SqlStatement& operator=(const SqlStatement&) = delete;

    bool Ok() const { return stmt != nullptr; }
    // Parameters are numbered from 1, as in the SQL text's "?".
    SqlStatement& Bind(int index, int64_t value);
    SqlStatement& Bind(int index, std::string_view value);
    SqlStatement& BindNull(int index);
    // One step: true when a row is ready (Column* may be read); false when done or failed (Failed()).
    bool Step();
    // Runs to completion; false on failure.
    bool Run();
    bool Failed() const { return failed; }
    int ErrorCode() const { return lastCode; }
    // Whether the step failed on a unique or primary key (either store).
    bool Conflict() const;

    int64_t ColumnInt(int column) const;
    std::string ColumnText(int column) const;
    bool ColumnIsNull(int column) const;

private:
    friend class SqlDatabase;
    SqlStatement(SqlDatabase& owner, std::string_view sql);

    sqlite3_stmt* stmt = nullptr;
    PgStatement* pg = nullptr;     // a PostgreSQL statement, lent by its connection
    SqlDatabase* cache = nullptr;  // where the prepared statement goes back when done
    std::string cacheKey;
    bool failed = false;
    int lastCode = SQLITE_OK;
};

class SqlDatabase {
public:
    // Opens or creates the file (empty path: a private in-memory database). A connection is used by one
    // thread at a time (the caller sees to it); its prepared statements are kept for the next use.
    static std::unique_ptr<SqlDatabase> Open(const std::filesystem::path& path, std::string& error);
    // Connects to PostgreSQL ("postgresql://..."); the error never holds the address's password.
    static std::unique_ptr<SqlDatabase> OpenPostgres(const std::string& url, std::string& error);
    ~SqlDatabase();
    SqlDatabase(const SqlDatabase&) = delete;
    SqlDatabase& operator=(const SqlDatabase&) = delete;

    // Runs a fixed script without data in it (schema, pragmas, transactions).
    bool Exec(const char* script, std::string& error);
    SqlStatement Prepare(std::string_view sql) { return SqlStatement(*this, sql); }
    int64_t Changes() const;
    std::string LastError() const;
    SqlDialect Dialect() const { return pg ? SqlDialect::Postgres : SqlDialect::Sqlite; }

    // One transaction: SQLite takes the write lock at the start of a writing one (BEGIN IMMEDIATE);
    // PostgreSQL runs a writing one SERIALIZABLE and a reading one as a read-only snapshot. Commit
    // fails when any statement since Begin failed (PostgreSQL would roll such a transaction back).
    // `serializable`: PostgreSQL runs a writing one SERIALIZABLE (else READ COMMITTED).
    bool Begin(bool writes, bool serializable = true);
    bool Commit();
    void Rollback();
    // PostgreSQL: the last failure can be cured by running the transaction again (a serialization
    // failure, a deadlock, a unique key raced by another transaction, a connection lost before
    // its commit). Always false on SQLite.
    bool Retryable() const;

    // The store's last failure since Begin (kind None when there was none).
    StoreFailure LastFailure() const;

    // SQLite: PRAGMA quick_check of the whole file, stopped when `budget` runs out. `verdict` is
    // "ok" or the problems found (at most a few, on one line); `finished` false when stopped.
    bool QuickCheck(std::chrono::milliseconds budget, std::string& verdict, bool& finished);
    // SQLite WAL checkpoint (SQLITE_CHECKPOINT_PASSIVE / RESTART / TRUNCATE): the frames in the
    // WAL and those copied back into the file after it (fewer when readers or another checkpoint
    // held it back); false (with `error`) when it failed.
    void SetBusyTimeout(std::chrono::milliseconds wait);
    bool WalCheckpoint(int mode, int& walFrames, int& copiedFrames, std::string& error);

private:
    friend class SqlStatement;
    explicit SqlDatabase(sqlite3* handle);
    explicit SqlDatabase(std::unique_ptr<PgConnection> connection);
    sqlite3_stmt* TakeCached(const std::string& sql);
    void GiveBack(std::string sql, sqlite3_stmt* stmt);

    void NoteFailure(int code);

    sqlite3* db = nullptr;
    std::unique_ptr<PgConnection> pg;
    int failureCode = SQLITE_OK;  // SQLite: the extended code of the last failed step since Begin
    std::string failureText;
    std::unordered_map<std::string, std::vector<sqlite3_stmt*>> cached;
};

}  // namespace bh
