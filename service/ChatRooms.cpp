#include "service/ChatRooms.h"

#include <algorithm>
#include <cstdio>

#include "kit/Text.h"

namespace bh {
namespace {

using json = nlohmann::json;

json Event(const char* kind, int32_t category, std::string reason, std::string reasonCode) {
    return json{{"event", kind}, {"category", category}, {"reason", std::move(reason)}, {"reasonCode", std::move(reasonCode)}};
}

// `remote` is false when the event concerns the receiver's own action and true when it tells of
// another player.
json About(json event, const std::string& nickname, bool remote) {
    event["nickname"] = nickname;
    event["remote"] = remote;
    return event;
}

// A line as its receiver gets it: as it is sent, or handed to a joiner from the kept lines.
json LineEvent(const ChatLine& line, int64_t receiver, bool backlog) {
    json e = About(Event("chat", CHAT_SUCCESS, "", ""), line.nickname, receiver != line.user);
    e["text"] = line.text;
    e["lineId"] = line.id;
    if (backlog) e["backlog"] = true;
    return e;
}

}  // namespace

// Numbering starts at one: index 0 gives "public-0001-7c1e-4b8a-a3d2".
std::string ChatChannelUuid(int32_t index) {
    char uuid[80];
    std::snprintf(uuid, sizeof uuid, "public-%04d-7c1e-4b8a-a3d2", index + 1);
    return uuid;
}

std::string ChatChannelAlias(int32_t index) { return "바다 광장 " + std::to_string(index + 1); }

bool ChatLineShapeOk(const std::string& text, std::size_t maxCodePoints) {
    const auto points = DecodeUtf8(text);
    return points && !points->empty() && points->size() <= maxCodePoints && !HasForbiddenCodePoints(*points);
}

ChatRooms::ChatRooms(ChatSettings chatSettings) : settings(chatSettings) {
    for (int32_t i = 0; i < std::max<int32_t>(1, settings.channelCount); ++i)
        channels.push_back(Channel{ChatChannelUuid(i), ChatChannelAlias(i), {}, {}});
}

// The caller holds the mutex, and `onPending` runs under it. At 500 waiting events the oldest is
// dropped before the new one goes in, so the length stays at 500. Only the first event after an
// empty queue notifies; later ones wait for the same poll.
void ChatRooms::Queue(int64_t user, json event) {
    std::vector<json>& queue = events[user];
    const bool wasEmpty = queue.empty();
    if (queue.size() >= CHAT_EVENT_QUEUE_LIMIT) queue.erase(queue.begin());
    queue.push_back(std::move(event));
    if (wasEmpty && onPending) onPending(user);
}

// Does nothing for a user in no channel. The caller holds the mutex.
void ChatRooms::Remove(int64_t user, const std::vector<json>& toLeaver) {
    auto it = members.find(user);
    if (it == members.end()) return;
    Channel& channel = channels[it->second.channel];
    // Copied because the record is erased before the others are told who went offline.
    const std::string nickname = it->second.nickname;
    std::erase(channel.members, user);
    members.erase(it);
    for (const json& e : toLeaver) Queue(user, e);
    for (int64_t other : channel.members) Queue(other, About(Event("offline", CHAT_SUCCESS, "", ""), nickname, true));
}

bool ChatRooms::Drop(int64_t user) {
    std::lock_guard lock(mutex);
    Remove(user, {});
    return true;
}

void ChatRooms::SweepIdle(int64_t nowMs) {
    // Ids are gathered first, since Remove erases from `members` and would break the loop over it.
    // With a 600 s time-out, a member goes once 600000 ms have passed since joining or the last
    // accepted line; polling does not count as activity.
    std::vector<int64_t> idle;
    for (const auto& [user, member] : members)
        if (nowMs - member.lastActiveMs >= settings.idleTimeout.count() * 1000) idle.push_back(user);
    for (int64_t user : idle) {
        // A notice the game shows as a chat line, then the leave itself.
        json notice = About(Event("chat", CHAT_BANNED_CHAT, "removed from the channel for being idle", "IdleTimeout"), "", false);
        notice["text"] = "";
        json leave = About(Event("leave", CHAT_TIMEOUT, "removed from the channel for being idle", "IdleTimeout"),
                           members[user].nickname, false);
        Remove(user, {notice, leave});
        if (log) log("service: chat member removed after the idle time-out");
    }
}

bool ChatRooms::ChannelRows(int64_t nowMs, json& rows) {
    std::lock_guard lock(mutex);
    SweepIdle(nowMs);
    rows = json::array();
    for (const Channel& channel : channels)
        rows.push_back({{"uuid", channel.uuid},
                        {"joinedUserCount", static_cast<int64_t>(channel.members.size())},
                        {"maxUserCount", settings.capacity},
                        {"serverHostName", CHAT_HOST},
                        {"serverPort", std::to_string(CHAT_PORT)},
                        {"alias", channel.alias}});
    return true;
}

ChatOutcome ChatRooms::Join(int64_t user, const std::string& nickname, const std::string& host, int64_t port,
                            const std::string& uuid, int64_t nowMs) {
    std::lock_guard lock(mutex);
    SweepIdle(nowMs);
    if (host != CHAT_HOST || port != CHAT_PORT) return {404, CHAT_NOT_CONNECTED, "no chat server at that address"};
    auto channel = std::find_if(channels.begin(), channels.end(), [&](const Channel& c) { return c.uuid == uuid; });
    if (channel == channels.end()) return {404, CHAT_CHANNEL_NOT_FOUND, "no channel with that uuid"};
    if (nickname.empty()) return {403, CHAT_NO_NICKNAME, "a nickname is needed to chat"};
    const std::size_t index = static_cast<std::size_t>(channel - channels.begin());
    if (auto it = members.find(user); it != members.end()) {
        if (it->second.channel == index) return {409, CHAT_ALREADY_IN_CHANNEL, "already in that channel"};
        Remove(user, {});
    }
    if (static_cast<int32_t>(channel->members.size()) >= settings.capacity) return {409, CHAT_CHANNEL_FULL, "the channel is full"};

    json present = json::array();
    for (int64_t other : channel->members) {
        present.push_back({{"nickname", members[other].nickname}, {"remote", true}});
        Queue(other, About(Event("join", CHAT_SUCCESS, "", ""), nickname, true));
    }
    channel->members.push_back(user);
    members[user] = Member{index, nickname, nowMs, "", 0};
    Queue(user, About(Event("join", CHAT_SUCCESS, "", ""), nickname, false));
    json list = Event("list", CHAT_SUCCESS, "", "");
    list["sessions"] = std::move(present);
    Queue(user, std::move(list));
    const std::size_t backlog = std::min(CHAT_JOIN_BACKLOG, channel->lines.size());
    for (auto line = channel->lines.end() - static_cast<std::ptrdiff_t>(backlog); line != channel->lines.end(); ++line)
        Queue(user, LineEvent(*line, user, true));
    return {};
}

bool ChatRooms::Leave(int64_t user, int64_t nowMs) {
    std::lock_guard lock(mutex);
    SweepIdle(nowMs);
    auto it = members.find(user);
    if (it == members.end()) return true;
    // The nickname is copied into the event before Remove erases the record that `it` points to.
    Remove(user, {About(Event("leave", CHAT_SUCCESS, "", ""), it->second.nickname, false)});
    return true;
}

// Only the sender sees a refusal; its text is empty, so the refused line is not echoed.
void ChatRooms::RefuseLine(int64_t user, int32_t category, std::string reason, std::string reasonCode) {
    json refused = About(Event("chat", category, std::move(reason), std::move(reasonCode)), "", false);
    refused["text"] = "";
    Queue(user, std::move(refused));
}

bool ChatRooms::Send(int64_t user, const std::string& text, int64_t nowMs) {
    std::lock_guard lock(mutex);
    SweepIdle(nowMs);
    auto it = members.find(user);
    if (it == members.end()) {
        RefuseLine(user, CHAT_NOT_IN_CHANNEL, "not in a channel", "NotInChannel");
        return true;
    }
    if (!ChatLineShapeOk(text, settings.lineMaxCodePoints)) {
        RefuseLine(user, CHAT_BAD_MESSAGE, "the line is empty, too long or holds control characters", "BadMessage");
        return true;
    }
    Member& member = it->second;
    if (text == member.lastLine && nowMs - member.lastLineMs < settings.repeatWindow.count() * 1000) {
        RefuseLine(user, CHAT_BANNED_CHAT, "the same line again so soon", "RepeatedChat");
        return true;
    }
    member.lastLine = text;
    member.lastLineMs = nowMs;
    member.lastActiveMs = nowMs;
    Channel& channel = channels[member.channel];
    lastLineId = lastLineId == 0 ? nowMs + 1 : lastLineId + 1;
    channel.lines.push_back(ChatLine{lastLineId, static_cast<int32_t>(member.channel), user, member.nickname, text, nowMs});
    if (channel.lines.size() > CHAT_LINES_KEPT) channel.lines.pop_front();
    for (int64_t receiver : channel.members) Queue(receiver, LineEvent(channel.lines.back(), receiver, false));
    return true;
}

bool ChatRooms::Poll(int64_t user, int64_t nowMs, json& out) {
    std::lock_guard lock(mutex);
    SweepIdle(nowMs);
    out = json::array();
    auto it = events.find(user);
    if (it == events.end()) return true;
    for (json& e : it->second) out.push_back(std::move(e));
    events.erase(it);
    return true;
}

bool ChatRooms::Notify(int64_t user, int32_t category, const std::string& reason, const std::string& reasonCode) {
    std::lock_guard lock(mutex);
    RefuseLine(user, category, reason, reasonCode);
    return true;
}

bool ChatRooms::Expel(int64_t user, int32_t category, const std::string& reason, const std::string& reasonCode) {
    std::lock_guard lock(mutex);
    json notice = About(Event("chat", category, reason, reasonCode), "", false);
    notice["text"] = "";
    auto it = members.find(user);
    if (it == members.end()) {
        Queue(user, std::move(notice));
        return true;
    }
    json leave = About(Event("leave", category, reason, reasonCode), it->second.nickname, false);
    Remove(user, {notice, leave});
    return true;
}

bool ChatRooms::Lines(int32_t channel, std::size_t limit, std::vector<ChatLine>& out) {
    std::lock_guard lock(mutex);
    out.clear();
    if (channel < 0 || static_cast<std::size_t>(channel) >= channels.size()) return true;
    const std::deque<ChatLine>& kept = channels[static_cast<std::size_t>(channel)].lines;
    out.assign(kept.end() - static_cast<std::ptrdiff_t>(std::min(limit, kept.size())), kept.end());
    return true;
}

bool ChatRooms::RemoveLine(int64_t lineId, std::optional<ChatLine>& removed) {
    std::lock_guard lock(mutex);
    removed.reset();
    for (Channel& channel : channels) {
        auto line = std::find_if(channel.lines.begin(), channel.lines.end(), [&](const ChatLine& l) { return l.id == lineId; });
        if (line == channel.lines.end()) continue;
        removed = *line;
        channel.lines.erase(line);
        for (int64_t member : channel.members) {
            if (auto queue = events.find(member); queue != events.end())
                std::erase_if(queue->second, [&](const json& e) { return e.value("lineId", int64_t{0}) == lineId; });
            json gone = Event("remove", CHAT_SUCCESS, "", "");
            gone["lineId"] = lineId;
            Queue(member, std::move(gone));
        }
        break;
    }
    return true;
}

}  // namespace bh
