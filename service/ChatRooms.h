// The public chat channels of one process, in memory: who is in which channel, each player's
// pending events, each channel's newest lines, the repeated-line block and the idle time-out (a
// restart of the service empties the channels). The hub without --redis; its own lock serialises
// every call.
#pragma once

#include "service/ChatHub.h"

#include <chrono>
#include <deque>
#include <cstdint>
#include <mutex>
#include <map>
#include <string>
#include <string_view>
#include <vector>

namespace bh {

class ChatRooms final : public ChatHub {
public:
    explicit ChatRooms(ChatSettings settings);

    bool ChannelRows(int64_t nowMs, nlohmann::json& rows) override;
    ChatOutcome Join(int64_t user, const std::string& nickname, const std::string& host, int64_t port,
                     const std::string& uuid, int64_t nowMs) override;
    bool Leave(int64_t user, int64_t nowMs) override;
    bool Send(int64_t user, const std::string& text, int64_t nowMs) override;
    bool Poll(int64_t user, int64_t nowMs, nlohmann::json& events) override;
    bool Drop(int64_t user) override;
    bool Notify(int64_t user, int32_t category, const std::string& reason, const std::string& reasonCode) override;
    bool Expel(int64_t user, int32_t category, const std::string& reason, const std::string& reasonCode) override;
    bool Lines(int32_t channel, std::size_t limit, std::vector<ChatLine>& lines) override;
    bool RemoveLine(int64_t lineId, std::optional<ChatLine>& removed) override;
    bool Announce(const std::string& what) override {
        if (onModeration) onModeration(what);
        return true;
    }
    bool SessionsEnded(int64_t user) override {
        if (onSessionsEnded) onSessionsEnded(user);
        return true;
    }
    bool Reachable() const override { return true; }

private:
    struct Channel {
        std::string uuid;
        std::string alias;
        std::vector<int64_t> members;
        std::deque<ChatLine> lines;  // the newest CHAT_LINES_KEPT
    };
    struct Member {
        std::size_t channel = 0;
        std::string nickname;
        int64_t lastActiveMs = 0;
        std::string lastLine;
        int64_t lastLineMs = 0;
    };

    std::mutex mutex;
    ChatSettings settings;
    std::vector<Channel> channels;
    std::map<int64_t, Member> members;
    std::map<int64_t, std::vector<nlohmann::json>> events;
    int64_t lastLineId = 0;

    void Queue(int64_t user, nlohmann::json event);
    void Remove(int64_t user, const std::vector<nlohmann::json>& toLeaver);
    void RefuseLine(int64_t user, int32_t category, std::string reason, std::string reasonCode);
    void SweepIdle(int64_t nowMs);
};

}  // namespace bh
