#include "service/RankIndex.h"

#include <algorithm>
#include <charconv>
#include <cstdio>

#include "kit/Crypto.h"
#include "service/RedisLink.h"

namespace bh {
namespace {

// The length of a row key as the service makes it ("2026-06-15T01:00:00.000Z"): the member's order
// is the store's only while every key has it.
constexpr std::size_t IN_DATE_LENGTH = 24;
constexpr auto REBUILD_RETRY_PAUSE = std::chrono::seconds(5);

// A player's row, unless the index holds the same or a later one of theirs (scores only rise).
// KEYS: the set, the players' members. ARGV: player, stored score (the score negated), member.
constexpr const char* PUT_ROW = R"lua(
local old = redis.call('HGET', KEYS[2], ARGV[1])
if old then
  if old == ARGV[3] then return 0 end
  local s = redis.call('ZSCORE', KEYS[1], old)
  if s and tonumber(s) <= tonumber(ARGV[2]) then return 0 end
  redis.call('ZREM', KEYS[1], old)
end
redis.call('ZADD', KEYS[1], ARGV[2], ARGV[3])
redis.call('HSET', KEYS[2], ARGV[1], ARGV[3])
return 1
)lua";

// A rebuild's batch, only while its lock is still its own (the lock renewed).
// KEYS: the set, the members, the lock. ARGV: token, lock lifetime (ms), then (player, stored, member)...
constexpr const char* PUT_BATCH = R"lua(
if redis.call('GET', KEYS[3]) ~= ARGV[1] then return -1 end
redis.call('PEXPIRE', KEYS[3], ARGV[2])
local put = 0
for i = 3, #ARGV, 3 do
  local old = redis.call('HGET', KEYS[2], ARGV[i])
  local newer = true
  if old then
    if old == ARGV[i + 2] then
      newer = false
    else
      local s = redis.call('ZSCORE', KEYS[1], old)
      if s and tonumber(s) <= tonumber(ARGV[i + 1]) then
        newer = false
      else
        redis.call('ZREM', KEYS[1], old)
      end
    end
  end
  if newer then
    redis.call('ZADD', KEYS[1], ARGV[i + 1], ARGV[i + 2])
    redis.call('HSET', KEYS[2], ARGV[i], ARGV[i + 2])
    put = put + 1
  end
end
return put
)lua";

// A rebuild starts: the lock taken (or not), the marker cleared, the old rows dropped. Rows written
// from here on land in the new set; the store's rows follow in batches.
// KEYS: the set, the members, the marker, the lock. ARGV: token, lock lifetime (ms).
constexpr const char* BEGIN_REBUILD = R"lua(
if not redis.call('SET', KEYS[4], ARGV[1], 'NX', 'PX', ARGV[2]) then return 0 end
redis.call('DEL', KEYS[3])
redis.call('UNLINK', KEYS[1], KEYS[2])
return 1
)lua";

// The rebuild is whole: the marker names the Redis instance it was built in, unless the lock was
// lost (another rebuild, or a process that found its write missing cleared it) meanwhile.
// KEYS: the marker, the lock. ARGV: token, the instance's run id.
constexpr const char* FINISH_REBUILD = R"lua(
if redis.call('GET', KEYS[2]) ~= ARGV[1] then return 0 end
redis.call('SET', KEYS[1], ARGV[2])
redis.call('DEL', KEYS[2])
return 1
)lua";

// KEYS: the lock. ARGV: token.
constexpr const char* RELEASE_LOCK = R"lua(
if redis.call('GET', KEYS[1]) == ARGV[1] then redis.call('DEL', KEYS[1]) end
return 0
)lua";

// The first rows. KEYS: the set, the marker. ARGV: run id, limit.
// Answers nil when the index is not whole, else {total, first place (0-based), first rank, rows}.
constexpr const char* TOP_ROWS = R"lua(
if redis.call('GET', KEYS[2]) ~= ARGV[1] then return false end
local rows = redis.call('ZRANGE', KEYS[1], 0, tonumber(ARGV[2]) - 1, 'WITHSCORES')
return {redis.call('ZCARD', KEYS[1]), 0, 1, rows}
)lua";

