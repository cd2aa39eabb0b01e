// The rank's index in Redis, shared by every process of the service: one sorted set of the Score rows
// (the score alone as the sorted-set score, negated, and a member that sorts equal scores by update
// time then row key, so the order is the store's exactly), a hash from player to member, and a marker
// that says the index is whole. It answers the top rows and the rows around a player in O(log n), with
// the rank numbers the store gives (equal scores share a rank).
// The store stays the truth: a score is written there first and here after; when that fails, or
// Redis restarted or started empty, the index is rebuilt from the store by one process under a lock
// key, and until the marker is back every answer comes from the store (the caller falls back when a
// question returns nothing). Owns no nickname and no SQL: the caller gives it the store's rows.
#pragma once

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

namespace bh {

class RedisLink;

// One Score row as the index keeps it.
struct RankEntry {
    int64_t user = 0;
    int64_t score = 0;
    int64_t updatedMs = 0;
    std::string inDate;
};

// A page of the index: its rows in rank order, each with its rank and its place (1 = first).
struct RankIndexPage {
    struct Row {
        RankEntry entry;
        int64_t rank = 0;
        int64_t position = 0;
    };
    std::vector<Row> rows;
    int64_t total = 0;  // the rows of the whole rank
};

// The largest score the index keeps exactly (a Redis score is a double); beyond it the store answers.
inline constexpr int64_t RANK_INDEX_MAX_SCORE = int64_t{1} << 53;

struct RankIndexSettings {
    std::string rankUuid;
    // How long a rebuild may hold the lock without renewing it (each batch renews it).
    std::chrono::milliseconds lockLifetime{30000};
    // How often the keeper looks whether the index is whole and this process's writes all landed.
    std::chrono::milliseconds checkInterval{500};
    int32_t rebuildBatch = 1000;
    std::function<void(std::string_view)> log;
    // Every Score row of the store, in one consistent read; false when the store could not answer.
    std::function<bool(std::vector<RankEntry>&)> loadAll;
};

class RankIndex {
public:
    // Starts the keeper thread; with Redis there and the index missing, tries one rebuild before it
    // returns, so that a fresh service answers from the index at once.
    RankIndex(std::shared_ptr<RedisLink> link, RankIndexSettings settings);
    ~RankIndex();  // stops and joins the keeper
    RankIndex(const RankIndex&) = delete;
    RankIndex& operator=(const RankIndex&) = delete;

    // After the store committed the row: the index takes it unless it holds a later one of the
    // player (scores only rise). A failure marks the index stale, so it is rebuilt.
    void Record(const RankEntry& row);

    // The first `limit` rows; empty when the index cannot answer now (the store must).
    std::optional<RankIndexPage> Top(int64_t limit);
    // The player's row and `gap` rows either side; empty when the index cannot answer now or does
    // not hold the player (the store must, and says whether the player has a row).
    std::optional<RankIndexPage> Around(int64_t user, int64_t gap);

    // Whether the index answers now (whole, and nothing this process wrote is missing from it), after
    // a look of its own (which may rebuild it).
    bool Ready();
    // Waits up to `within` for Ready() (tests and the start of a service).
    bool WaitReady(std::chrono::milliseconds within);

    // Rebuilds finished by this process, and the rows they wrote.
    int64_t Rebuilds() const { return rebuilds.load(); }

private:
    void Keep();           // the keeper thread's loop
    void Check();          // one look: stale marks cleared, Redis's identity, the marker, a rebuild
    bool Rebuild(const std::string& runId);
    bool Invalidate();
    std::string CurrentRunId();
    void Wake();
    void Log(const std::string& line) const;
    std::string KnownRunId();

    std::shared_ptr<RedisLink> link;
    RankIndexSettings settings;
    std::string zsetKey, memberKey, markerKey, lockKey;

    std::atomic<bool> stale{false};   // a write of this process did not land: clear the marker
    std::atomic<bool> ready{false};   // the marker matched at the last look
    std::atomic<int64_t> rebuilds{0};
    std::mutex stateMutex;
    std::condition_variable wake;
    bool woken = false;
    bool stopping = false;
    std::string runId;                // the Redis instance the marker must name (under stateMutex)
    std::mutex checkMutex;            // one look at a time (the keeper, the constructor)
    std::chrono::steady_clock::time_point notBefore{};  // after a rebuild that gave up (under checkMutex)
    std::thread keeper;
};

}  // namespace bh
