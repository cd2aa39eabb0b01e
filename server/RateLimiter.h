// Token buckets for the server's rate limits: one bucket (owned by a connection, used on its strand)
// and a thread-safe set of buckets keyed by account. Each check takes one token or says how long to
// wait for one (the Retry-After of a 429). Owns no policy: the server picks the shapes.
#pragma once

#include <chrono>
#include <cstdint>
#include <mutex>
#include <unordered_map>

#include "server/ServerOptions.h"

namespace bh::server {

using SteadyTime = std::chrono::steady_clock::time_point;

class TokenBucket {
public:
    explicit TokenBucket(RateLimit shape, SteadyTime now = std::chrono::steady_clock::now());
    // 0 when a token was taken; else the whole seconds (at least 1) until one is there.
    int64_t Take(SteadyTime now = std::chrono::steady_clock::now());
    bool Full(SteadyTime now) const;

private:
    RateLimit shape;
    double tokens;
    SteadyTime last;
    void Refill(SteadyTime now);
};

class KeyedRateLimiter {
public:
    explicit KeyedRateLimiter(RateLimit shape, std::size_t pruneAbove = 100000);
    int64_t Take(int64_t key, SteadyTime now = std::chrono::steady_clock::now());

private:
    RateLimit shape;
    std::size_t pruneAbove;
    std::mutex mutex;
    std::unordered_map<int64_t, TokenBucket> buckets;
};

}  // namespace bh::server