// A player's row and the rows around it. KEYS: the set, the members, the marker. ARGV: run id,
// player, gap. Nil when the index is not whole; {-1} when it does not hold the player.
constexpr const char* AROUND_ROWS = R"lua(
if redis.call('GET', KEYS[3]) ~= ARGV[1] then return false end
local member = redis.call('HGET', KEYS[2], ARGV[2])
if not member then return {-1} end
local at = redis.call('ZRANK', KEYS[1], member)
if not at then return {-1} end
local gap = tonumber(ARGV[3])
local first = at - gap
if first < 0 then first = 0 end
local rows = redis.call('ZRANGE', KEYS[1], first, at + gap, 'WITHSCORES')
local higher = redis.call('ZCOUNT', KEYS[1], '-inf', '(' .. rows[2])
return {redis.call('ZCARD', KEYS[1]), first, higher + 1, rows}
)lua";

// The scripts, each made once with its SHA-1.
struct Scripts {
    RedisScript putRow{PUT_ROW}, putBatch{PUT_BATCH}, beginRebuild{BEGIN_REBUILD}, finishRebuild{FINISH_REBUILD},
        releaseLock{RELEASE_LOCK}, topRows{TOP_ROWS}, aroundRows{AROUND_ROWS};
};
const Scripts& Lua() {
    static const Scripts scripts;
    return scripts;
}

// Equal scores sort by the member: the update time (its bits with the sign flipped, in fixed-width
// hex, so that the byte order is the number order), then the row key; player and score follow for
// the reader.
std::string Member(const RankEntry& row) {
    char head[17];
    std::snprintf(head, sizeof head, "%016llx",
                  static_cast<unsigned long long>(static_cast<uint64_t>(row.updatedMs) ^ (uint64_t{1} << 63)));
    return std::string(head) + row.inDate + "|" + std::to_string(row.user) + "|" + std::to_string(row.score);
}

bool ParseInt(std::string_view text, int64_t& out) {
    const auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), out);
    return ec == std::errc() && end == text.data() + text.size();
}

std::optional<RankEntry> ParseMember(std::string_view member) {
    if (member.size() < 16 + IN_DATE_LENGTH + 4) return std::nullopt;
    uint64_t bits = 0;
    const auto [end, ec] = std::from_chars(member.data(), member.data() + 16, bits, 16);
    if (ec != std::errc() || end != member.data() + 16) return std::nullopt;
    const std::size_t scoreBar = member.rfind('|');
    const std::size_t userBar = member.rfind('|', scoreBar - 1);
    if (userBar == std::string_view::npos || userBar != 16 + IN_DATE_LENGTH) return std::nullopt;
    RankEntry row;
    row.updatedMs = static_cast<int64_t>(bits ^ (uint64_t{1} << 63));
    row.inDate = std::string(member.substr(16, IN_DATE_LENGTH));
    if (!ParseInt(member.substr(userBar + 1, scoreBar - userBar - 1), row.user) ||
        !ParseInt(member.substr(scoreBar + 1), row.score))
        return std::nullopt;
    return row;
}

bool Indexable(const RankEntry& row) {
    return row.score <= RANK_INDEX_MAX_SCORE && row.score >= -RANK_INDEX_MAX_SCORE && row.inDate.size() == IN_DATE_LENGTH &&
           row.inDate.find('|') == std::string::npos;
}

