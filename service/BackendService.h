// The game backend service: accounts and sessions, federated login with the games service's ID
// token, user info and nicknames, the "Score" table, the rank built on it, log entries, coupons and
// the public chat channels, on its own SQLite database. It speaks JSON requests and answers (below),
// so the in-process adapter of the client and a network server can serve the very same code.
// It knows nothing of the game, the engine or the client; it checks everything it is sent.
// This class is the protocol's front and dispatch: it routes each operation to its concern
// (Accounts, ScoreTables, Coupons, GameLogs, ChatOps), in a transaction of the store's pool
// (StorePool), with the row keys of RowKeys; the rules are theirs.
#pragma once

#include <nlohmann/json.hpp>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "service/RankIndex.h"

namespace bh {

class Accounts;
class ChatOps;
class Coupons;
class GameLogs;
class RowKeys;
class ScoreTables;
class SqlDatabase;
class StorePool;
namespace ops {
struct Request;
}

// The protocol.
// Request: {"op": "<operation>", "session": "<session token>", "args": {...}}
// Answer:  {"status": 200, "errorCode": "", "message": "Success", "body": {...}
//           [, "inDate": "<new row key>"] [, "auth": {"session": "...", "device": "..."}]}
// Operations without a session: "init", "server.time", "login.token", "login.federation".
// With one: "logout", "user.info", "nickname.check", "nickname.update", "table.mine",
// "table.insert", "table.update", "rank.list", "rank.mine", "log.insert", "coupon.list",
// "coupon.use", "chat.status", "chat.channels", "chat.join", "chat.leave", "chat.send", "chat.poll".

inline constexpr std::size_t SERVICE_MAX_REQUEST_BYTES = 64 * 1024;
inline constexpr std::size_t NICKNAME_MAX_CODE_POINTS = 20;
inline constexpr std::size_t CHAT_LINE_MAX_CODE_POINTS = 100;
inline constexpr std::size_t COUPON_CODE_MAX_BYTES = 64;
// The rank the service builds on the "Score" table's "Score" column, highest first.
inline constexpr const char* SCORE_RANK_UUID = "8e2f3a1c-5b7d-4c19-9a60-0d4e7b2c1f58";
// SQLite: the WAL size past which a background checkpoint restarts it, and the size its file is
// cut back to once restarted (journal_size_limit).
inline constexpr int64_t WAL_RESTART_BYTES = 8 << 20;
inline constexpr int64_t WAL_KEPT_BYTES = 16 << 20;

struct BackendServiceConfig {
    using Clock = std::function<std::chrono::system_clock::time_point()>;

    std::filesystem::path databasePath;  // empty: in memory (tests)
    // A PostgreSQL address ("postgresql://user@host:port/db"): the store lives there instead of in
    // databasePath, its schema made or migrated at the open; `connections` sizes the pool.
    std::string databaseUrl;
    // PEM of the games service's Ed25519 public key that verifies ID tokens; empty: every federated
    // login is refused (device-token login still works).
    std::string idTokenPublicKey;
    Clock clock;                         // empty: the system clock
    std::chrono::seconds sessionLifetime{24 * 3600};
    std::chrono::seconds deviceTokenLifetime{30 * 24 * 3600};
    // Chat: the seeded public channels, their capacity, the idle time-out and the repeated-line window.
    int32_t chatChannelCount = 2;
    int32_t chatCapacity = 100;
    std::chrono::seconds chatIdleTimeout{600};
    std::chrono::seconds chatRepeatWindow{30};
    bool chatServerUp = true;
    // A Redis address ("redis://[[user]:password@]host:port[/db]") for what every process of a
    // cluster must see at once; empty: this process keeps that in memory. Redis must answer at the
    // open; later it may go away and come back.
    std::string redisUrl;
    // Store connections: requests that only read run side by side on them (WAL); writing ones take
    // turns, each in one BEGIN IMMEDIATE transaction. An in-memory database always has one.
    int32_t connections = 1;
    // The caller checkpoints the WAL itself (CheckpointPassive, off the request threads), so that no
    // request's commit pays for a checkpoint. Off: SQLite checkpoints at commits as usual.
    bool backgroundCheckpoints = false;
    // SQLite: at the open, PRAGMA quick_check of the store for at most this long (its verdict and
    // time are logged; a damaged store is refused). Zero: no check.
    std::chrono::milliseconds storeCheckBudget{0};
    // Refuse a Score above what the balance allows since the account's first contact (service/FairRank.h)
    // and flag the account. Off: any score is taken (the embedded service of one player).
    bool checkScores = false;
    // Seed the example coupons into the store (a development store, the embedded service).
    bool seedExamples = true;
    // Service diagnostics (redacted: never a token, key or request text); empty: dropped.
    std::function<void(std::string_view)> log;
    // Called when chat events become pending for a player (queue empty -> not empty), from inside a
    // request; it must not call back into the service. Empty: nobody is told (the client polls).
    std::function<void(int64_t user)> onChatPending;
    // With redisUrl and a pushing owner: called (from the chat's own thread) after the link to the
    // chat's Redis came back. `lost`: Redis lost the channels meanwhile (restarted empty), so their
    // members must be told to join again; otherwise only pending notices may have been missed.
    std::function<void(bool lost)> onChatReset;
    // Called when every session of a player has ended (a logout through this process, or through
    // another one of the cluster when Redis is shared), from inside a request or from the chat's own
    // thread; it must not call back into the service. Empty: nobody is told.
    std::function<void(int64_t user)> onSessionsEnded;
};

class BackendService {
public:
    // Opens or creates the database and seeds the rank and the coupons. Null with `error` set on
    // failure (a PostgreSQL schema newer than this service knows is one).
    static std::shared_ptr<BackendService> Open(BackendServiceConfig config, std::string& error);
    ~BackendService();
    BackendService(const BackendService&) = delete;
    BackendService& operator=(const BackendService&) = delete;

