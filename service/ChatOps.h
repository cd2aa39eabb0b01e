// The service's chat operations: the chat server's status, the public channel list, joining,
// leaving, sending and polling, checked and answered as the protocol says, on the channels of this
// process (ChatRooms) or of the cluster in Redis (RedisChatRooms); the switch that takes the chat
// server down, and what a logout or a front's ended chat socket asks of the channels. And the
// operators' moderation: a sanction is read from the store at each join and line (so it holds on
// every process at once), a ban or a removed line acts on the channels, and a new filter list is
// announced through the channels so that every process reads it again. Owns the channels, the Redis
// link they use and the live filter list; not the rules inside the channels (the hubs), the rows of
// the moderation (ChatModeration) nor the accounts.
#pragma once

#include <nlohmann/json.hpp>

#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "service/BackendService.h"
#include "service/ChatModeration.h"
#include "service/Operation.h"

namespace bh {

class ChatHub;
class RedisLink;

class ChatOps {
public:
    // The channels in this process.
    explicit ChatOps(const BackendServiceConfig& config);
    ~ChatOps();
    ChatOps(const ChatOps&) = delete;
    ChatOps& operator=(const ChatOps&) = delete;

    // With redisUrl: the channels move to Redis (and, with a pushing owner, its notices are heard).
    bool OpenInRedis(std::string& error);

    ops::Answer Status();
    ops::Answer Channels(ops::Request& r, const nlohmann::json& args);
    ops::Answer Join(ops::Request& r, const nlohmann::json& args);
    ops::Answer Leave(ops::Request& r, const nlohmann::json& args);
    ops::Answer Send(ops::Request& r, const nlohmann::json& args);
    ops::Answer Poll(ops::Request& r, const nlohmann::json& args);

    void SetServerUp(bool up) { serverUp = up; }
    // A logout: the player leaves its channel, and every process is told its sessions have ended.
    // Either failing is logged; the logout stands.
    void SessionsEnded(int64_t user);
    bool LeaveOnSocketEnd(int64_t user);
    nlohmann::json TakeEvents(int64_t user, bool filter, char32_t replacement, int64_t nowMs);

    // The operators' calls. A store step runs as one transaction through `inStore` (writes or only
    // reads), which answers as the protocol does and says whether it committed.
    using StoreStep = std::function<ops::Answer(ops::Request&)>;
    using InStore = std::function<nlohmann::json(bool writes, const StoreStep& step, bool& committed)>;
    nlohmann::json Moderate(const std::string& action, const nlohmann::json& args, const std::string& by,
                            const InStore& inStore);
    // How this process reads the filter list from the store (set once the store is open); it is read
    // at once, and again whenever a process announces a new one or the channels' link came back.
    void ReadFilterWith(std::function<bool(std::vector<std::string>&)> read);

private:
    ops::Answer CheckType(const nlohmann::json& args);
    void Heard(const std::string& what);
    void ReadFilter();
    void Wire(ChatHub& to);

    const BackendServiceConfig& config;
    std::shared_ptr<RedisLink> redis;  // with redisUrl; outlives the hub that uses it
    std::unique_ptr<ChatHub> hub;
    std::atomic<bool> serverUp{true};
    ChatModeration moderation;  // the live filter list
    std::mutex readerMutex;
    std::function<bool(std::vector<std::string>&)> filterReader;
};

}  // namespace bh