// A page from {total, first place, first rank, [member, score]...}: ranks follow the store's rule
// (a row's rank is its place unless it ties the row before it).
std::optional<RankIndexPage> ReadPage(const RedisReply& reply) {
    if (reply.kind != RedisReply::Kind::Array || reply.items.size() != 4) return std::nullopt;
    const auto total = reply.items[0].AsInteger();
    const auto first = reply.items[1].AsInteger();
    const auto firstRank = reply.items[2].AsInteger();
    const RedisReply& rows = reply.items[3];
    if (!total || !first || !firstRank || rows.kind != RedisReply::Kind::Array || rows.items.size() % 2 != 0)
        return std::nullopt;
    RankIndexPage page;
    page.total = *total;
    int64_t rank = *firstRank;
    for (std::size_t i = 0; i < rows.items.size(); i += 2) {
        auto entry = ParseMember(rows.items[i].text);
        if (!entry) return std::nullopt;
        const int64_t position = *first + static_cast<int64_t>(i / 2) + 1;
        if (i > 0 && entry->score != page.rows.back().entry.score) rank = position;
        page.rows.push_back({std::move(*entry), rank, position});
    }
    return page;
}

}  // namespace

RankIndex::RankIndex(std::shared_ptr<RedisLink> redis, RankIndexSettings with)
    : link(std::move(redis)), settings(std::move(with)) {
    // One hash slot for all four keys, so that a script may touch them together on a cluster too.
    const std::string base = "bh:rank:{" + settings.rankUuid + "}:";
    zsetKey = base + "rows";
    memberKey = base + "members";
    markerKey = base + "built";
    lockKey = base + "rebuilding";
    Check();
    keeper = std::thread([this] { Keep(); });
}

RankIndex::~RankIndex() {
    {
        std::lock_guard lock(stateMutex);
        stopping = true;
    }
    wake.notify_all();
    if (keeper.joinable()) keeper.join();
}

void RankIndex::Log(const std::string& line) const {
    if (settings.log) settings.log(line);
}

void RankIndex::Wake() {
    {
        std::lock_guard lock(stateMutex);
        woken = true;
    }
    wake.notify_all();
}

std::string RankIndex::KnownRunId() {
    std::lock_guard lock(stateMutex);
    return runId;
}

void RankIndex::Keep() {
    for (;;) {
        {
            std::unique_lock lock(stateMutex);
            wake.wait_for(lock, settings.checkInterval, [this] { return woken || stopping; });
            if (stopping) return;
            woken = false;
        }
        Check();
    }
}

std::string RankIndex::CurrentRunId() {
    const RedisReply info = link->Command({"INFO", "server"});
    if (info.kind != RedisReply::Kind::String) return {};
    const std::size_t at = info.text.find("run_id:");
    if (at == std::string::npos) return {};
    const std::size_t start = at + 7;
    const std::size_t end = info.text.find_first_of("\r\n", start);
    return info.text.substr(start, end == std::string::npos ? std::string::npos : end - start);
}

bool RankIndex::Invalidate() {
    const RedisReply cleared = link->Command({"DEL", markerKey, lockKey});
    return cleared.Ok();
}

void RankIndex::Check() {
    std::lock_guard one(checkMutex);
    if (stale) {
        // Clear the marker (and any rebuild under way, which may have read the store before the
        // write that did not land) before the flag: then a rebuild that starts later reads it.
        if (!Invalidate()) {
            ready = false;
            return;
        }
        stale = false;
        Log("rank index: a write did not reach Redis; the index is rebuilt from the store");
    }
    const std::string id = CurrentRunId();
    {
        std::lock_guard lock(stateMutex);
        runId = id;
    }
    if (id.empty()) {
        ready = false;
        return;
    }
    const RedisReply marker = link->Command({"GET", markerKey});
    if (marker.kind == RedisReply::Kind::String && marker.text == id) {
        ready = !stale;
        return;
    }
    ready = false;
    if (marker.Ok()) Rebuild(id);
}

