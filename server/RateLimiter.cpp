/*
 * Refills token buckets from the time elapsed since their last use, so no timer is needed. Take
 * refills first, then spends a token or turns the shortage into a wait; the keyed limiter does its
 * pruning, lookup and take under one mutex.
 */
#include "server/RateLimiter.h"

#include <algorithm>
#include <cmath>

namespace bh::server {

TokenBucket::TokenBucket(RateLimit bucketShape, SteadyTime now) : shape(bucketShape), tokens(bucketShape.burst), last(now) {}

void TokenBucket::Refill(SteadyTime now) {
    if (now <= last) return;
    const double seconds = std::chrono::duration<double>(now - last).count();
    tokens = std::min(shape.burst, tokens + seconds * shape.perSecond);
    last = now;
}

int64_t TokenBucket::Take(SteadyTime now) {
    Refill(now);
    if (tokens >= 1.0) {
        tokens -= 1.0;
        return 0;
    }
    // Without a refill rate the division below would be by zero, so a fixed wait is answered.
    if (shape.perSecond <= 0) return 3600;
    // Rounded up: 0.25 tokens at 0.5 per second lack 0.75, which takes 1.5 s, so 2.
    return std::max<int64_t>(1, static_cast<int64_t>(std::ceil((1.0 - tokens) / shape.perSecond)));
}

bool TokenBucket::Full(SteadyTime now) const {
    const double seconds = now > last ? std::chrono::duration<double>(now - last).count() : 0.0;
    return tokens + seconds * shape.perSecond >= shape.burst;
}

KeyedRateLimiter::KeyedRateLimiter(RateLimit bucketShape, std::size_t prune) : shape(bucketShape), pruneAbove(prune) {}

int64_t KeyedRateLimiter::Take(int64_t key, SteadyTime now) {
    std::lock_guard lock(mutex);
    if (buckets.size() > pruneAbove)  // a full bucket holds nothing worth keeping
        std::erase_if(buckets, [now](const auto& entry) { return entry.second.Full(now); });
    auto it = buckets.try_emplace(key, shape, now).first;
    return it->second.Take(now);
}

}  // namespace bh::server
