// The service's store and its pool of connections: the open (SQLite: the bounded quick_check, the
// schema, the per-connection pragmas; PostgreSQL: the migrations, under one transaction with the
// seeds), the connections lent one per request, one request as one transaction (writers of this
// process taking turns on SQLite, PostgreSQL's raced transactions run again a bounded number of
// times), the answers of a failing store (500, or 507 for a full disk) with their causes logged
// through StoreHealth, and the WAL checkpoints. Owns every connection but the row-key one
// (RowKeys); not the rows, the operations or the protocol's dispatch (BackendService).
#pragma once

#include <nlohmann/json.hpp>

#include <condition_variable>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>
#include <vector>

#include "service/BackendService.h"

namespace bh {

class SqlDatabase;
class StoreHealth;
struct StoreFailure;

class StorePool {
public:
    // The seeds of a new or older store, run on the first connection before the others open (on
    // PostgreSQL inside the migration's seeding transaction). False with `step` naming what failed.
    using Seed = std::function<bool(SqlDatabase& first, const char*& step)>;

    // Opens the store `config` names and its connections; null with `error` on failure.
    static std::unique_ptr<StorePool> Open(const BackendServiceConfig& config, const Seed& seed, std::string& error);
    ~StorePool();
    StorePool(const StorePool&) = delete;
    StorePool& operator=(const StorePool&) = delete;

    // A connection of the pool for one request; given back when the lease ends.
    class Lease {
    public:
        explicit Lease(StorePool& owner);
        ~Lease();
        Lease(const Lease&) = delete;
        Lease& operator=(const Lease&) = delete;
        SqlDatabase& operator*() const { return *connection; }

    private:
        StorePool& pool;
        SqlDatabase* connection = nullptr;
    };

    // Runs `serve` as one transaction on the leased `store`, again while PostgreSQL refuses it for
    // racing another one. `serve` sets `failed` when a step failed (rolled back; a 400 answer is
    // kept, anything else becomes the store's fault). `committed`: the answer's writes are in the store.
    using Serve = std::function<nlohmann::json(bool& failed)>;
    nlohmann::json Transact(SqlDatabase& store, std::string_view op, bool writes, bool serializable,
                            const Serve& serve, bool& committed);

    // One failed call: the cause logged and the answer it gets.
    nlohmann::json Fault(SqlDatabase& store, std::string_view what, bool writes);
    nlohmann::json Fault(const StoreFailure& why, std::string_view what, bool writes);

    bool Answers();
    bool Checkpoint(std::string& error);
    bool CheckpointPassive(std::string& error);
    std::string WriteFault();

private:
    explicit StorePool(const BackendServiceConfig& config);
    bool OpenPostgres(const Seed& seed, std::string& error);
    bool OpenSqlite(const Seed& seed, std::string& error);
    // SQLite: the bounded quick_check at the open; false (with `error`) for a damaged store.
    bool CheckStore(std::string& error);

    const BackendServiceConfig& config;
    std::unique_ptr<SqlDatabase> db;  // the first connection: schema, checkpoints
    std::vector<std::unique_ptr<SqlDatabase>> extraConnections;
    std::vector<SqlDatabase*> idle;   // connections not lent out
    std::mutex poolMutex;
    std::condition_variable poolReady;
    std::mutex writeMutex;            // one writing transaction of this process at a time
    std::unique_ptr<SqlDatabase> checkpointer;  // with backgroundCheckpoints
    std::mutex checkpointMutex;
    std::unique_ptr<StoreHealth> health;
    int64_t pageBytes = 4096;  // SQLite: the store's page size (WAL frames are pages)
};

}  // namespace bh
