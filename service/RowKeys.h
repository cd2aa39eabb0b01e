// The row keys ("inDate") of the service's rows: a sequence kept in the store's row_keys table,
// each key later than every one before, whichever process or connection made it. Inside a request's
// transaction a key is taken from that row; on PostgreSQL the writers that may make one take it first
// on a key connection of their own (committed by itself), so that the key row is never part of their
// transactions. Owns that key connection and the sequence's start at the open; not the rows that
// hold the keys (Accounts, ScoreTables) nor the request's transaction (StorePool).
#pragma once

#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>

namespace bh {

class SqlDatabase;
namespace ops {
struct Request;
}

class RowKeys {
public:
    using Clock = std::function<std::chrono::system_clock::time_point()>;

    explicit RowKeys(Clock clock);
    ~RowKeys();
    RowKeys(const RowKeys&) = delete;
    RowKeys& operator=(const RowKeys&) = delete;

    // The writers that may take a new row key (and so reserve one first on PostgreSQL).
    static bool KeyMaking(std::string_view op);
    // At the open, on the first connection: the sequence starts after every key already made (a
    // store from before it existed). False on failure (the connection's LastError says why).
    static bool Start(SqlDatabase& db);
    // A new row key inside the request's writing transaction (the one reserved for it, if any); a
    // reading request, or a failed step, marks the request failed.
    static std::string Next(ops::Request& request, int64_t& ms);

    // PostgreSQL: opens the key connection on `databaseUrl`.
    bool OpenKeyConnection(const std::string& databaseUrl, std::string& error);
    // PostgreSQL: the next row key, committed on the key connection by itself; 0 when the store
    // does not answer.
    int64_t Reserve();
    SqlDatabase& KeyConnection() { return *keys; }

private:
    Clock clock;
    std::unique_ptr<SqlDatabase> keys;
    std::mutex keysMutex;
};

}  // namespace bh
