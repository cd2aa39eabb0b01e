#include "service/ChatRooms.h"

#include <algorithm>
#include <cstdio>

#include "kit/Text.h"

namespace bh {
namespace {

using json = nlohmann::json;

// The words the filter masks (lower case). A small example list; a real one is a setting.
constexpr std::u32string_view FILTER_WORDS[] = {U"fuck", U"shit", U"bitch", U"씨발", U"시발", U"병신", U"개새끼", U"존나"};

json Event(const char* kind, int32_t category, std::string reason, std::string reasonCode) {
    return json{{"event", kind}, {"category", category}, {"reason", std::move(reason)}, {"reasonCode", std::move(reasonCode)}};
}

json About(json event, const std::string& nickname, bool remote) {
    event["nickname"] = nickname;
    event["remote"] = remote;
    return event;
}

}  // namespace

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

void FilterChatLines(json& events, char32_t replacement) {
    for (json& e : events)
        if (e.is_object() && e.value("event", json()) == "chat" && e.value("category", json()) == CHAT_SUCCESS &&
            e.contains("text") && e["text"].is_string())
            e["text"] = FilterWords(e["text"].get<std::string>(), FILTER_WORDS, replacement);
}

ChatRooms::ChatRooms(ChatSettings chatSettings) : settings(chatSettings) {
    for (int32_t i = 0; i < std::max<int32_t>(1, settings.channelCount); ++i)
        channels.push_back(Channel{ChatChannelUuid(i), ChatChannelAlias(i), {}});
}

void ChatRooms::Queue(int64_t user, json event) {
    std::vector<json>& queue = events[user];
    const bool wasEmpty = queue.empty();
    if (queue.size() >= CHAT_EVENT_QUEUE_LIMIT) queue.erase(queue.begin());
    queue.push_back(std::move(event));
    if (wasEmpty && onPending) onPending(user);
}

void ChatRooms::Remove(int64_t user, const std::vector<json>& toLeaver) {
    auto it = members.find(user);
    if (it == members.end()) return;
    Channel& channel = channels[it->second.channel];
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
    return {};
}

bool ChatRooms::Leave(int64_t user, int64_t nowMs) {
    std::lock_guard lock(mutex);
    SweepIdle(nowMs);
    auto it = members.find(user);
    if (it == members.end()) return true;
    Remove(user, {About(Event("leave", CHAT_SUCCESS, "", ""), it->second.nickname, false)});
    return true;
}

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
    for (int64_t receiver : channels[member.channel].members) {
        json line = About(Event("chat", CHAT_SUCCESS, "", ""), member.nickname, receiver != user);
        line["text"] = text;
        Queue(receiver, std::move(line));
    }
    return true;
}

bool ChatRooms::Poll(int64_t user, bool filter, char32_t replacement, int64_t nowMs, json& out) {
    std::lock_guard lock(mutex);
    SweepIdle(nowMs);
    out = json::array();
    auto it = events.find(user);
    if (it == events.end()) return true;
    for (json& e : it->second) out.push_back(std::move(e));
    events.erase(it);
    if (filter) FilterChatLines(out, replacement);
    return true;
}

}  // namespace bh
