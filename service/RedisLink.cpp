/*
 * Talks to Redis over hiredis in two ways: commands sent through a pool of blocking links, and a
 * subscriber whose own thread holds one more link. A command borrows a pooled link, which is
 * opened on first use and again after a loss, sends all its words at once and reads the replies in
 * order. Failures come back as replies of kind Failed, not as exceptions, so a caller can tell an
 * unreachable Redis from one that refused a command. The subscriber connects, listens and retries
 * with growing pauses until its destructor wakes and joins it. Both take their address from the
 * same URL parser, and error texts show only the redacted form.
 */
#include "service/RedisLink.h"

#include <hiredis/hiredis.h>
#include <openssl/sha.h>

#include <fcntl.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <charconv>
#include <csignal>

namespace bh {
namespace {

using Clock = std::chrono::steady_clock;

// At least 1 ms, because a zero timeval as a socket timeout means waiting without limit. 1500 ms
// becomes 1 second and 500000 microseconds.
timeval ToTimeval(std::chrono::milliseconds length) {
    const auto ms = std::max<int64_t>(1, length.count());
    return timeval{static_cast<time_t>(ms / 1000), static_cast<suseconds_t>((ms % 1000) * 1000)};
}

// hiredis writes with write(2): a peer that went away would raise SIGPIPE and end the process. Left
// alone when the program handles the signal itself.
void IgnoreBrokenPipes() {
    struct sigaction current {};
    if (sigaction(SIGPIPE, nullptr, &current) == 0 && current.sa_handler == SIG_DFL) std::signal(SIGPIPE, SIG_IGN);
}

// Turns %XX escapes into bytes, so a user or password may hold characters the URL uses itself:
// "a%40b" gives "a@b". False for an escape cut short or not made of two hex digits; `out` then
// holds only the part decoded so far.
bool PercentDecode(std::string_view text, std::string& out) {
    out.clear();
    for (std::size_t i = 0; i < text.size(); ++i) {
        if (text[i] != '%') {
            out += text[i];
            continue;
        }
        unsigned value = 0;
        if (i + 2 >= text.size()) return false;
        // Must end exactly two characters on: in "%4g" the parse stops after the 4, and the escape
        // is refused.
        auto [end, ec] = std::from_chars(text.data() + i + 1, text.data() + i + 3, value, 16);
        if (ec != std::errc() || end != text.data() + i + 3) return false;
        out += static_cast<char>(value);
        i += 2;
    }
    return true;
}

// Copies a hiredis reply, nested arrays included, into an owned value. The caller still frees the
// original. Texts are copied by length, so zero bytes inside them survive.
RedisReply Convert(const redisReply* reply) {
    RedisReply out;
    switch (reply->type) {
    case REDIS_REPLY_STRING: out.kind = RedisReply::Kind::String; break;
    case REDIS_REPLY_STATUS: out.kind = RedisReply::Kind::Status; break;
    case REDIS_REPLY_ERROR: out.kind = RedisReply::Kind::Error; break;
    case REDIS_REPLY_INTEGER: out.kind = RedisReply::Kind::Integer; break;
    case REDIS_REPLY_NIL: out.kind = RedisReply::Kind::Nil; break;
    case REDIS_REPLY_ARRAY: out.kind = RedisReply::Kind::Array; break;
    default: return RedisReply::Failure("a Redis reply of an unknown type");
    }
    if (reply->type == REDIS_REPLY_INTEGER) out.integer = reply->integer;
    if (reply->str != nullptr) out.text.assign(reply->str, reply->len);
    if (reply->type == REDIS_REPLY_ARRAY) {
        out.items.reserve(reply->elements);
        for (std::size_t i = 0; i < reply->elements; ++i) out.items.push_back(Convert(reply->element[i]));
    }
    return out;
}

// Sends one command and reads its reply on a fresh link (the connect-time AUTH and SELECT).
bool Handshake(redisContext* context, const std::vector<std::string_view>& words, std::string& error) {
    std::vector<const char*> argv;
    std::vector<std::size_t> lengths;
    for (const auto& word : words) {
        argv.push_back(word.data());
        lengths.push_back(word.size());
    }
    auto* reply = static_cast<redisReply*>(
        redisCommandArgv(context, static_cast<int>(argv.size()), argv.data(), lengths.data()));
    // No reply at all means that the link failed, and the reason is in the context. A refusal by
    // Redis comes as an error reply, which has to be freed like any other.
    if (reply == nullptr) {
        error = context->errstr;
        return false;
    }
    const bool ok = reply->type != REDIS_REPLY_ERROR;
    if (!ok) error = std::string(reply->str, reply->len);
    freeReplyObject(reply);
    return ok;
}

// A connected, authenticated link on the chosen database, or null with `error` set.
redisContext* OpenContext(const RedisAddress& address, const std::string& shown, std::chrono::milliseconds connectTimeout,
                          std::chrono::milliseconds commandTimeout, std::string& error) {
    // Null only when memory ran out. Other connect failures give a context with `err` set, which
    // still has to be freed. On success the caller owns the context.
    redisContext* context = redisConnectWithTimeout(address.host.c_str(), address.port, ToTimeval(connectTimeout));
    if (context == nullptr) {
        error = "cannot reach Redis at " + shown + ": out of memory";
        return nullptr;
    }
    if (context->err != 0) {
        error = "cannot reach Redis at " + shown + ": " + context->errstr;
        redisFree(context);
        return nullptr;
    }
    // Set before the handshake, so that AUTH and SELECT are bound by the command timeout too.
    redisSetTimeout(context, ToTimeval(commandTimeout));
    redisEnableKeepAlive(context);
    std::string why;
    if (!address.password.empty()) {
        std::vector<std::string_view> auth{"AUTH"};
        // With a user this is AUTH user password, without one the older form AUTH password.
        if (!address.user.empty()) auth.push_back(address.user);
        auth.push_back(address.password);
        if (!Handshake(context, auth, why)) {
            error = "Redis at " + shown + " refused the login: " + why;
            redisFree(context);
            return nullptr;
        }
    }
    // A new connection starts on database 0, so SELECT is needed only for another one.
    if (address.db != 0) {
        const std::string db = std::to_string(address.db);
        if (!Handshake(context, {"SELECT", db}, why)) {
            error = "Redis at " + shown + " refused database " + db + ": " + why;
            redisFree(context);
            return nullptr;
        }
    }
    return context;
}

// An idle link with something to read has been closed by the peer (Redis restarted or stopped).
bool Stale(const redisContext* context) {
    pollfd watch{context->fd, POLLIN, 0};
    // Does not wait. A pooled link has no reply outstanding, so readable data or a hang-up means
    // that it is of no more use. A failing poll counts as stale as well, which costs just a
    // reconnect.
    return poll(&watch, 1, 0) != 0;
}

// Reads errno and the context's error text, so it has to be called straight after the failed
// hiredis call and before the context is freed.
std::string LinkError(const redisContext* context, const std::string& shown, std::chrono::milliseconds timeout) {
    // With a socket timeout set, a blocking read that runs out of time fails with EAGAIN; this
    // turns it into a message that names the limit.
    if (context->err == REDIS_ERR_IO && (errno == EAGAIN || errno == EWOULDBLOCK))
        return "Redis at " + shown + " did not answer within " + std::to_string(timeout.count()) + " ms";
    if (context->err == REDIS_ERR_EOF) return "Redis at " + shown + " closed the connection";
    return "Redis at " + shown + ": " + context->errstr;
}

}  // namespace

// Cuts the URL from the outside in: scheme, credentials, database, then host and port. Parts left
// out keep the values RedisAddress starts with. Every refusal sets `error`, with the password
// masked by RedactedRedisUrl.
std::optional<RedisAddress> ParseRedisUrl(std::string_view url, std::string& error) {
    const auto refuse = [&](const std::string& why) {
        error = "bad Redis address " + RedactedRedisUrl(url) + ": " + why +
                " (expected redis://[[USER]:PASSWORD@]HOST:PORT[/DB])";
        return std::nullopt;
    };
    constexpr std::string_view scheme = "redis://";
    if (url.rfind("rediss://", 0) == 0) return refuse("TLS to Redis (rediss://) is not supported; use a local tunnel");
    if (url.rfind(scheme, 0) != 0) return refuse("it must start with redis://");
    std::string_view rest = url.substr(scheme.size());
    RedisAddress address;
    // The last @ ends the credentials, so a password with a bare @ stays whole: ":a@b@host:6379"
    // has the password "a@b". Taking the credentials off first also keeps a / in the password from
    // being read as the start of the database.
    const std::size_t at = rest.rfind('@');
    if (at != std::string_view::npos) {
        const std::string_view credentials = rest.substr(0, at);
        rest = rest.substr(at + 1);
        // The first colon divides user from password; later colons belong to the password.
        const std::size_t colon = credentials.find(':');
        if (colon == std::string_view::npos) return refuse("the part before @ must be [USER]:PASSWORD");
        if (!PercentDecode(credentials.substr(0, colon), address.user) ||
            !PercentDecode(credentials.substr(colon + 1), address.password))
            return refuse("a bad %-escape in the user or password");
        if (address.password.empty()) return refuse("an empty password");
    }
    std::string_view hostPort = rest;
    const std::size_t slash = rest.find('/');
    if (slash != std::string_view::npos) {
        hostPort = rest.substr(0, slash);
        const std::string_view dbText = rest.substr(slash + 1);
        if (!dbText.empty()) {
            auto [end, ec] = std::from_chars(dbText.data(), dbText.data() + dbText.size(), address.db);
            // The whole text must be used up, so "2x" is refused and not read as 2. Whether the
            // database exists is only learnt from SELECT at connect time.
            if (ec != std::errc() || end != dbText.data() + dbText.size() || address.db < 0)
                return refuse("the database must be a number (0, 1, ...)");
        }
    }
    std::string_view host = hostPort;
    std::string_view portText;
    if (!hostPort.empty() && hostPort.front() == '[') {
        const std::size_t close = hostPort.find(']');
        if (close == std::string_view::npos) return refuse("an unclosed [ in the host");
        host = hostPort.substr(1, close - 1);
        const std::string_view after = hostPort.substr(close + 1);
        if (!after.empty()) {
            if (after.front() != ':') return refuse("after ] comes :PORT");
            portText = after.substr(1);
        }
    } else {
        const std::size_t colon = hostPort.rfind(':');
        if (colon != std::string_view::npos) {
            // Without brackets nobody could tell the last group of an IPv6 address from a port.
            if (hostPort.find(':') != colon) return refuse("an IPv6 host goes in brackets, as [::1]:6379");
            host = hostPort.substr(0, colon);
            portText = hostPort.substr(colon + 1);
        }
    }
    if (host.empty()) return refuse("no host");
    for (const char c : host)
        if (!(std::isalnum(static_cast<unsigned char>(c)) || c == '.' || c == '-' || c == ':' || c == '_'))
            return refuse("the host has characters a host name cannot have");
    address.host = std::string(host);
    // A plain host without a colon keeps the default port, but "host:" is refused, since a colon
    // promises a port.
    if (hostPort.find(':') != std::string_view::npos || !portText.empty()) {
        unsigned port = 0;
        auto [end, ec] = std::from_chars(portText.data(), portText.data() + portText.size(), port);
        // Parsed into a wider type and checked before the cast: 70000 would otherwise wrap to 4464
        // in 16 bits.
        if (portText.empty() || ec != std::errc() || end != portText.data() + portText.size() || port == 0 ||
            port > 65535)
            return refuse("the port must be a number from 1 to 65535");
        address.port = static_cast<uint16_t>(port);
    }
    return address;
}

std::string RedactedRedisUrl(std::string_view url) {
    const std::size_t schemeEnd = url.find("://");
    const std::size_t start = schemeEnd == std::string_view::npos ? 0 : schemeEnd + 3;
    const std::size_t at = url.rfind('@');
    if (at == std::string_view::npos || at < start) return "\"" + std::string(url) + "\"";
    const std::string_view credentials = url.substr(start, at - start);
    const std::size_t colon = credentials.find(':');
    // Without a colon the part may be a password written alone: none of it is shown.
    const std::string user(colon == std::string_view::npos ? std::string_view() : credentials.substr(0, colon));
    return "\"" + std::string(url.substr(0, start)) + user + ":***@" + std::string(url.substr(at + 1)) + "\"";
}

// Also accepts a number sent as text, the form in which Redis returns stored values. "42" gives
// 42; "42x", an empty text, nil and arrays give nothing.
std::optional<int64_t> RedisReply::AsInteger() const {
    if (kind == Kind::Integer) return integer;
    if (kind != Kind::String && kind != Kind::Status) return std::nullopt;
    int64_t value = 0;
    auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), value);
    if (ec != std::errc() || end != text.data() + text.size()) return std::nullopt;
    return value;
}

