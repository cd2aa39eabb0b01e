#include "server/AccountLimits.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <string>
#include <vector>

#include "service/RedisLink.h"

namespace bh::server {
namespace {

// Takes one token of each bucket in turn, on Redis's clock; stops at the first that is empty.
// KEYS: the buckets. ARGV: per bucket its burst, tokens per second and key lifetime (ms).
// Answers {0, 0} when every token was taken, else {the bucket that refused (1-based), seconds to wait}.
constexpr const char* TAKE_TOKENS = R"lua(
local t = redis.call('TIME')
local now = tonumber(t[1]) * 1000 + math.floor(tonumber(t[2]) / 1000)
for i = 1, #KEYS do
  local burst = tonumber(ARGV[3 * i - 2])
  local rate = tonumber(ARGV[3 * i - 1])
  local held = redis.call('HMGET', KEYS[i], 'tokens', 'ms')
  local tokens = tonumber(held[1])
  local last = tonumber(held[2])
  if not tokens or not last then
    tokens = burst
    last = now
  end
  if now > last then
    tokens = math.min(burst, tokens + (now - last) / 1000 * rate)
    last = now
  end
  local wait = 0
  if tokens >= 1 then
    tokens = tokens - 1
  elseif rate <= 0 then
    wait = 3600
  else
    wait = math.max(1, math.ceil((1 - tokens) / rate))
  end
  redis.call('HSET', KEYS[i], 'tokens', tostring(tokens), 'ms', tostring(last))
  redis.call('PEXPIRE', KEYS[i], ARGV[3 * i])
  if wait > 0 then return {i, wait} end
end
return {0, 0}
)lua";

const RedisScript& TakeScript() {
    static const RedisScript script(TAKE_TOKENS);
    return script;
}

int64_t SteadyNanos() {
    return std::chrono::duration_cast<std::chrono::nanoseconds>(std::chrono::steady_clock::now().time_since_epoch())
        .count();
}

// A bucket left alone this long is full again, and so worth nothing kept: its key expires then.
std::string KeyLifetimeMs(const RateLimit& shape) {
    if (shape.perSecond <= 0) return "3600000";
    return std::to_string(static_cast<int64_t>(std::ceil(shape.burst / shape.perSecond * 1000.0)) + 1000);
}

std::string Number(double value) {
    char text[64];
    std::snprintf(text, sizeof text, "%.17g", value);
    return text;
}

}  // namespace

AccountLimits::AccountLimits(const ServerLimits& limits, std::shared_ptr<RedisLink> redis)
    : calls{"calls", "calls", limits.perAccount, KeyedRateLimiter(limits.perAccount)},
      chatLines{"chat", "chat lines", limits.chatLines, KeyedRateLimiter(limits.chatLines)},
      nicknameChecks{"nickname", "nickname checks", limits.nicknameChecks, KeyedRateLimiter(limits.nicknameChecks)},
      logEntries{"log", "log entries", limits.logEntries, KeyedRateLimiter(limits.logEntries)},
      link(std::move(redis)) {}

AccountLimits::Bucket* AccountLimits::OwnBucket(std::string_view op) {
    if (op == "chat.send") return &chatLines;
    if (op == "nickname.check" || op == "nickname.update") return &nicknameChecks;
    if (op == "log.insert") return &logEntries;
    return nullptr;
}

int64_t AccountLimits::Take(int64_t account, std::string_view op, const char*& what) {
    Bucket* extra = OwnBucket(op);
    if (link && SteadyNanos() >= redisPausedUntil.load()) {
        bool answered = false;
        const int64_t wait = TakeShared(account, calls, extra, what, answered);
        if (answered) {
            ++sharedTakes;
            return wait;
        }
        redisPausedUntil = SteadyNanos() + std::chrono::nanoseconds(REDIS_RETRY_PAUSE).count();
    }
    ++localTakes;
    what = calls.what;
    int64_t wait = calls.local.Take(account);
    if (wait == 0 && extra) {
        what = extra->what;
        wait = extra->local.Take(account);
    }
    return wait;
}

int64_t AccountLimits::TakeShared(int64_t account, Bucket& own, Bucket* extra, const char*& what, bool& answered) {
    // One hash slot per account (the braces), so that both of a call's buckets suit one script on a cluster.
    const std::string prefix = "bh:limit:{" + std::to_string(account) + "}:";
    std::vector<std::string> keys = {prefix + own.name};
    std::vector<std::string> args = {Number(own.shape.burst), Number(own.shape.perSecond), KeyLifetimeMs(own.shape)};
    if (extra) {
        keys.push_back(prefix + extra->name);
        args.insert(args.end(), {Number(extra->shape.burst), Number(extra->shape.perSecond), KeyLifetimeMs(extra->shape)});
    }
    const RedisReply reply = link->Eval(TakeScript(), keys, args);
    if (reply.kind != RedisReply::Kind::Array || reply.items.size() != 2) return 0;
    const auto refused = reply.items[0].AsInteger();
    const auto wait = reply.items[1].AsInteger();
    if (!refused || !wait) return 0;
    answered = true;
    what = *refused == 2 && extra ? extra->what : own.what;
    return *refused == 0 ? 0 : std::max<int64_t>(1, *wait);
}

}  // namespace bh::server
