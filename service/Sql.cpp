#include "service/Sql.h"

#include <cstdlib>

#include "service/PgConnection.h"

namespace bh {

// Leaves `cache` null, so the destructor finalizes this statement instead of keeping it for reuse.
SqlStatement::SqlStatement(sqlite3* db, std::string_view sql) {
    if (sqlite3_prepare_v2(db, sql.data(), static_cast<int>(sql.size()), &stmt, nullptr) != SQLITE_OK) {
        stmt = nullptr;
        failed = true;
    }
}

SqlStatement::SqlStatement(SqlDatabase& owner, std::string_view sql) : cache(&owner) {
    if (owner.pg) {
        pg = TakePgStatement(*owner.pg, sql);
        return;
    }
    cacheKey = std::string(sql);
    stmt = owner.TakeCached(cacheKey);
    if (stmt) return;
    if (const int code = sqlite3_prepare_v2(owner.db, sql.data(), static_cast<int>(sql.size()), &stmt, nullptr);
        code != SQLITE_OK) {
        owner.NoteFailure(code);
        sqlite3_finalize(stmt);
        stmt = nullptr;
        failed = true;
    }
}

SqlStatement::SqlStatement(SqlStatement&& other) noexcept
    : stmt(other.stmt), pg(other.pg), cache(other.cache), cacheKey(std::move(other.cacheKey)), failed(other.failed),
      lastCode(other.lastCode) {
    // Clearing both pointers keeps the moved-from object from returning the same statement twice;
    // its destructor then only finalizes null, which SQLite ignores.
    other.stmt = nullptr;
    other.pg = nullptr;
}

SqlStatement::~SqlStatement() {
    if (pg) {
        GivePgStatementBack(*cache->pg, pg);
        return;
    }
    if (stmt && cache) cache->GiveBack(std::move(cacheKey), stmt);
    else sqlite3_finalize(stmt);
}

// Takes the statement out of the store while it is in use, so two live statements with the same
// text never share a handle. The second finds the list empty and prepares its own; once both are
// given back, the list holds two.
sqlite3_stmt* SqlDatabase::TakeCached(const std::string& sql) {
    auto it = cached.find(sql);
    if (it == cached.end() || it->second.empty()) return nullptr;
    sqlite3_stmt* stmt = it->second.back();
    it->second.pop_back();
    return stmt;
}

void SqlDatabase::GiveBack(std::string sql, sqlite3_stmt* stmt) {
    // Reset ends a half-read query and makes the handle bindable again. It keeps the old values,
    // so they are cleared separately; otherwise a parameter left unbound next time would reuse
    // one.
    sqlite3_reset(stmt);
    sqlite3_clear_bindings(stmt);
    cached[std::move(sql)].push_back(stmt);
}

SqlStatement& SqlStatement::Bind(int index, int64_t value) {
    if (pg) {
        pg->Bind(index, std::to_string(value), false);
        return *this;
    }
    if (stmt && sqlite3_bind_int64(stmt, index, value) != SQLITE_OK) failed = true;
    return *this;
}

SqlStatement& SqlStatement::Bind(int index, std::string_view value) {
    if (pg) {
        pg->Bind(index, std::string(value), false);
        return *this;
    }
    // SQLITE_TRANSIENT makes SQLite copy the bytes at once, so the caller's view need not last
    // until the step.
    if (stmt && sqlite3_bind_text(stmt, index, value.data(), static_cast<int>(value.size()), SQLITE_TRANSIENT) != SQLITE_OK)
        failed = true;
    return *this;
}

SqlStatement& SqlStatement::BindNull(int index) {
    if (pg) {
        pg->Bind(index, {}, true);
        return *this;
    }
    if (stmt && sqlite3_bind_null(stmt, index) != SQLITE_OK) failed = true;
    return *this;
}

bool SqlStatement::Step() {
    if (pg) {
        const bool row = pg->Step(*cache->pg);
        failed = pg->failed;
        return row;
    }
    if (!stmt || failed) return false;
    lastCode = sqlite3_step(stmt);
    if (lastCode == SQLITE_ROW) return true;
    if (lastCode != SQLITE_DONE) {
        failed = true;
        if (cache) cache->NoteFailure(lastCode);
    }
    return false;
}

bool SqlStatement::Run() {
    while (Step()) {
    }
    return !failed;
}

// PostgreSQL values are read as text here: "t" gives 1, "f" or empty text gives 0, and "42" is
// parsed to 42. The copy supplies the terminating zero that strtoll needs and a view does not
// promise.
int64_t SqlStatement::ColumnInt(int column) const {
    if (pg) {
        const std::string_view text = pg->Column(column);
        if (text == "t") return 1;  // a boolean
        if (text.empty() || text == "f") return 0;
        return std::strtoll(std::string(text).c_str(), nullptr, 10);
    }
    return sqlite3_column_int64(stmt, column);
}

bool SqlStatement::Conflict() const {
    if (pg) return failed && cache->pg->lastState == "23505";
    return (lastCode & 0xff) == SQLITE_CONSTRAINT;
}

std::string SqlStatement::ColumnText(int column) const {
    if (pg) return std::string(pg->Column(column));
    const unsigned char* text = sqlite3_column_text(stmt, column);
    if (text == nullptr) return {};
    // The length is asked for after the text because fetching the text may convert the value, and
    // the byte count must be that of the converted form. A NULL has already come back as an empty
    // string; only `ColumnIsNull` tells the two apart.
    return std::string(reinterpret_cast<const char*>(text), static_cast<std::size_t>(sqlite3_column_bytes(stmt, column)));
}

bool SqlStatement::ColumnIsNull(int column) const {
    if (pg) return pg->ColumnIsNull(column);
    return sqlite3_column_type(stmt, column) == SQLITE_NULL; }

std::unique_ptr<SqlDatabase> SqlDatabase::Open(const std::filesystem::path& path, std::string& error) {
    sqlite3* handle = nullptr;
    const std::string name = path.empty() ? std::string(":memory:") : path.string();
    const int flags = SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE | SQLITE_OPEN_NOMUTEX;
    if (sqlite3_open_v2(name.c_str(), &handle, flags, nullptr) != SQLITE_OK) {
        error = "cannot open " + name + ": " + (handle ? sqlite3_errmsg(handle) : "out of memory");
        sqlite3_close(handle);
        return nullptr;
    }
    sqlite3_busy_timeout(handle, 2000);
    sqlite3_extended_result_codes(handle, 1);
    return std::unique_ptr<SqlDatabase>(new SqlDatabase(handle));
}

std::unique_ptr<SqlDatabase> SqlDatabase::OpenPostgres(const std::string& url, std::string& error) {
    auto connection = ConnectPostgres(url, error);
    if (!connection) return nullptr;
    return std::unique_ptr<SqlDatabase>(new SqlDatabase(std::move(connection)));
}

SqlDatabase::SqlDatabase(sqlite3* handle) : db(handle) {}

SqlDatabase::SqlDatabase(std::unique_ptr<PgConnection> connection) : pg(std::move(connection)) {}

int64_t SqlDatabase::Changes() const { return pg ? pg->changes : sqlite3_changes(db); }

std::string SqlDatabase::LastError() const { return pg ? pg->lastError : std::string(sqlite3_errmsg(db)); }

bool SqlDatabase::Begin(bool writes, bool serializable) {
    failureCode = SQLITE_OK;
    failureText.clear();
    if (pg) {
        pg->lastError.clear();
        return PgBegin(*pg, writes, serializable);
    }
    return Prepare(writes ? "BEGIN IMMEDIATE" : "BEGIN").Run();
}

bool SqlDatabase::Commit() {
    if (pg) return PgCommit(*pg);
    return Prepare("COMMIT").Run();
}

void SqlDatabase::Rollback() {
    if (pg) PgRollback(*pg);
    else Prepare("ROLLBACK").Run();
}

bool SqlDatabase::Retryable() const { return pg && PgRetryable(*pg); }

void SqlDatabase::NoteFailure(int code) {
    if ((code & 0xff) == SQLITE_CONSTRAINT) return;  // a rule of the data, not a fault of the store
    failureCode = code;
    failureText = sqlite3_errmsg(db);
}

StoreFailure SqlDatabase::LastFailure() const {
    StoreFailure f;
    if (pg) {
        if (pg->lastError.empty()) return f;
        f.text = pg->lastError;
        f.kind = !pg->link ? StoreFailureKind::Away : pg->lastState == "53100" ? StoreFailureKind::Full : StoreFailureKind::Other;
        return f;
    }
    if (failureCode == SQLITE_OK) return f;
    f.text = failureText;
    f.kind = (failureCode & 0xff) == SQLITE_FULL ? StoreFailureKind::Full : StoreFailureKind::Other;
    return f;
}

bool SqlDatabase::QuickCheck(std::chrono::milliseconds budget, std::string& verdict, bool& finished) {
    finished = true;
    if (pg) {
        verdict = "ok";
        return true;
    }
    struct Deadline {
        std::chrono::steady_clock::time_point until;
        bool passed = false;
    } deadline{std::chrono::steady_clock::now() + budget};
    sqlite3_progress_handler(
        db, 1000,
        [](void* arg) -> int {
            auto* d = static_cast<Deadline*>(arg);
            d->passed = d->passed || std::chrono::steady_clock::now() >= d->until;
            return d->passed ? 1 : 0;
        },
        &deadline);
    sqlite3_stmt* check = nullptr;
    int code = sqlite3_prepare_v2(db, "PRAGMA quick_check(5)", -1, &check, nullptr);
    verdict.clear();
    while (code == SQLITE_OK && (code = sqlite3_step(check)) == SQLITE_ROW) {
        const auto* text = reinterpret_cast<const char*>(sqlite3_column_text(check, 0));
        verdict += (verdict.empty() ? "" : "; ") + std::string(text ? text : "");
        code = SQLITE_OK;
    }
    sqlite3_finalize(check);
    sqlite3_progress_handler(db, 0, nullptr, nullptr);
    for (char& c : verdict)
        if (c == '\n' || c == '\r') c = ' ';
    if (deadline.passed && (code & 0xff) == SQLITE_INTERRUPT) {
        finished = false;
        if (verdict.empty()) verdict = "ok";
        return true;
    }
    if (code != SQLITE_DONE) {
        verdict = sqlite3_errmsg(db);
        return (code & 0xff) == SQLITE_CORRUPT || (code & 0xff) == SQLITE_NOTADB ? (verdict = "cannot be read: " + verdict, true)
                                                                                 : false;
    }
    return true;
}

void SqlDatabase::SetBusyTimeout(std::chrono::milliseconds wait) {
    if (db) sqlite3_busy_timeout(db, static_cast<int>(wait.count()));
}

bool SqlDatabase::WalCheckpoint(int mode, int& walFrames, int& copiedFrames, std::string& error) {
    walFrames = copiedFrames = 0;
    if (pg) return true;
    const int code = sqlite3_wal_checkpoint_v2(db, nullptr, mode, &walFrames, &copiedFrames);
    // Busy: another checkpoint ran, or readers kept it from the newest frames; done up to there.
    if (code == SQLITE_OK || (code & 0xff) == SQLITE_BUSY) return true;
    error = sqlite3_errmsg(db);
    return false;
}

SqlDatabase::~SqlDatabase() {
    if (pg) return;
    // SQLite refuses to close a connection that still has prepared statements, so the stored ones
    // are finalized first.
    for (auto& [sql, statements] : cached)
        for (sqlite3_stmt* stmt : statements) sqlite3_finalize(stmt);
    sqlite3_close(db);
}

bool SqlDatabase::Exec(const char* script, std::string& error) {
    if (pg) return PgExec(*pg, script, error);
    char* message = nullptr;
    // Execution stops at the first error; earlier statements of the script stay in effect unless
    // it opened a transaction itself.
    if (sqlite3_exec(db, script, nullptr, nullptr, &message) != SQLITE_OK) {
        error = message ? message : "unknown SQLite error";
        sqlite3_free(message);
        return false;
    }
    return true;
}

}  // namespace bh