// The kind Failed marks a command whose outcome is unknown or that was not sent, while Error is an
// answer from Redis itself. Eval relies on the difference.
RedisReply RedisReply::Failure(std::string why) {
    RedisReply reply;
    reply.kind = Kind::Failed;
    reply.text = std::move(why);
    return reply;
}

// EVALSHA names a script by the SHA-1 of its exact source in lowercase hex, so the digest is
// worked out once here. Each byte gives two digits, high half first: 0xAF becomes "af".
RedisScript::RedisScript(std::string code) : source(std::move(code)) {
    unsigned char digest[SHA_DIGEST_LENGTH];
    SHA1(reinterpret_cast<const unsigned char*>(source.data()), source.size(), digest);
    static constexpr char HEX[] = "0123456789abcdef";
    for (const unsigned char byte : digest) {
        sha += HEX[byte >> 4];
        sha += HEX[byte & 15];
    }
}

// One pooled link: null while Redis is away; the last failure holds off a new attempt for a while.
struct RedisLink::Connection {
    redisContext* context = nullptr;
    // Counts only while `lastError` is not empty; an empty `lastError` lets the next call connect
    // at once.
    Clock::time_point lastFailure{};
    std::string lastError;

    ~Connection() { Drop(); }
    void Drop() {
        if (context != nullptr) redisFree(context);
        context = nullptr;
    }
};

