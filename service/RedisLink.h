// The link to Redis every part of the service shares: the address parsed from a redis:// URL, a
// small pool of synchronous hiredis connections with connect and command time-outs, commands sent
// only as argument vectors, a reply the caller reads without hiredis, Lua scripts by EVALSHA
// (loaded again when Redis has forgotten them), and a subscriber on a connection and thread of its
// own. A lost connection is opened again on a later use (at most once per reconnect interval), so a
// Redis that goes away costs each call a time-out at most and comes back by itself.
// Knows nothing of chat, ranks or what the keys mean; never logs or shows the password.
#pragma once

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <initializer_list>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

struct redisContext;

namespace bh {

inline constexpr uint16_t REDIS_DEFAULT_PORT = 6379;

// redis://[[user]:password@]host[:port][/db]; the user and password may be percent-encoded.
struct RedisAddress {
    std::string host;  // a name or an IP address (IPv6 without its brackets)
    uint16_t port = REDIS_DEFAULT_PORT;
    std::string user;  // empty: the default user
    std::string password;
    int db = 0;
};
// Empty with `error` set (one line, without the password) for anything that is not such an address.
std::optional<RedisAddress> ParseRedisUrl(std::string_view url, std::string& error);
// The address with its password masked, fit for logs and start lines.
std::string RedactedRedisUrl(std::string_view url);

// One reply, copied out of hiredis. `Failed` is this side's failure (no link, a time-out, a busy
// pool) with the reason in `text`; `Error` is Redis refusing the command (its message in `text`).
struct RedisReply {
    enum class Kind : uint8_t { Failed, Error, Nil, Status, Integer, String, Array };
    Kind kind = Kind::Failed;
    int64_t integer = 0;
    std::string text;               // String and Status: the value; Error and Failed: the reason
    std::vector<RedisReply> items;  // Array

    bool Ok() const { return kind != Kind::Failed && kind != Kind::Error; }
    bool IsNil() const { return kind == Kind::Nil; }
    // An integer reply, or a string that holds one (as Lua numbers and ZSCORE come back).
    std::optional<int64_t> AsInteger() const;
    static RedisReply Failure(std::string why);
};

// A Lua script, known to Redis by its SHA-1.
struct RedisScript {
    explicit RedisScript(std::string code);
    std::string source;
    std::string sha;  // lower-case hex
};

struct RedisLinkSettings {
    int32_t connections = 4;
    std::chrono::milliseconds connectTimeout{1000};
    std::chrono::milliseconds commandTimeout{1000};
    // After a failed connect, calls fail at once for this long before the next attempt.
    std::chrono::milliseconds reconnectInterval{100};
};

class RedisLink {
public:
    // Parses the address and makes the pool; connects lazily (Ping to find out whether Redis is there).
    static std::unique_ptr<RedisLink> Open(const std::string& url, RedisLinkSettings settings, std::string& error);
    ~RedisLink();
    RedisLink(const RedisLink&) = delete;
    RedisLink& operator=(const RedisLink&) = delete;

    // One command, its words as they stand (binary-safe). Thread-safe.
    RedisReply Command(const std::vector<std::string>& words);
    RedisReply Command(std::initializer_list<std::string_view> words);
    // Several commands sent at once on one connection; one reply each, in order (all Failed when the
    // link fails on the way).
    std::vector<RedisReply> Pipeline(const std::vector<std::vector<std::string>>& commands);
    // EVALSHA, with SCRIPT LOAD and a second try when Redis does not know the script (restarted).
    RedisReply Eval(const RedisScript& script, const std::vector<std::string>& keys, const std::vector<std::string>& args);
    // Whether Redis answers a PING now; the reason when it does not.
    bool Ping(std::string& error);

    const RedisAddress& Address() const { return address; }
    const std::string& Redacted() const { return redacted; }
    const RedisLinkSettings& Settings() const { return settings; }

private:
    struct Connection;
    class Lease;
    RedisLink(RedisAddress where, std::string shown, RedisLinkSettings with);
    std::vector<RedisReply> Run(const std::vector<std::vector<std::string_view>>& commands);

    RedisAddress address;
    std::string redacted;
    RedisLinkSettings settings;
    std::vector<std::unique_ptr<Connection>> connections;
    std::vector<Connection*> idle;
    std::mutex poolMutex;
    std::condition_variable poolReady;
};

struct RedisSubscriberSettings {
    std::chrono::milliseconds connectTimeout{1000};
    std::chrono::milliseconds firstBackoff{50};    // the wait after the first failure, doubled after each
    std::chrono::milliseconds backoffCap{1000};
    std::chrono::milliseconds pingInterval{1000};  // a link silent for three of these is taken for lost
};

// SUBSCRIBE on a connection and thread of its own. Each message goes to `onMessage`; a lost link is
// opened again with capped backoff and the channels subscribed again, after which `onReconnected`
// runs (messages published meanwhile are lost: the owner rebuilds what it must). Both callbacks run
// on the subscriber's thread and must not block long.
class RedisSubscriber {
public:
    using OnMessage = std::function<void(std::string_view channel, std::string_view message)>;

    static std::unique_ptr<RedisSubscriber> Start(const std::string& url, std::vector<std::string> channels,
                                                  OnMessage onMessage, std::function<void()> onReconnected,
                                                  RedisSubscriberSettings settings, std::string& error);
    ~RedisSubscriber();  // stops and joins the thread
    RedisSubscriber(const RedisSubscriber&) = delete;
    RedisSubscriber& operator=(const RedisSubscriber&) = delete;

    // Whether every channel is subscribed on a live link now; waits up to `within` for it.
    bool WaitSubscribed(std::chrono::milliseconds within);
    // The subscriptions made so far (the first counts one).
    int64_t Subscriptions() const { return subscriptions.load(); }

private:
    RedisSubscriber() = default;
    void Loop();
    bool Connect();
    bool Listen();       // until the link fails (false) or a stop (true)
    bool Pause(std::chrono::milliseconds length);  // false when stopped meanwhile
    void SetSubscribed(bool now);

    RedisAddress address;
    std::vector<std::string> channels;
    OnMessage onMessage;
    std::function<void()> onReconnected;
    RedisSubscriberSettings settings;
    redisContext* context = nullptr;
    int wakeRead = -1;
    int wakeWrite = -1;
    std::atomic<bool> stopping{false};
    std::atomic<int64_t> subscriptions{0};
    std::mutex stateMutex;
    std::condition_variable stateChanged;
    bool subscribed = false;
    std::thread thread;
};

}  // namespace bh
