// The settings of brinehulk-server: where it listens, where its store lives, TLS, the thread pools
// and every limit it enforces. Plain values with their defaults; main.cpp fills them from the
// command line. Owns no behaviour beyond parsing a listen address.
#pragma once

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

namespace bh::server {

inline constexpr const char* SERVER_DB_FILE_NAME = "server.sqlite";
inline constexpr uint16_t DEFAULT_PORT = 8470;
inline constexpr uint16_t DEFAULT_ADMIN_PORT = 8471;

// A token bucket's shape: `perSecond` tokens refill each second up to `burst`.
struct RateLimit {
    double perSecond = 0;
    double burst = 0;
};

struct ServerLimits {
    std::size_t bodyBytes = 64 * 1024;       // a request body larger than this: 413
    std::size_t headerBytes = 8 * 1024;      // request line and headers larger than this: 431
    int64_t maxConnections = 20000;          // HTTP and WebSocket connections at once; beyond: 503
    std::chrono::milliseconds idleTimeout{30000};      // a kept-alive connection with no new request
    std::chrono::milliseconds requestDeadline{10000};  // from a request's first byte to its last
    std::chrono::milliseconds writeDeadline{10000};    // to write one answer
    std::chrono::milliseconds helloDeadline{10000};    // a chat socket's session message
    std::chrono::milliseconds drainGrace{3000};        // at a stop, for requests in flight
    std::size_t webSocketMessageBytes = 4096;          // the only message a client sends is its session
    std::size_t webSocketQueuedMessages = 256;         // pushes waiting for a slow reader; beyond: closed
    RateLimit perConnection{200, 400};       // every request of one connection
    RateLimit perAccount{100, 200};          // every call of one account, over all its connections
    RateLimit chatLines{2, 5};               // "chat.send" per account
    RateLimit nicknameChecks{1, 5};          // "nickname.check" and "nickname.update" per account
    RateLimit logEntries{5, 20};             // "log.insert" per account
    // "login.device" per remote address: each opens a new account, which nothing else bounds
    RateLimit deviceAccountsPerAddress{30.0 / 3600, 10};
};

// The operators' listener (the admin API and the console page) and its login rules.
struct AdminOptions {
    bool enabled = true;              // "--admin-listen none": no listener
    std::string host = "127.0.0.1";
    uint16_t port = DEFAULT_ADMIN_PORT;
    // Given on the command line: a port in use stops the start. The default one in use leaves the
    // server without its console (one line says so), as when a second process runs on this machine.
    bool explicitAddress = false;
    int failuresBeforeLock = 5;                       // wrong passwords in a row before the lock
    std::chrono::milliseconds lockFor{15 * 60 * 1000};
    std::chrono::milliseconds sessionLifetime{12 * 3600 * 1000};
    RateLimit loginsPerAddress{0.2, 10};              // login attempts of one remote address
    RateLimit loginsPerName{0.1, 10};                 // login attempts naming one operator
    int64_t maxConnections = 256;
};

struct ServerOptions {
    std::string host = "127.0.0.1";   // an IP address (IPv6 without brackets)
    uint16_t port = DEFAULT_PORT;     // 0: any free port (the start line names it)
    std::filesystem::path dataDir;    // resolved already; the store is dataDir/server.sqlite
    std::string databaseUrl;          // "postgresql://...": the store is there instead (never logged whole)
    int databasePool = 0;             // connections to it; 0: one per service thread
    std::string redisUrl;             // "redis://...": chat and what all processes share live there (never logged whole)
    std::filesystem::path tlsCert;    // PEM chain; with tlsKey: HTTPS and WSS only
    std::filesystem::path tlsKey;
    std::string idTokenPublicKey;     // PEM text; empty: federated logins are refused
    std::filesystem::path webRoot;    // the browser build served on the same port; empty: the API alone
    bool insecure = false;            // allow plain HTTP on a non-loopback address
    bool seedExamples = false;        // seed the example coupons into the store (development)
    bool trustScores = false;         // take any Score a client writes (load tests); off: the balance's bound
    int ioThreads = 2;
    int serviceThreads = 4;
    ServerLimits limits;
    AdminOptions admin;
};

struct ListenAddress {
    std::string host;
    uint16_t port = 0;
};
// "ADDR:PORT" with ADDR an IPv4 address or a bracketed IPv6 one ("[::1]:8470"); empty with `error`
// set for anything else.
std::optional<ListenAddress> ParseListenAddress(std::string_view text, std::string& error);
// Whether `host` (an IP address) is a loopback address.
bool IsLoopbackHost(const std::string& host);
// The web build installed with the program (`<exeDir>/../share/brinehulk/web` holding an
// index.html), or empty when there is none: the default web root.
std::filesystem::path InstalledWebRoot();
inline constexpr const char* INSTALLED_WEB_ROOT = "../share/brinehulk/web";

}  // namespace bh::server
