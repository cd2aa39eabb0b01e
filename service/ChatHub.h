// What the service asks of its public chat channels, wherever they live: in this process
// (ChatRooms) or in Redis for every process of a cluster (RedisChatRooms). Both keep the same rules
// (capacity, the repeated-line block, the idle time-out, the per-player event queue) and hand out the
// very same event objects; a false return or a 503 outcome means the channels cannot be reached now
// (as a chat server that is down). Thread-safe. Owns no accounts: the service checks the session and
// passes the player's id and nickname. Each channel keeps its newest lines (with their ids), which a
// joiner is handed and an operator lists or removes. The word filter is not theirs: the service
// applies it at delivery (service/ChatModeration.h), nor are the sanctions, which it checks first.
#pragma once

#include <nlohmann/json.hpp>

#include <chrono>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace bh {

inline constexpr const char* CHAT_HOST = "chat.embedded";
inline constexpr int64_t CHAT_PORT = 7000;
inline constexpr std::size_t CHAT_EVENT_QUEUE_LIMIT = 500;  // per player; the oldest drop first
inline constexpr std::size_t CHAT_LINES_KEPT = 200;         // per channel, for operators; the oldest drop first
inline constexpr std::size_t CHAT_JOIN_BACKLOG = 20;        // the newest lines a joiner is handed

// Error categories of chat events and joins, as the client's ErrorCategory numbers them.
inline constexpr int32_t CHAT_SUCCESS = 0;
inline constexpr int32_t CHAT_NOT_CONNECTED = 2;
inline constexpr int32_t CHAT_CHANNEL_NOT_FOUND = 3;
inline constexpr int32_t CHAT_CHANNEL_FULL = 4;
inline constexpr int32_t CHAT_NOT_IN_CHANNEL = 5;
inline constexpr int32_t CHAT_ALREADY_IN_CHANNEL = 6;
inline constexpr int32_t CHAT_BAD_MESSAGE = 7;
inline constexpr int32_t CHAT_NO_NICKNAME = 8;
inline constexpr int32_t CHAT_TIMEOUT = 9;
inline constexpr int32_t CHAT_BANNED_CHAT = 12;

struct ChatSettings {
    int32_t channelCount = 2;
    int32_t capacity = 100;
    std::chrono::seconds idleTimeout{600};
    std::chrono::seconds repeatWindow{30};
    std::size_t lineMaxCodePoints = 100;
};

// A join's outcome: 204, or a failure status with its category and message (503: unreachable).
struct ChatOutcome {
    int status = 204;
    int32_t category = CHAT_SUCCESS;
    std::string message;
};

// One line a channel keeps. Its id is unique over the channels (ids rise; the first of a fresh hub
// is its clock reading in ms, so the ids of a restarted hub do not meet its earlier ones').
struct ChatLine {
    int64_t id = 0;
    int32_t channel = 0;
    int64_t user = 0;
    std::string nickname;
    std::string text;
    int64_t sentMs = 0;
};

// The seeded channels' names, the same in every process.
std::string ChatChannelUuid(int32_t index);
std::string ChatChannelAlias(int32_t index);
// The line is one the channels accept: 1 to `maxCodePoints` code points of UTF-8, no control characters.
bool ChatLineShapeOk(const std::string& text, std::size_t maxCodePoints);

class ChatHub {
public:
    virtual ~ChatHub() = default;

    // The channel list rows: "uuid", "joinedUserCount", "maxUserCount", "serverHostName", "serverPort", "alias".
    virtual bool ChannelRows(int64_t nowMs, nlohmann::json& rows) = 0;
    virtual ChatOutcome Join(int64_t user, const std::string& nickname, const std::string& host, int64_t port,
                             const std::string& uuid, int64_t nowMs) = 0;
    virtual bool Leave(int64_t user, int64_t nowMs) = 0;
    // Queues the line for everyone in the sender's channel, or a refusal event for the sender alone.
    virtual bool Send(int64_t user, const std::string& text, int64_t nowMs) = 0;
    // Takes the player's pending events (the word filter is the caller's).
    virtual bool Poll(int64_t user, int64_t nowMs, nlohmann::json& events) = 0;
    // Takes the player out of any channel without a word to them (logout); the others see them go.
    virtual bool Drop(int64_t user) = 0;
    // Tells every process on these channels that all of the player's sessions have ended (so that
    // its chat sockets close): `onSessionsEnded` runs in each, this one included.
    virtual bool SessionsEnded(int64_t user) = 0;
    // Queues one notice for the player alone: a chat event of `category` whose reason the game shows
    // (a line refused for a sanction, a join refused, a mute told), in or out of a channel.
    virtual bool Notify(int64_t user, int32_t category, const std::string& reason, const std::string& reasonCode) = 0;
    // Takes the player out of its channel with a notice and a leave event of `category` (a ban);
    // the others see them go. The notice is queued even when they were in no channel.
    virtual bool Expel(int64_t user, int32_t category, const std::string& reason, const std::string& reasonCode) = 0;
    // The newest `limit` lines the channel keeps, oldest first.
    virtual bool Lines(int32_t channel, std::size_t limit, std::vector<ChatLine>& lines) = 0;
    // Takes the line out of its channel's kept lines and out of its members' pending events, and
    // tells every member with a "remove" event, so that a client holding it drops it. `removed`
    // is the line, or empty when no channel keeps it (any more).
    virtual bool RemoveLine(int64_t lineId, std::optional<ChatLine>& removed) = 0;
    // Tells every process on these channels that the operators changed `what` (the filter list) in
    // the store, so that each reads it again: `onModeration` runs in each, this one included.
    virtual bool Announce(const std::string& what) = 0;
    // Whether the last call reached the channels.
    virtual bool Reachable() const = 0;

    std::function<void(std::string_view)> log;
    // Called when a player's event queue goes from empty to not empty, so a pushing transport can take
    // them without polling every player. It must not call back into the hub.
    std::function<void(int64_t user)> onPending;
    // Called (from inside a call, or from the hub's own thread) with a player whose sessions have all
    // ended. It must not call back into the hub.
    std::function<void(int64_t user)> onSessionsEnded;
    // Called (from inside a call, or from the hub's own thread) with what Announce named. It must not
    // call back into the hub.
    std::function<void(const std::string& what)> onModeration;
};

}  // namespace bh