// Borrows one connection from the pool for the length of a scope, so that a link is used by one
// thread at a time. It tests false when none came free within the command timeout, and must be
// tested before use.
class RedisLink::Lease {
public:
    explicit Lease(RedisLink& link) : owner(link) {
        std::unique_lock lock(owner.poolMutex);
        if (owner.poolReady.wait_for(lock, owner.settings.commandTimeout, [&] { return !owner.idle.empty(); })) {
            // Takes the link given back last, so light traffic keeps to a few open links and the
            // others are not even connected.
            taken = owner.idle.back();
            owner.idle.pop_back();
        }
    }
    ~Lease() {
        if (taken == nullptr) return;
        {
            std::lock_guard lock(owner.poolMutex);
            owner.idle.push_back(taken);
        }
        // Notified after the lock is released, so the woken thread does not run straight into a
        // held mutex.
        owner.poolReady.notify_one();
    }
    Lease(const Lease&) = delete;
    Lease& operator=(const Lease&) = delete;
    Connection* operator->() const { return taken; }
    explicit operator bool() const { return taken != nullptr; }

private:
    RedisLink& owner;
    Connection* taken = nullptr;
};

RedisLink::RedisLink(RedisAddress where, std::string shown, RedisLinkSettings with)
    : address(std::move(where)), redacted(std::move(shown)), settings(with) {
    // Makes at least one slot even when the setting is zero or negative; with none, every command
    // would wait and then fail. No link is opened yet.
    for (int32_t i = 0; i < std::max<int32_t>(1, settings.connections); ++i) {
        connections.push_back(std::make_unique<Connection>());
        // A plain pointer into `connections`, which owns the slot. It stays valid as that vector
        // grows, because each slot is allocated on its own.
        idle.push_back(connections.back().get());
    }
}

