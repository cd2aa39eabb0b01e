// The per-account rate limits of brinehulk-server: every call, chat lines, nickname checks and log
// entries, each a token bucket per account. With Redis the buckets are shared by every process (one
// Lua script per call takes the call's tokens, on Redis's clock, in keys that expire once full
// again); without it, or while Redis does not answer, each process keeps its own buckets here.
// The per-connection bucket is not here: it stays with its connection. Owns no policy beyond the
// shapes in ServerLimits.
#pragma once

#include <atomic>
#include <chrono>
#include <cstdint>
#include <memory>
#include <string_view>

#include "server/RateLimiter.h"
#include "server/ServerOptions.h"

namespace bh {
class RedisLink;
}

namespace bh::server {

class AccountLimits {
public:
    // `link` may be null: the buckets are this process's own.
    AccountLimits(const ServerLimits& limits, std::shared_ptr<RedisLink> link = nullptr);

    // Takes a token of every bucket `op` draws on (all calls, then the op's own, if any): 0 when the
    // call may go on; else the whole seconds to wait, with `what` naming the bucket that refused.
    int64_t Take(int64_t account, std::string_view op, const char*& what);

    // Calls decided in Redis, and by this process's buckets (no Redis, or Redis failing).
    int64_t SharedTakes() const { return sharedTakes.load(); }
    int64_t LocalTakes() const { return localTakes.load(); }

    // After a failure the buckets are this process's own for this long before Redis is asked again.
    static constexpr std::chrono::milliseconds REDIS_RETRY_PAUSE{1000};

private:
    struct Bucket {
        const char* name;  // in the key
        const char* what;  // in the refusal
        RateLimit shape;
        KeyedRateLimiter local;
    };
    Bucket* OwnBucket(std::string_view op);
    int64_t TakeShared(int64_t account, Bucket& own, Bucket* extra, const char*& what, bool& answered);

    Bucket calls, chatLines, nicknameChecks, logEntries;
    std::shared_ptr<RedisLink> link;
    std::atomic<int64_t> redisPausedUntil{0};  // steady clock, nanoseconds
    std::atomic<int64_t> sharedTakes{0};
    std::atomic<int64_t> localTakes{0};
};

}  // namespace bh::server
