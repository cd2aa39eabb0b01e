// What the service asks of its public chat channels, wherever they live: in this process
// (ChatRooms) or in Redis for every process of a cluster (RedisChatRooms). Both keep the same rules
// (capacity, the repeated-line block, the idle time-out, the per-player event queue) and hand out the
// very same event objects; a false return or a 503 outcome means the channels cannot be reached now
// (as a chat server that is down). Thread-safe. Owns no accounts: the service checks the session and
// passes the player's id and nickname. The word filter is applied at delivery, here too.
#pragma once

#include <nlohmann/json.hpp>

#include <chrono>
#include <cstdint>
#include <functional>
#include <string>
#include <string_view>

namespace bh {

inline constexpr const char* CHAT_HOST = "chat.embedded";
inline constexpr int64_t CHAT_PORT = 7000;
inline constexpr std::size_t CHAT_EVENT_QUEUE_LIMIT = 500;  // per player; the oldest drop first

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

// The seeded channels' names, the same in every process.
std::string ChatChannelUuid(int32_t index);
std::string ChatChannelAlias(int32_t index);
// The line is one the channels accept: 1 to `maxCodePoints` code points of UTF-8, no control characters.
bool ChatLineShapeOk(const std::string& text, std::size_t maxCodePoints);
// Masks the filtered words in the chat lines among `events` (a poll's answer), in place.
void FilterChatLines(nlohmann::json& events, char32_t replacement);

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
    // Takes the player's pending events; chat lines pass the word filter when `filter` is set.
    virtual bool Poll(int64_t user, bool filter, char32_t replacement, int64_t nowMs, nlohmann::json& events) = 0;
    // Takes the player out of any channel without a word to them (logout); the others see them go.
    virtual bool Drop(int64_t user) = 0;
    // Tells every process on these channels that all of the player's sessions have ended (so that
    // its chat sockets close): `onSessionsEnded` runs in each, this one included.
    virtual bool SessionsEnded(int64_t user) = 0;
    // Whether the last call reached the channels.
    virtual bool Reachable() const = 0;

    std::function<void(std::string_view)> log;
    // Called when a player's event queue goes from empty to not empty, so a pushing transport can take
    // them without polling every player. It must not call back into the hub.
    std::function<void(int64_t user)> onPending;
    // Called (from inside a call, or from the hub's own thread) with a player whose sessions have all
    // ended. It must not call back into the hub.
    std::function<void(int64_t user)> onSessionsEnded;
};

}  // namespace bh