RedisLink::~RedisLink() = default;

// Fails only for a bad URL. Redis is not contacted here, so an owner that wants to know whether it
// answers calls Ping.
std::unique_ptr<RedisLink> RedisLink::Open(const std::string& url, RedisLinkSettings settings, std::string& error) {
    auto address = ParseRedisUrl(url, error);
    if (!address) return nullptr;
    IgnoreBrokenPipes();
    return std::unique_ptr<RedisLink>(new RedisLink(std::move(*address), RedactedRedisUrl(url), settings));
}

// Sends all commands in one batch and returns exactly one reply for each, in the same order. After
// a lost link nothing is sent again, because Redis may already have run the commands. The views
// must stay valid until it returns.
std::vector<RedisReply> RedisLink::Run(const std::vector<std::vector<std::string_view>>& commands) {
    const auto failAll = [&](const std::string& why) { return std::vector<RedisReply>(commands.size(), RedisReply::Failure(why)); };
    Lease connection(*this);
    if (!connection) return failAll("all connections to Redis at " + redacted + " are busy");
    if (connection->context != nullptr && (connection->context->err != 0 || Stale(connection->context)))
        connection->Drop();
    if (connection->context == nullptr) {
        const auto now = Clock::now();
        // While the hold-off lasts, calls fail at once with the remembered error, so they don't
        // each wait out the connect timeout.
        if (!connection->lastError.empty() && now - connection->lastFailure < settings.reconnectInterval)
            return failAll(connection->lastError);
        std::string error;
        connection->context = OpenContext(address, redacted, settings.connectTimeout, settings.commandTimeout, error);
        if (connection->context == nullptr) {
            // Read again after the attempt, which may itself have lasted as long as the connect
            // timeout; the hold-off starts from its end.
            connection->lastFailure = Clock::now();
            connection->lastError = error;
            return failAll(error);
        }
        connection->lastError.clear();
    }
    redisContext* context = connection->context;
    std::vector<const char*> argv;
    std::vector<std::size_t> lengths;
    for (const auto& words : commands) {
        argv.clear();
        lengths.clear();
        for (const auto& word : words) {
            argv.push_back(word.data());
            lengths.push_back(word.size());
        }
        // This only adds the command to the output buffer. The first redisGetReply below writes
        // the whole batch out.
        if (redisAppendCommandArgv(context, static_cast<int>(argv.size()), argv.data(), lengths.data()) != REDIS_OK) {
            const std::string why = LinkError(context, redacted, settings.commandTimeout);
            // The buffer may hold earlier commands of this batch; dropping the link keeps them
            // from going out with a later call.
            connection->Drop();
            return failAll(why);
        }
    }
    std::vector<RedisReply> replies;
    replies.reserve(commands.size());
    for (std::size_t i = 0; i < commands.size(); ++i) {
        void* raw = nullptr;
        if (redisGetReply(context, &raw) != REDIS_OK || raw == nullptr) {
            const std::string why = LinkError(context, redacted, settings.commandTimeout);
            // The link cannot be reused after a timeout: a late reply would be taken for the
            // answer to the next command. Replies already read are kept, and the rest are filled
            // with the failure.
            connection->Drop();
            connection->lastFailure = Clock::now();
            connection->lastError.clear();  // it was up a moment ago: the next call may try again at once
            while (replies.size() < commands.size()) replies.push_back(RedisReply::Failure(why));
            return replies;
        }
        auto* reply = static_cast<redisReply*>(raw);
        replies.push_back(Convert(reply));
        freeReplyObject(reply);
    }
    return replies;
}