    // One request text in, one answer text out. Thread-safe: each request is one transaction on a
    // connection of its own; those that write are served one at a time.
    std::string HandleText(const std::string& request);
    nlohmann::json Handle(const nlohmann::json& request);  // the same on a parsed request

    const std::filesystem::path& DatabasePath() const { return config.databasePath; }
    void SetChatServerUp(bool up);

    // For a network front: the account of a live session (empty when missing, unknown or expired),
    // a player's pending chat events exactly as "chat.poll" answers them (taken, so each is handed
    // out once), whether the store answers a trivial query, and a WAL checkpoint before a stop.
    struct LiveSession {
        int64_t user = 0;
        int64_t expiresMs = 0;  // system clock, milliseconds since the epoch
    };
    std::optional<LiveSession> SessionOf(std::string_view sessionToken);
    std::optional<int64_t> SessionUser(std::string_view sessionToken);
    // Takes the player out of its chat channel (the others see it go), as a logout does: for a front
    // whose player's chat socket has ended for good. False when the channels cannot be reached.
    bool LeaveChatOnSocketEnd(int64_t user);
    nlohmann::json TakeChatEvents(int64_t user, bool filter, char32_t replacement);
    bool StoreAnswers();
    bool Checkpoint(std::string& error);
    // Copies what it can of the WAL into the store without waiting for or blocking any request;
    // once the WAL passes WAL_RESTART_BYTES, also waits (briefly, with this process's writers held)
    // for the readers of its older frames, so that the next write starts it again from its head.
    bool CheckpointPassive(std::string& error);
    // Why the store cannot write (its latest writes failed, within the last half minute); empty: it can.
    std::string WriteFault();

    // The rank's answers so far, by where they came from: the Redis index, or the store's own query.
    struct RankAnswers {
        int64_t fromIndex = 0;
        int64_t fromStore = 0;
    };
    RankAnswers RankAnswerCounts() const;
    // With Redis: whether the rank index answers now, waiting up to `within` for it; false without Redis.
    bool RankIndexReady(std::chrono::milliseconds within);

    // The operators' side of the store (service/Operators, service/PlayerAdmin and the admin API's
    // routes): runs `work` as one transaction on a pooled connection, given the connection and the
    // service clock's now; again from the start when PostgreSQL refuses it for a race (so `work`
    // sets its outputs afresh each time). `work` returns false when a store step failed: the
    // transaction is rolled back and the failure logged as any call's. A refusal of a rule is not a
    // failure: report it through the caller's own variables and return true. `serializable`: a
    // writing transaction that reads before it writes runs SERIALIZABLE on PostgreSQL.
    using StoreWork = std::function<bool(SqlDatabase& db, int64_t nowMs)>;
    bool RunTransaction(std::string_view what, bool writes, const StoreWork& work, bool serializable = false);
    int64_t NowMs() const;
    // Ends every session of `user` and tells every process (through Redis when shared), so that
    // the player's chat sockets close; false when the store failed.
    bool EndSessions(int64_t user);

private:
    explicit BackendService(BackendServiceConfig settings);
    static std::shared_ptr<BackendService> OpenStore(BackendServiceConfig config, std::string& error);
    // One request inside its transaction: checked, routed to its concern and answered.
    nlohmann::json Serve(const nlohmann::json& request, ops::Request& r);
    nlohmann::json HandleInStore(const nlohmann::json& request, std::optional<RankEntry>& rankWrite);

    BackendServiceConfig config;
    std::unique_ptr<StorePool> pool;
    std::unique_ptr<RowKeys> rowKeys;
    std::unique_ptr<ChatOps> chat;  // in this process, or in Redis with redisUrl
    std::unique_ptr<Accounts> accounts;
    std::unique_ptr<ScoreTables> tables;  // and the rank; with redisUrl its index, whose keeper reads through the pool
    std::unique_ptr<Coupons> coupons;
    std::unique_ptr<GameLogs> logs;
};

}  // namespace bh
