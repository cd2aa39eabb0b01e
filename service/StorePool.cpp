#include "service/StorePool.h"

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <random>
#include <thread>

#include "service/OperatorSchema.h"
#include "service/PgSchema.h"
#include "service/Sql.h"
#include "service/StoreHealth.h"

namespace bh {
namespace {

using json = nlohmann::json;

// How often a transaction refused for racing another one (PostgreSQL) is run before it fails, and
// the longest pause before the next run (a random part of it, so that the racers spread out).
constexpr int MAX_STORE_ATTEMPTS = 40;
constexpr int MAX_RETRY_PAUSE_MS = 8;

void PauseBeforeRetry(int attempt) {
    thread_local std::minstd_rand jitter(std::random_device{}());
    const int most = std::min(attempt, MAX_RETRY_PAUSE_MS);
    std::this_thread::sleep_for(std::chrono::microseconds(jitter() % static_cast<unsigned>(most * 1000 + 1)));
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

}  // namespace

StorePool::StorePool(const BackendServiceConfig& settings)
    : config(settings), health(std::make_unique<StoreHealth>(config.log)) {}

StorePool::~StorePool() = default;

std::unique_ptr<StorePool> StorePool::Open(const BackendServiceConfig& config, const Seed& seed, std::string& error) {
    std::unique_ptr<StorePool> pool(new StorePool(config));
    const bool opened = config.databaseUrl.empty() ? pool->OpenSqlite(seed, error) : pool->OpenPostgres(seed, error);
    if (!opened) return nullptr;
    return pool;
}

// The PostgreSQL store: the schema brought up to date, the seeds, then the rest of the pool.
bool StorePool::OpenPostgres(const Seed& seed, std::string& error) {
    db = SqlDatabase::OpenPostgres(config.databaseUrl, error);
    if (!db) return false;
    SqlDatabase& first = *db;
    if (!MigratePostgres(first, error)) return false;
    const auto fail = [&](const char* what) {
        error = std::string(what) + ": " + first.LastError();
        std::string ignored;
        first.Exec("ROLLBACK", ignored);
        return false;
    };
    if (!first.Exec("BEGIN", error)) return fail("cannot seed the store");
    const char* step = "cannot seed the store";
    if (!seed(first, step)) return fail(step);
    if (!first.Exec("COMMIT", error)) return fail("cannot seed the store");
    idle.push_back(db.get());
    for (int32_t i = 1; i < std::max(1, config.connections); ++i) {
        auto connection = SqlDatabase::OpenPostgres(config.databaseUrl, error);
        if (!connection) return false;
        idle.push_back(connection.get());
        extraConnections.push_back(std::move(connection));
    }
    return true;
}

bool StorePool::OpenSqlite(const Seed& seed, std::string& error) {
    db = SqlDatabase::Open(config.databasePath, error);
    if (!db) return false;
    if (config.storeCheckBudget.count() > 0 && !CheckStore(error)) return false;
    if (!db->Exec(SCHEMA, error) || !db->Exec(OPERATOR_SCHEMA_SQLITE, error) ||
        !db->Exec(CHAT_MODERATION_SCHEMA_SQLITE, error) || !db->Exec(CONNECTION_PRAGMAS, error)) {
        error = config.databasePath.string() + ": " + error;
        return false;
    }
    const char* step = "cannot seed the store";
    if (!seed(*db, step)) {
        error = config.databasePath.string() + ": " + step + ": " + db->LastError();
        return false;
    }
    idle.push_back(db.get());
    const int32_t extra = config.databasePath.empty() ? 0 : std::max(0, config.connections - 1);
    for (int32_t i = 0; i < extra; ++i) {
        auto connection = SqlDatabase::Open(config.databasePath, error);
        if (!connection || !connection->Exec(CONNECTION_PRAGMAS, error)) {
            error = config.databasePath.string() + ": " + error;
            return false;
        }
        idle.push_back(connection.get());
        extraConnections.push_back(std::move(connection));
    }
    if (config.backgroundCheckpoints && !config.databasePath.empty()) {
        checkpointer = SqlDatabase::Open(config.databasePath, error);
        if (!checkpointer || !checkpointer->Exec(CONNECTION_PRAGMAS, error)) return false;
        // A restart waits this long at most for the readers of the WAL's older frames.
        checkpointer->SetBusyTimeout(std::chrono::milliseconds(200));
        SqlStatement page = checkpointer->Prepare("PRAGMA page_size");
        if (page.Step()) pageBytes = std::max<int64_t>(512, page.ColumnInt(0));
        for (SqlDatabase* connection : idle)
            if (!connection->Exec("PRAGMA wal_autocheckpoint = 0;", error)) return false;
    }
    return true;
}

bool StorePool::CheckStore(std::string& error) {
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

StorePool::Lease::Lease(StorePool& owner) : pool(owner) {
    std::unique_lock lock(pool.poolMutex);
    pool.poolReady.wait(lock, [this] { return !pool.idle.empty(); });
    connection = pool.idle.back();
    pool.idle.pop_back();
}

StorePool::Lease::~Lease() {
    {
        std::lock_guard lock(pool.poolMutex);
        pool.idle.push_back(connection);
    }
    pool.poolReady.notify_one();
}

json StorePool::Transact(SqlDatabase& store, std::string_view op, bool writes, bool serializable, const Serve& serve,
                         bool& committed) {
    committed = false;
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
        if (!store.Begin(writes, serializable)) {
            if (another && store.Retryable()) continue;
            return Fault(store, "cannot begin a transaction", writes);
        }
        bool failed = false;
        json answer = serve(failed);
        const int status = answer.value("status", 0);
        if (failed || status == 500) {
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
            return Fault(why, std::string(op), writes);
        }
        if (!store.Commit()) {
            const StoreFailure why = store.LastFailure();
            store.Rollback();
            if (another && store.Retryable()) {
                PauseBeforeRetry(attempt);
                continue;
            }
            return Fault(why, "cannot commit a transaction", writes);
        }
        health->Reached(writes);
        committed = true;
        return answer;
    }
}

json StorePool::Fault(SqlDatabase& store, std::string_view what, bool writes) {
    return Fault(store.LastFailure(), what, writes);
}

json StorePool::Fault(const StoreFailure& why, std::string_view what, bool writes) {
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

bool StorePool::Answers() {
    Lease connection(*this);
    // A second try: a connection left idle while the database was away finds its old link broken
    // on this first use and drops it; the next use opens a new one.
    for (int attempt = 0; attempt < 2; ++attempt) {
        SqlStatement probe = (*connection).Prepare("SELECT 1");
        if (probe.Step() && probe.ColumnInt(0) == 1) return true;
    }
    return false;
}

bool StorePool::CheckpointPassive(std::string& error) {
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

std::string StorePool::WriteFault() { return health->WriteFault(); }

bool StorePool::Checkpoint(std::string& error) {
    if (!config.databaseUrl.empty()) return true;  // PostgreSQL keeps its own log
    Lease connection(*this);
    std::lock_guard writer(writeMutex);
    return (*connection).Exec("PRAGMA wal_checkpoint(TRUNCATE);", error);
}

}  // namespace bh