RedisReply RedisLink::Command(const std::vector<std::string>& words) {
    std::vector<std::vector<std::string_view>> one(1);
    // The views point into the caller's words, which outlive the call to Run.
    one[0].assign(words.begin(), words.end());
    return std::move(Run(one).front());
}

RedisReply RedisLink::Command(std::initializer_list<std::string_view> words) {
    std::vector<std::vector<std::string_view>> one{std::vector<std::string_view>(words)};
    return std::move(Run(one).front());
}

std::vector<RedisReply> RedisLink::Pipeline(const std::vector<std::vector<std::string>>& commands) {
    if (commands.empty()) return {};
    std::vector<std::vector<std::string_view>> views;
    views.reserve(commands.size());
    for (const auto& words : commands) views.emplace_back(words.begin(), words.end());
    return Run(views);
}

// Runs a script by its digest, and loads the source only when Redis does not know it. The words
// are laid out as EVALSHA, digest, number of keys, keys, arguments; the count tells Redis where
// the keys end.
RedisReply RedisLink::Eval(const RedisScript& script, const std::vector<std::string>& keys,
                           const std::vector<std::string>& args) {
    const std::string keyCount = std::to_string(keys.size());
    std::vector<std::vector<std::string_view>> call(1);
    call[0].reserve(3 + keys.size() + args.size());
    call[0].push_back("EVALSHA");
    call[0].push_back(script.sha);
    call[0].push_back(keyCount);
    call[0].insert(call[0].end(), keys.begin(), keys.end());
    call[0].insert(call[0].end(), args.begin(), args.end());
    RedisReply reply = std::move(Run(call).front());
    // NOSCRIPT means that nothing ran, so a second call cannot apply the script twice. Other
    // results, a lost link included, go back as they are, since the script may have run.
    if (reply.kind != RedisReply::Kind::Error || reply.text.rfind("NOSCRIPT", 0) != 0) return reply;
    // May go over another pooled link than the calls around it; that works because the script
    // cache belongs to the server, not to a connection.
    RedisReply loaded = Command({"SCRIPT", "LOAD", script.source});
    if (!loaded.Ok()) return loaded;
    return std::move(Run(call).front());
}

