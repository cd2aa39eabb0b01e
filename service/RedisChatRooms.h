// The public chat channels in Redis, shared by every service process on it: each operation is one
// Lua script (so each channel has one order of events for all its members), the events wait in a
// list per player (the newest CHAT_EVENT_QUEUE_LIMIT), and a PUBLISH names the players whose queue
// has just become non-empty, so the process that holds such a player's socket takes and pushes them;
// another PUBLISH names the players whose sessions have all ended, so every process closes their sockets,
// and a third what the operators changed (the filter list), so every process reads it again.
// The same rules and the same event objects as ChatRooms. A Redis that cannot be reached makes the
// calls fail (the chat is down); a Redis that comes back without the channels (restarted empty) is
// noticed by the subscriber, and the owner is told so that its clients join again.
// Owns its subscriber; shares the Redis link with the rest of the service.
#pragma once

#include <atomic>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "service/ChatHub.h"
#include "service/RedisLink.h"

namespace bh {

inline constexpr const char* REDIS_CHAT_PREFIX = "bh:chat:";
// An event list nobody takes from expires this long after its last event.
inline constexpr std::chrono::hours REDIS_CHAT_EVENTS_KEPT{24};

class RedisChatRooms final : public ChatHub {
public:
    RedisChatRooms(std::shared_ptr<RedisLink> link, ChatSettings settings, std::string prefix = REDIS_CHAT_PREFIX);
    ~RedisChatRooms() override;

    // Starts the subscriber on `url` (when a pushing owner wants the pending notices or the resets).
    // `onReset(lost)` runs on the subscriber's thread after it reconnected: `lost` when Redis has
    // lost the channels meanwhile (its members must join again), else only notices may be missed.
    bool Listen(const std::string& url, std::function<void(bool lost)> onReset, std::string& error);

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
    bool Announce(const std::string& what) override;
    bool SessionsEnded(int64_t user) override;
    bool Reachable() const override { return reachable.load(); }

private:
    // Runs one operation's script; its result (the reply's first item), or empty when Redis failed.
    std::optional<RedisReply> Run(const RedisScript& script, int64_t nowMs, std::vector<std::string> args);
    // Reads the channels' generation mark, making one when missing: whether it differs from the last
    // one seen; empty when Redis did not answer.
    std::optional<bool> GenerationChanged();
    void Heard(std::string_view channel, std::string_view message);

    std::shared_ptr<RedisLink> link;
    ChatSettings settings;
    std::string prefix;
    std::atomic<bool> reachable{true};
    std::mutex generationMutex;
    std::string generation;
    std::function<void(bool lost)> onReset;
    std::unique_ptr<RedisSubscriber> subscriber;  // last: stopped first
};

}  // namespace bh
