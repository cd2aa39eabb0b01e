#include "service/RedisChatRooms.h"

#include <charconv>
#include <thread>

#include "kit/Crypto.h"

namespace bh {
namespace {

using json = nlohmann::json;

// Keys under the prefix (KEYS[1]): "member:<id>" a hash (channel, nickname, lastLine, lastLineMs);
// "channel:<index>" a sorted set of members in the order they joined; "active" a sorted set of
// members by their last activity (the idle sweep); "events:<id>" the player's event list; "joins"
// the join counter; "generation" the mark a restarted Redis lacks; "lines:<index>" the channel's
// newest lines (records {"id","user","nickname","text","sentMs"}, the id first); "lineIds" the line
// counter. "pending", "ended" and "moderation" are the notice channels.
//
// Every script starts with the shared part: the common arguments, the event texts (the same fields
// and values as ChatRooms makes) and the idle sweep, and ends with finish(), which publishes the
// players whose queue became non-empty and answers {result, members swept}.
std::string Prelude() {
    return R"LUA(
local P = KEYS[1]
local now = tonumber(ARGV[1])
local idleMs = tonumber(ARGV[2])
local limit = tonumber(ARGV[3])
local keepMs = ARGV[4]
local pending = {}
local swept = 0
local function str(s) return cjson.encode(s) end
local function event(kind, category, reason, code, tail)
  return '{"event":' .. str(kind) .. ',"category":' .. category .. ',"reason":' .. str(reason) ..
         ',"reasonCode":' .. str(code) .. (tail or '') .. '}'
end
local function about(kind, category, reason, code, nick, remote, text, lineId, extra)
  local tail = ',"nickname":' .. str(nick) .. ',"remote":' .. (remote and 'true' or 'false')
  if text then tail = tail .. ',"text":' .. str(text) end
  if lineId then tail = tail .. ',"lineId":' .. lineId end
  return event(kind, category, reason, code, tail .. (extra or ''))
end
-- A kept line as a joiner is handed it; `line` is its decoded record.
local function backlogEvent(line, receiver)
  local sender = string.format('%.0f', line.user)
  return about('chat', 0, '', '', line.nickname, sender ~= receiver, line.text, string.format('%.0f', line.id),
               ',"backlog":true')
end
local function queue(user, e)
  local key = P .. 'events:' .. user
  local n = redis.call('RPUSH', key, e)
  if n > limit then redis.call('LTRIM', key, -limit, -1) end
  redis.call('PEXPIRE', key, keepMs)
  if n == 1 then pending[#pending + 1] = user end
end
local function remove(user, toLeaver)
  local member = P .. 'member:' .. user
  local fields = redis.call('HMGET', member, 'channel', 'nickname')
  if not fields[1] then return end
  local room = P .. 'channel:' .. fields[1]
  redis.call('ZREM', room, user)
  redis.call('ZREM', P .. 'active', user)
  redis.call('DEL', member)
  for _, e in ipairs(toLeaver) do queue(user, e) end
  for _, other in ipairs(redis.call('ZRANGE', room, 0, -1)) do
    queue(other, about('offline', 0, '', '', fields[2], true))
  end
end
local function sweep()
  local idle = redis.call('ZRANGEBYSCORE', P .. 'active', '-inf', string.format('%.0f', now - idleMs))
  table.sort(idle, function(a, b) return tonumber(a) < tonumber(b) end)
  for _, user in ipairs(idle) do
    local nick = redis.call('HGET', P .. 'member:' .. user, 'nickname') or ''
    remove(user, {about('chat', BANNED, 'removed from the channel for being idle', 'IdleTimeout', '', false, ''),
                  about('leave', TIMEOUT, 'removed from the channel for being idle', 'IdleTimeout', nick, false)})
    swept = swept + 1
  end
end
local function finish(result)
  if #pending > 0 then redis.call('PUBLISH', P .. 'pending', table.concat(pending, ',')) end
  return {result, swept}
end
local function refuse(user, category, reason, code)
  queue(user, about('chat', category, reason, code, '', false, ''))
end
)LUA";
}

// The category numbers come from the C++ constants, so the events written in Lua carry the same
// codes as the rest of the service.
std::string Constants() {
    return "local BANNED = " + std::to_string(CHAT_BANNED_CHAT) + "\nlocal TIMEOUT = " + std::to_string(CHAT_TIMEOUT) +
           "\nlocal NOT_IN_CHANNEL = " + std::to_string(CHAT_NOT_IN_CHANNEL) +
           "\nlocal BAD_MESSAGE = " + std::to_string(CHAT_BAD_MESSAGE) + "\n";
}

// The order matters: a Lua function sees only the locals declared above it, so the constants must
// come before sweep(), which uses BANNED and TIMEOUT, and both must come before the body.
RedisScript Script(const char* body) { return RedisScript(Constants() + Prelude() + body); }

// ARGV[5]: the channel count. Answers the member count of each channel.
const RedisScript& RowsScript() {
    // Sweeping first keeps idle members out of the counts. A channel nobody is in has no key, and
    // ZCARD answers 0 for it.
    static const RedisScript script = Script(R"LUA(
sweep()
local counts = {}
for i = 0, tonumber(ARGV[5]) - 1 do counts[#counts + 1] = redis.call('ZCARD', P .. 'channel:' .. i) end
return finish(counts)
)LUA");
    return script;
}

// ARGV[5..9]: user, nickname, channel index, capacity, backlog. Answers "ok", "already" or "full".
const RedisScript& JoinScript() {
    static const RedisScript script = Script(R"LUA(
local user, nick, index, capacity = ARGV[5], ARGV[6], ARGV[7], tonumber(ARGV[8])
sweep()
local member = P .. 'member:' .. user
local current = redis.call('HGET', member, 'channel')
if current == index then return finish('already') end
if current then remove(user, {}) end
local room = P .. 'channel:' .. index
if redis.call('ZCARD', room) >= capacity then return finish('full') end
local present = {}
for _, other in ipairs(redis.call('ZRANGE', room, 0, -1)) do
  local otherNick = redis.call('HGET', P .. 'member:' .. other, 'nickname') or ''
  present[#present + 1] = '{"nickname":' .. str(otherNick) .. ',"remote":true}'
  queue(other, about('join', 0, '', '', nick, true))
end
redis.call('ZADD', room, redis.call('INCR', P .. 'joins'), user)
redis.call('HSET', member, 'channel', index, 'nickname', nick, 'lastLine', '', 'lastLineMs', '0')
redis.call('ZADD', P .. 'active', ARGV[1], user)
queue(user, about('join', 0, '', '', nick, false))
queue(user, event('list', 0, '', '', ',"sessions":[' .. table.concat(present, ',') .. ']'))
for _, record in ipairs(redis.call('LRANGE', P .. 'lines:' .. index, -tonumber(ARGV[9]), -1)) do
  queue(user, backlogEvent(cjson.decode(record), user))
end
return finish('ok')
)LUA");
    return script;
}

// ARGV[5]: user.
const RedisScript& LeaveScript() {
    // The nickname is read before remove() deletes the hash, since the leaver's own event needs
    // it. A player who is in no channel, or whom the sweep has just removed, gets no "leave" event
    // from here, and the answer is still "ok".
    static const RedisScript script = Script(R"LUA(
local user = ARGV[5]
sweep()
local nick = redis.call('HGET', P .. 'member:' .. user, 'nickname')
if nick then remove(user, {about('leave', 0, '', '', nick, false)}) end
return finish('ok')
)LUA");
    return script;
}

// ARGV[5..9]: user, text, "1" when the line's shape is refused, the repeat window in ms, the lines kept.
const RedisScript& SendScript() {
    static const RedisScript script = Script(R"LUA(
local user, text, bad, repeatMs = ARGV[5], ARGV[6], ARGV[7] == '1', tonumber(ARGV[8])
sweep()
local member = P .. 'member:' .. user
local fields = redis.call('HMGET', member, 'channel', 'nickname', 'lastLine', 'lastLineMs')
if not fields[1] then
  refuse(user, NOT_IN_CHANNEL, 'not in a channel', 'NotInChannel')
  return finish('ok')
end
if bad then
  refuse(user, BAD_MESSAGE, 'the line is empty, too long or holds control characters', 'BadMessage')
  return finish('ok')
end
if text == fields[3] and now - tonumber(fields[4]) < repeatMs then
  refuse(user, BANNED, 'the same line again so soon', 'RepeatedChat')
  return finish('ok')
end
redis.call('HSET', member, 'lastLine', text, 'lastLineMs', ARGV[1])
redis.call('ZADD', P .. 'active', ARGV[1], user)
if redis.call('EXISTS', P .. 'lineIds') == 0 then redis.call('SET', P .. 'lineIds', ARGV[1]) end
local id = string.format('%.0f', redis.call('INCR', P .. 'lineIds'))
local lines = P .. 'lines:' .. fields[1]
redis.call('RPUSH', lines, '{"id":' .. id .. ',"user":' .. user .. ',"nickname":' .. str(fields[2]) ..
           ',"text":' .. str(text) .. ',"sentMs":' .. ARGV[1] .. '}')
redis.call('LTRIM', lines, -tonumber(ARGV[9]), -1)
for _, receiver in ipairs(redis.call('ZRANGE', P .. 'channel:' .. fields[1], 0, -1)) do
  queue(receiver, about('chat', 0, '', '', fields[2], receiver ~= user, text, id))
end
return finish('ok')
)LUA");
    return script;
}

// ARGV[5]: user. Answers the player's events (taken).
const RedisScript& PollScript() {
    // Reading and deleting in one script means no event can be queued between the two and lost. As
    // the sweep runs first, a player who has just timed out finds those events in this answer.
    // Polling does not count as activity.
    static const RedisScript script = Script(R"LUA(
local user = ARGV[5]
sweep()
local key = P .. 'events:' .. user
local events = redis.call('LRANGE', key, 0, -1)
redis.call('DEL', key)
return finish(events)
)LUA");
    return script;
}

// ARGV[5]: user. No sweep, as a logout takes only the player out.
const RedisScript& DropScript() {
    // The others in the channel still get their "offline" event, while the player gets none.
    // Events already waiting for the player stay until they are polled or expire.
    static const RedisScript script = Script(R"LUA(
remove(ARGV[5], {})
return finish('ok')
)LUA");
    return script;
}

// The operators' calls: no sweep, as each is about one player or one line.
// ARGV[5..8]: user, category, reason, reason code.
const RedisScript& NotifyScript() {
    static const RedisScript script = Script(R"LUA(
refuse(ARGV[5], tonumber(ARGV[6]), ARGV[7], ARGV[8])
return finish('ok')
)LUA");
    return script;
}

// ARGV[5..8]: user, category, reason, reason code.
const RedisScript& ExpelScript() {
    static const RedisScript script = Script(R"LUA(
local user, category, reason, code = ARGV[5], tonumber(ARGV[6]), ARGV[7], ARGV[8]
local notice = about('chat', category, reason, code, '', false, '')
local nick = redis.call('HGET', P .. 'member:' .. user, 'nickname')
if nick then remove(user, {notice, about('leave', category, reason, code, nick, false)})
else queue(user, notice) end
return finish('ok')
)LUA");
    return script;
}

// ARGV[5..6]: channel index, limit. Answers the records, oldest first.
const RedisScript& LinesScript() {
    static const RedisScript script = Script(R"LUA(
return finish(redis.call('LRANGE', P .. 'lines:' .. ARGV[5], -tonumber(ARGV[6]), -1))
)LUA");
    return script;
}

// ARGV[5..6]: line id, channel count. Answers {the removed record, its channel}, or {} when no channel keeps it.
const RedisScript& RemoveLineScript() {
    static const RedisScript script = Script(R"LUA(
local id = ARGV[5]
local head = '{"id":' .. id .. ','
local inEvent = '"lineId":' .. id .. '}'
for index = 0, tonumber(ARGV[6]) - 1 do
  local lines = P .. 'lines:' .. index
  for _, record in ipairs(redis.call('LRANGE', lines, 0, -1)) do
    if string.sub(record, 1, #head) == head then
      redis.call('LREM', lines, 0, record)
      for _, member in ipairs(redis.call('ZRANGE', P .. 'channel:' .. index, 0, -1)) do
        local key = P .. 'events:' .. member
        for _, e in ipairs(redis.call('LRANGE', key, 0, -1)) do
          if string.find(e, inEvent, 1, true) then redis.call('LREM', key, 0, e) end
        end
        queue(member, event('remove', 0, '', '', ',"lineId":' .. id))
      end
      return finish({record, index})
    end
  end
end
return finish({})
)LUA");
    return script;
}

}  // namespace

RedisChatRooms::RedisChatRooms(std::shared_ptr<RedisLink> redis, ChatSettings chatSettings, std::string keyPrefix)
    : link(std::move(redis)), settings(chatSettings), prefix(std::move(keyPrefix)) {
    // Takes the first generation as the one to compare with later. If Redis does not answer now,
    // it stays empty, and the first value read afterwards counts as unchanged.
    GenerationChanged();
}

// The subscriber's callbacks capture this object, so it is let go before the members they use are
// destroyed.
RedisChatRooms::~RedisChatRooms() { subscriber.reset(); }

bool RedisChatRooms::Listen(const std::string& url, std::function<void(bool lost)> reset, std::string& error) {
    onReset = std::move(reset);
    subscriber = RedisSubscriber::Start(
        url, {prefix + "pending", prefix + "ended", prefix + "moderation"},
        [this](std::string_view channel, std::string_view message) { Heard(channel, message); },
        [this] {
            // The link's own connections may still be holding off after the failure: a few tries,
            // and when Redis still does not say, the channels are taken for lost (a join again is harmless).
            std::optional<bool> changed;
            for (int attempt = 0; attempt < 10 && !changed; ++attempt) {
                if (attempt > 0) std::this_thread::sleep_for(link->Settings().reconnectInterval / 2);
                changed = GenerationChanged();
            }
            const bool lost = changed.value_or(true);
            if (lost && log) log("service: Redis came back without the chat channels; their members must join again");
            if (onReset) onReset(lost);
        },
        RedisSubscriberSettings{}, error);
    return subscriber != nullptr;
}

void RedisChatRooms::Heard(std::string_view channel, std::string_view message) {
    const std::string_view name = channel.size() > prefix.size() ? channel.substr(prefix.size()) : std::string_view();
    if (name == "moderation") {
        if (onModeration) onModeration(std::string(message));
        return;
    }
    const bool ended = name == "ended";
    const std::function<void(int64_t)>& told = ended ? onSessionsEnded : onPending;
    if (!told) return;
    while (!message.empty()) {
        const std::size_t comma = message.find(',');
        const std::string_view item = message.substr(0, comma);
        int64_t user = 0;
        auto [end, ec] = std::from_chars(item.data(), item.data() + item.size(), user);
        if (ec == std::errc() && end == item.data() + item.size()) told(user);
        if (comma == std::string_view::npos) break;
        message.remove_prefix(comma + 1);
    }
}

std::optional<bool> RedisChatRooms::GenerationChanged() {
    // NX lets only the first process set the value; the GET then gives every process the same one.
    // A Redis that came back empty lacks the key, so it gets a new random value.
    const RedisReply made = link->Command({"SET", prefix + "generation", RandomHex(16), "NX"});
    const RedisReply current = link->Command({"GET", prefix + "generation"});
    if (!made.Ok() || current.kind != RedisReply::Kind::String) return std::nullopt;
    std::lock_guard lock(generationMutex);
    // The new value is stored at once, so one loss is reported as changed only once; the next call
    // compares with the new value.
    const bool changed = !generation.empty() && generation != current.text;
    generation = current.text;
    return changed;
}

std::optional<RedisReply> RedisChatRooms::Run(const RedisScript& script, int64_t nowMs, std::vector<std::string> args) {
    // These four fill ARGV[1] to ARGV[4], in the order the shared Lua part reads them, so a
    // script's own arguments begin at ARGV[5]. The idle time is passed in milliseconds: a count of
    // 60 becomes 60000.
    std::vector<std::string> all = {std::to_string(nowMs), std::to_string(settings.idleTimeout.count() * 1000),
                                    std::to_string(CHAT_EVENT_QUEUE_LIMIT),
                                    std::to_string(std::chrono::milliseconds(REDIS_CHAT_EVENTS_KEPT).count())};
    all.insert(all.end(), std::make_move_iterator(args.begin()), std::make_move_iterator(args.end()));
    RedisReply reply = link->Eval(script, {prefix}, all);
    // finish() answers exactly two items, the result and the number swept; anything else is taken
    // as a failure.
    const bool ok = reply.kind == RedisReply::Kind::Array && reply.items.size() == 2;
    // Logs only when the state flips, so a run of failed calls gives one line, not one for each
    // call.
    if (reachable.exchange(ok) != ok && log)
        log(ok ? "service: the chat channels in Redis answer again"
               : "service: the chat channels in Redis cannot be reached: " + reply.text);
    if (!ok) return std::nullopt;
    if (log)
        for (int64_t i = 0; i < reply.items[1].AsInteger().value_or(0); ++i)
            log("service: chat member removed after the idle time-out");
    return std::move(reply.items[0]);
}

bool RedisChatRooms::ChannelRows(int64_t nowMs, json& rows) {
    const int32_t count = std::max<int32_t>(1, settings.channelCount);
    const auto counts = Run(RowsScript(), nowMs, {std::to_string(count)});
    // The counts are matched to channels by position, so a different length cannot be used. On
    // failure the caller's rows are left as they were.
    if (!counts || counts->items.size() != static_cast<std::size_t>(count)) return false;
    rows = json::array();
    for (int32_t i = 0; i < count; ++i)
        rows.push_back({{"uuid", ChatChannelUuid(i)},
                        {"joinedUserCount", counts->items[static_cast<std::size_t>(i)].AsInteger().value_or(0)},
                        {"maxUserCount", settings.capacity},
                        {"serverHostName", CHAT_HOST},
                        {"serverPort", std::to_string(CHAT_PORT)},
                        {"alias", ChatChannelAlias(i)}});
    return true;
}

ChatOutcome RedisChatRooms::Join(int64_t user, const std::string& nickname, const std::string& host, int64_t port,
                                 const std::string& uuid, int64_t nowMs) {
    int32_t index = -1;
    for (int32_t i = 0; i < std::max<int32_t>(1, settings.channelCount) && index < 0; ++i)
        if (ChatChannelUuid(i) == uuid) index = i;
    ChatOutcome refused;
    if (host != CHAT_HOST || port != CHAT_PORT) refused = {404, CHAT_NOT_CONNECTED, "no chat server at that address"};
    else if (index < 0) refused = {404, CHAT_CHANNEL_NOT_FOUND, "no channel with that uuid"};
    else if (nickname.empty()) refused = {403, CHAT_NO_NICKNAME, "a nickname is needed to chat"};
    const ChatOutcome down{503, CHAT_NOT_CONNECTED, "the chat server is down"};
    if (refused.status != 204) {  // refused before the channels are touched, but swept all the same
        json ignored;
        return ChannelRows(nowMs, ignored) ? refused : down;
    }
    const auto outcome = Run(JoinScript(), nowMs,
                             {std::to_string(user), nickname, std::to_string(index), std::to_string(settings.capacity),
                              std::to_string(CHAT_JOIN_BACKLOG)});
    if (!outcome) return down;
    if (outcome->text == "already") return {409, CHAT_ALREADY_IN_CHANNEL, "already in that channel"};
    if (outcome->text == "full") return {409, CHAT_CHANNEL_FULL, "the channel is full"};
    return {};
}

bool RedisChatRooms::Leave(int64_t user, int64_t nowMs) {
    // True means that Redis ran the script, also when the player was in no channel.
    return Run(LeaveScript(), nowMs, {std::to_string(user)}).has_value();
}

bool RedisChatRooms::Send(int64_t user, const std::string& text, int64_t nowMs) {
    const bool bad = !ChatLineShapeOk(text, settings.lineMaxCodePoints);
    return Run(SendScript(), nowMs,
               {std::to_string(user), bad ? std::string() : text, bad ? "1" : "0",
                std::to_string(settings.repeatWindow.count() * 1000), std::to_string(CHAT_LINES_KEPT)})
        .has_value();
}

bool RedisChatRooms::Poll(int64_t user, int64_t nowMs, json& events) {
    const auto taken = Run(PollScript(), nowMs, {std::to_string(user)});
    if (!taken) return false;
    events = json::array();
    for (const RedisReply& item : taken->items) {
        json e = json::parse(item.text, nullptr, false);
        if (e.is_object()) events.push_back(std::move(e));
        else if (log) log("service: a malformed chat event in Redis was dropped");
    }
    return true;
}

bool RedisChatRooms::SessionsEnded(int64_t user) {
    // Every process hears it, this one too; when Redis does not take it, this process at least is told.
    const RedisReply published = link->Command({"PUBLISH", prefix + "ended", std::to_string(user)});
    if (published.Ok() && subscriber) return true;
    if (onSessionsEnded) onSessionsEnded(user);
    return published.Ok();
}

bool RedisChatRooms::Drop(int64_t user) {
    // The time can be 0 because this script does not sweep, and the queues' expiry is a duration
    // rather than a point in time.
    return Run(DropScript(), 0, {std::to_string(user)}).has_value();
}

bool RedisChatRooms::Notify(int64_t user, int32_t category, const std::string& reason, const std::string& reasonCode) {
    return Run(NotifyScript(), 0, {std::to_string(user), std::to_string(category), reason, reasonCode}).has_value();
}

bool RedisChatRooms::Expel(int64_t user, int32_t category, const std::string& reason, const std::string& reasonCode) {
    return Run(ExpelScript(), 0, {std::to_string(user), std::to_string(category), reason, reasonCode}).has_value();
}

namespace {

// A kept line's record as the scripts write it; empty when it is not one.
std::optional<ChatLine> LineOf(const std::string& record, int32_t channel) {
    const json r = json::parse(record, nullptr, false);
    if (!r.is_object() || !r.contains("id") || !r["id"].is_number_integer() || !r.contains("user") ||
        !r["user"].is_number_integer() || !r.contains("text") || !r["text"].is_string() || !r.contains("nickname") ||
        !r["nickname"].is_string())
        return std::nullopt;
    return ChatLine{r["id"].get<int64_t>(), channel, r["user"].get<int64_t>(), r["nickname"].get<std::string>(),
                    r["text"].get<std::string>(), r.value("sentMs", int64_t{0})};
}

}  // namespace

bool RedisChatRooms::Lines(int32_t channel, std::size_t limit, std::vector<ChatLine>& lines) {
    lines.clear();
    if (channel < 0 || channel >= std::max<int32_t>(1, settings.channelCount) || limit == 0) return true;
    const auto records = Run(LinesScript(), 0, {std::to_string(channel), std::to_string(limit)});
    if (!records) return false;
    for (const RedisReply& item : records->items)
        if (auto line = LineOf(item.text, channel)) lines.push_back(std::move(*line));
        else if (log) log("service: a malformed chat line in Redis was skipped");
    return true;
}

bool RedisChatRooms::RemoveLine(int64_t lineId, std::optional<ChatLine>& removed) {
    removed.reset();
    const auto record = Run(RemoveLineScript(), 0,
                            {std::to_string(lineId), std::to_string(std::max<int32_t>(1, settings.channelCount))});
    if (!record) return false;
    if (record->items.size() != 2) return true;
    removed = LineOf(record->items[0].text, static_cast<int32_t>(record->items[1].AsInteger().value_or(0)));
    return true;
}

bool RedisChatRooms::Announce(const std::string& what) {
    const RedisReply published = link->Command({"PUBLISH", prefix + "moderation", what});
    if (published.Ok() && subscriber) return true;
    if (onModeration) onModeration(what);
    return published.Ok();
}

}  // namespace bh