bool RedisLink::Ping(std::string& error) {
    const RedisReply reply = Command({"PING"});
    if (reply.Ok()) return true;
    // A Failed reply's text already names the server; a refusal from Redis does not, so it gets
    // the address in front.
    error = reply.kind == RedisReply::Kind::Error ? "Redis at " + redacted + " refused PING: " + reply.text : reply.text;
    return false;
}

// The subscriber.

std::unique_ptr<RedisSubscriber> RedisSubscriber::Start(const std::string& url, std::vector<std::string> channels,
                                                        OnMessage onMessage, std::function<void()> onReconnected,
                                                        RedisSubscriberSettings settings, std::string& error) {
    // Returns before the first connection is made, so an unreachable Redis is no error here;
    // WaitSubscribed tells when the channels are live.
    auto address = ParseRedisUrl(url, error);
    if (!address) return nullptr;
    if (channels.empty()) {
        error = "a Redis subscriber needs at least one channel";
        return nullptr;
    }
    IgnoreBrokenPipes();
    auto subscriber = std::unique_ptr<RedisSubscriber>(new RedisSubscriber);
    int pipeEnds[2];
    // Non-blocking, so the destructor's write cannot hang. The pipe lets one poll wait for both
    // Redis and the request to stop.
    if (pipe2(pipeEnds, O_CLOEXEC | O_NONBLOCK) != 0) {
        error = "cannot make the Redis subscriber's wake-up pipe";
        return nullptr;
    }
    subscriber->wakeRead = pipeEnds[0];
    subscriber->wakeWrite = pipeEnds[1];
    subscriber->address = std::move(*address);
    subscriber->channels = std::move(channels);
    subscriber->onMessage = std::move(onMessage);
    subscriber->onReconnected = std::move(onReconnected);
    subscriber->settings = settings;
    // Started last, because Loop reads the fields set above without a lock. The plain pointer
    // holds good because the destructor joins the thread.
    subscriber->thread = std::thread([s = subscriber.get()] { s->Loop(); });
    return subscriber;
}

// Waits for a callback in progress to finish, so it must not run on the subscriber's own thread,
// which would be joining itself.
RedisSubscriber::~RedisSubscriber() {
    // Set before the byte is written, so that the woken thread finds it set.
    stopping = true;
    if (wakeWrite >= 0) {
        const char byte = 1;
        [[maybe_unused]] const auto written = write(wakeWrite, &byte, 1);
    }
    // The thread uses the context and the pipe until it ends, so both are released only after the
    // join.
    if (thread.joinable()) thread.join();
    if (context != nullptr) redisFree(context);
    if (wakeRead >= 0) close(wakeRead);
    if (wakeWrite >= 0) close(wakeWrite);
}

// True at once when already subscribed. It tells the state at that moment only: the link may be
// lost again right after.
bool RedisSubscriber::WaitSubscribed(std::chrono::milliseconds within) {
    std::unique_lock lock(stateMutex);
    return stateChanged.wait_for(lock, within, [&] { return subscribed; });
}

void RedisSubscriber::SetSubscribed(bool now) {
    {
        std::lock_guard lock(stateMutex);
        subscribed = now;
    }
    stateChanged.notify_all();
}

// Sleeps for `length` but wakes early on the stop byte. Nobody reads that byte, so the pipe stays
// readable and later waits return at once too. False means stop.
bool RedisSubscriber::Pause(std::chrono::milliseconds length) {
    pollfd watch{wakeRead, POLLIN, 0};
    poll(&watch, 1, static_cast<int>(length.count()));
    return !stopping;
}

bool RedisSubscriber::Connect() {
    std::string error;
    // The error text is thrown away, so no address is passed for it. The connect timeout also
    // bounds the wait for each subscribe reply.
    context = OpenContext(address, "", settings.connectTimeout, settings.connectTimeout, error);
    if (context == nullptr) return false;
    std::vector<const char*> argv{"SUBSCRIBE"};
    std::vector<std::size_t> lengths{9};
    for (const auto& channel : channels) {
        argv.push_back(channel.data());
        lengths.push_back(channel.size());
    }
    bool ok = redisAppendCommandArgv(context, static_cast<int>(argv.size()), argv.data(), lengths.data()) == REDIS_OK;
    // Redis confirms each channel with a reply of its own, so all of them are read before the link
    // counts as subscribed.
    for (std::size_t i = 0; ok && i < channels.size(); ++i) {
        void* raw = nullptr;
        ok = redisGetReply(context, &raw) == REDIS_OK && raw != nullptr;
        if (!ok) break;
        auto* reply = static_cast<redisReply*>(raw);
        ok = reply->type == REDIS_REPLY_ARRAY && reply->elements == 3 && reply->element[0]->str != nullptr &&
             std::string_view(reply->element[0]->str, reply->element[0]->len) == "subscribe";
        freeReplyObject(reply);
    }
    if (!ok) {
        redisFree(context);
        context = nullptr;
    }
    return ok;
}

