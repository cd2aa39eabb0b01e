// The backend's public chat channels: who is in which channel, each player's pending events, the
// repeated-line block, the idle time-out and the word filter applied at delivery. In memory only
// (a restart of the service empties the channels). Owns no accounts: the service checks the session
// and hands over the player's id and nickname; the caller serialises access.
#pragma once

#include <nlohmann/json.hpp>

#include <chrono>
#include <cstdint>
#include <functional>
#include <map>
#include <string>
#include <string_view>
#include <vector>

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

// A join's outcome: 204, or a failure status with its category and message.
struct ChatOutcome {
    int status = 204;
    int32_t category = CHAT_SUCCESS;
    std::string message;
};

class ChatRooms {
public:
    explicit ChatRooms(ChatSettings settings);

    // The channel list rows: "uuid", "joinedUserCount", "maxUserCount", "serverHostName", "serverPort", "alias".
    nlohmann::json ChannelRows(int64_t nowMs);
    ChatOutcome Join(int64_t user, const std::string& nickname, const std::string& host, int64_t port,
                     const std::string& uuid, int64_t nowMs);
    void Leave(int64_t user, int64_t nowMs);
    // Queues the line for everyone in the sender's channel, or a refusal event for the sender alone.
    void Send(int64_t user, const std::string& text, int64_t nowMs);
    // Takes the player's pending events; chat lines pass the word filter when `filter` is set.
    nlohmann::json Poll(int64_t user, bool filter, char32_t replacement, int64_t nowMs);
    // Takes the player out of any channel without a word to them (logout); the others see them go.
    void Drop(int64_t user);

    std::function<void(std::string_view)> log;
    // Called (under the caller's serialisation) when a player's event queue goes from empty to not
    // empty, so a pushing transport can take them without polling every player.
    std::function<void(int64_t user)> onPending;

private:
    struct Channel {
        std::string uuid;
        std::string alias;
        std::vector<int64_t> members;
    };
    struct Member {
        std::size_t channel = 0;
        std::string nickname;
        int64_t lastActiveMs = 0;
        std::string lastLine;
        int64_t lastLineMs = 0;
    };

    ChatSettings settings;
    std::vector<Channel> channels;
    std::map<int64_t, Member> members;
    std::map<int64_t, std::vector<nlohmann::json>> events;

    void Queue(int64_t user, nlohmann::json event);
    void Remove(int64_t user, const std::vector<nlohmann::json>& toLeaver);
    void RefuseLine(int64_t user, int32_t category, std::string reason, std::string reasonCode);
    void SweepIdle(int64_t nowMs);
};

}  // namespace bh