bool RankIndex::Rebuild(const std::string& id) {
    if (std::chrono::steady_clock::now() < notBefore) return false;
    const std::string token = RandomHex(16);
    if (token.empty()) return false;
    const std::string lifetime = std::to_string(settings.lockLifetime.count());
    const RedisReply begun =
        link->Eval(Lua().beginRebuild, {zsetKey, memberKey, markerKey, lockKey}, {token, lifetime});
    if (begun.AsInteger().value_or(0) != 1) return false;  // another process rebuilds it, or Redis failed
    const auto giveUp = [&](const std::string& why) {
        link->Eval(Lua().releaseLock, {lockKey}, {token});
        notBefore = std::chrono::steady_clock::now() + REBUILD_RETRY_PAUSE;
        Log("rank index: rebuild stopped: " + why + "; the store answers the rank meanwhile");
        return false;
    };
    std::vector<RankEntry> rows;
    if (!settings.loadAll || !settings.loadAll(rows)) return giveUp("the store's rows could not be read");
    for (const RankEntry& row : rows)
        if (!Indexable(row)) return giveUp("a row the index cannot keep exactly (score beyond 2^53 or an unusual key)");
    std::vector<std::string> args;
    const auto batchSize = static_cast<std::size_t>(std::max(1, settings.rebuildBatch));
    for (std::size_t start = 0; start < rows.size(); start += batchSize) {
        args.assign({token, lifetime});
        for (std::size_t i = start; i < std::min(rows.size(), start + batchSize); ++i) {
            args.push_back(std::to_string(rows[i].user));
            args.push_back(std::to_string(-rows[i].score));
            args.push_back(Member(rows[i]));
        }
        const RedisReply put = link->Eval(Lua().putBatch, {zsetKey, memberKey, lockKey}, args);
        if (!put.Ok()) return giveUp("Redis failed: " + put.text);
        if (put.AsInteger().value_or(-1) < 0) return false;  // the lock was taken from it: another look rebuilds
    }
    const RedisReply finished = link->Eval(Lua().finishRebuild, {markerKey, lockKey}, {token, id});
    if (finished.AsInteger().value_or(0) != 1) return false;
    ++rebuilds;
    ready = !stale;
    Log("rank index: rebuilt from the store (" + std::to_string(rows.size()) + " rows)");
    return true;
}

void RankIndex::Record(const RankEntry& row) {
    if (!Indexable(row)) {
        stale = true;
        ready = false;
        Wake();
        return;
    }
    const RedisReply put = link->Eval(Lua().putRow, {zsetKey, memberKey},
                                      {std::to_string(row.user), std::to_string(-row.score), Member(row)});
    if (!put.Ok()) {
        stale = true;
        ready = false;
        Wake();
    }
}

std::optional<RankIndexPage> RankIndex::Top(int64_t limit) {
    if (stale || limit <= 0) return std::nullopt;
    const std::string id = KnownRunId();
    if (id.empty()) return std::nullopt;
    const RedisReply reply = link->Eval(Lua().topRows, {zsetKey, markerKey}, {id, std::to_string(limit)});
    if (reply.IsNil()) Wake();  // not whole: the keeper rebuilds it
    if (stale) return std::nullopt;  // a write failed meanwhile
    return ReadPage(reply);
}

std::optional<RankIndexPage> RankIndex::Around(int64_t user, int64_t gap) {
    if (stale || gap < 0) return std::nullopt;
    const std::string id = KnownRunId();
    if (id.empty()) return std::nullopt;
    const RedisReply reply = link->Eval(Lua().aroundRows, {zsetKey, memberKey, markerKey},
                                        {id, std::to_string(user), std::to_string(gap)});
    if (reply.IsNil()) Wake();
    if (stale) return std::nullopt;
    return ReadPage(reply);
}

bool RankIndex::Ready() {
    Check();
    return ready && !stale;
}

bool RankIndex::WaitReady(std::chrono::milliseconds within) {
    const auto until = std::chrono::steady_clock::now() + within;
    for (;;) {
        if (Ready()) return true;
        if (std::chrono::steady_clock::now() >= until) return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
}

}  // namespace bh