// Delivers messages until the owner stops it (true) or the link is lost (false). It does not free
// the context; Loop does.
bool RedisSubscriber::Listen() {
    auto lastHeard = Clock::now();
    auto lastPing = lastHeard;
    while (!stopping) {
        void* raw = nullptr;
        // Empties the reader before polling: one read can bring several messages, and Connect may
        // have read some along with its confirmations. The poll below would not report data that
        // has already left the socket.
        while (redisGetReplyFromReader(context, &raw) == REDIS_OK && raw != nullptr) {
            lastHeard = Clock::now();
            auto* reply = static_cast<redisReply*>(raw);
            // Other replies, such as the answers to PING, are passed over but still count as a
            // sign of life.
            if (reply->type == REDIS_REPLY_ARRAY && reply->elements == 3 && reply->element[0]->str != nullptr &&
                std::string_view(reply->element[0]->str, reply->element[0]->len) == "message" &&
                reply->element[1]->str != nullptr && reply->element[2]->str != nullptr && onMessage)
                onMessage(std::string_view(reply->element[1]->str, reply->element[1]->len),
                          std::string_view(reply->element[2]->str, reply->element[2]->len));
            freeReplyObject(reply);
            raw = nullptr;
        }
        if (context->err != 0) return false;
        const auto untilPing = settings.pingInterval - (Clock::now() - lastPing);
        // Sleeps no longer than until the next ping is due: with a 10 s interval and the last ping
        // 4 s ago, about 6000 ms.
        const int waitMs = static_cast<int>(
            std::max<int64_t>(0, std::chrono::duration_cast<std::chrono::milliseconds>(untilPing).count()));
        pollfd watch[2] = {{context->fd, POLLIN, 0}, {wakeRead, POLLIN, 0}};
        poll(watch, 2, waitMs);
        if (stopping) return true;
        if (watch[0].revents != 0 && redisBufferRead(context) != REDIS_OK) return false;
        const auto now = Clock::now();
        if (now - lastPing >= settings.pingInterval) {
            // A peer that vanished without closing gives no socket error, only silence. With a 10
            // s interval the link is given up once nothing has been heard for over 30 s, which
            // gives several pings the time to be answered.
            if (now - lastHeard > 3 * settings.pingInterval) return false;
            const char* ping[] = {"PING"};
            const std::size_t pingLength[] = {4};
            if (redisAppendCommandArgv(context, 1, ping, pingLength) != REDIS_OK) return false;
            int done = 0;
            // One write may send only part of the buffer, so it repeats until hiredis reports it
            // empty.
            while (!done)
                if (redisBufferWrite(context, &done) != REDIS_OK) return false;
            lastPing = now;
        }
    }
    return true;
}

// The thread's whole life: connect, listen, pause, again. Only this thread touches `context` until
// it is joined.
void RedisSubscriber::Loop() {
    auto backoff = settings.firstBackoff;
    bool failedBefore = false;
    while (!stopping) {
        if (Connect()) {
            subscriptions.fetch_add(1);
            SetSubscribed(true);
            // Called once the subscription stands, so what the owner reads afresh here leaves no
            // gap before new messages, which wait until Listen. It also runs on the first success
            // if earlier attempts failed.
            if (failedBefore && onReconnected) onReconnected();
            backoff = settings.firstBackoff;
            const bool stopped = Listen();
            SetSubscribed(false);
            redisFree(context);
            // Cleared so that the destructor does not free it a second time.
            context = nullptr;
            if (stopped) break;
        }
        failedBefore = true;
        if (!Pause(backoff)) break;
        // Doubles up to the cap, and a successful connect resets it: a first pause of 100 ms is
        // followed by 200 and 400.
        backoff = std::min(backoff * 2, settings.backoffCap);
    }
}

}  // namespace bh
