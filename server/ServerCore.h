// What every connection of brinehulk-server shares: the options, the service and its worker pool,
// the I/O context, the TLS context, the rate limits, the metrics and their history, the chat push
// registry, the web root's files and the list of live connections a stop closes. Internal to
// server/: the sessions and the listener use it; main sees only server/Server.h. Owns no connection
// itself.
#pragma once

#include <boost/asio/io_context.hpp>
#include <boost/asio/ssl/context.hpp>
#include <boost/asio/thread_pool.hpp>

#include <atomic>
#include <chrono>
#include <cstdint>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>

#include "server/AccountLimits.h"
#include "server/ChatPush.h"
#include "server/Metrics.h"
#include "server/MetricsHistory.h"
#include "server/RateLimiter.h"
#include "server/ServerOptions.h"
#include "server/StaticFiles.h"
#include "service/BackendService.h"

namespace bh::server {

// A connection the server can be asked to end (at a stop). Stop() may be called from any thread.
class Stoppable {
public:
    virtual ~Stoppable() = default;
    virtual void Stop() = 0;
};

// One call's outcome, made on a service thread and written by the connection's strand.
struct CallOutcome {
    int httpStatus = 200;
    std::string body;
    int64_t retryAfterSeconds = 0;  // > 0: a 429 with Retry-After
    std::string op;                 // for the metrics
    int serviceStatus = 0;          // the answer's own "status"
};

// The JSON body of a request refused before the service, in the answer's shape.
std::string RefusalBody(int status, std::string_view errorCode, std::string_view message);

class ServerCore;

// Counts one open connection for its lifetime; `overLimit` when it came beyond maxConnections.
class ConnectionSlot {
public:
    explicit ConnectionSlot(ServerCore& core);
    ~ConnectionSlot();
    ConnectionSlot(ConnectionSlot&& other) noexcept;
    ConnectionSlot(const ConnectionSlot&) = delete;
    ConnectionSlot& operator=(const ConnectionSlot&) = delete;
    ConnectionSlot& operator=(ConnectionSlot&&) = delete;
    bool OverLimit() const { return overLimit; }

private:
    ServerCore* core;
    bool overLimit = false;
};

class ServerCore {
public:
    explicit ServerCore(ServerOptions settings);
    ~ServerCore();

    // Serves one /v1/call body on a service thread: account rate limits, then the service.
    // `address` is the caller's IP address (empty: not known, as in a test that calls directly); the
    // accounts it opens by "login.device" draw on its bucket.
    CallOutcome ServeCall(const std::string& body, std::string_view address = {});
    // What /healthz reports: empty when the store answers and its latest writes did not fail;
    // otherwise what is wrong, in one line.
    std::string HealthProblem();
    // The /metrics text: the server's counters, then the rank's and the account limits' sources.
    std::string RenderMetrics();

    // Every session of `user` has ended: its sessions no longer draw on the account's buckets, and
    // its chat socket closes.
    void SessionsEnded(int64_t user);

    void Track(const std::shared_ptr<Stoppable>& connection);
    void Untrack(const Stoppable* connection);
    std::size_t StopAll();  // asks every live connection to end; returns how many there were
    std::size_t LiveCount();

    // One line to standard error, "brinehulk-server: " first; never a token, key or body.
    void Log(std::string_view line);
    // A refused connection's line, at most a few a second (the rest are counted in the next line).
    void LogRefused(std::string_view why);

    ServerOptions options;
    Metrics metrics;
    ChatPush push;
    std::atomic<bool> draining{false};
    std::atomic<int64_t> inFlight{0};
    std::atomic<int64_t> connections{0};
    std::optional<boost::asio::ssl::context> tls;
    std::shared_ptr<BackendService> service;
    std::unique_ptr<MetricsHistory> history;  // the figures of the last hour (made with the service)
    std::unique_ptr<StaticFiles> web;  // null without a web root

private:
    std::optional<int64_t> AccountOf(const std::string& sessionToken);

    AccountLimits accountLimits;  // shared through Redis with --redis
    KeyedRateLimiter deviceAccounts;  // new device accounts per remote address, this process alone

    // Session token -> its live session, for the limits only: a call is charged to an account only
    // while its session lives (an entry goes at its expiry, at a logout, and at the service's 401).
    std::mutex accountsMutex;
    std::unordered_map<std::string, BackendService::LiveSession> accounts;

    std::mutex liveMutex;
    std::unordered_map<const Stoppable*, std::weak_ptr<Stoppable>> live;

    std::mutex logMutex;
    std::chrono::steady_clock::time_point refusedWindow{};
    int refusedInWindow = 0;
    int64_t refusedSuppressed = 0;

public:
    // Last, so that they go first: handlers still queued at the end die while all the above lives.
    boost::asio::thread_pool work;
    boost::asio::io_context io;
};

}  // namespace bh::server
