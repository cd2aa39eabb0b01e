// The service's chat operations: the chat server's status, the public channel list, joining,
// leaving, sending and polling, checked and answered as the protocol says, on the channels of this
// process (ChatRooms) or of the cluster in Redis (RedisChatRooms); the switch that takes the chat
// server down, and what a logout or a front's ended chat socket asks of the channels. Owns the
// channels and the Redis link they use; not the rules inside them (the hubs) nor the accounts.
#pragma once

#include <nlohmann/json.hpp>

#include <atomic>
#include <cstdint>
#include <memory>
#include <string>

#include "service/BackendService.h"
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

private:
    ops::Answer CheckType(const nlohmann::json& args);

    const BackendServiceConfig& config;
    std::shared_ptr<RedisLink> redis;  // with redisUrl; outlives the hub that uses it
    std::unique_ptr<ChatHub> hub;
    std::atomic<bool> serverUp{true};
};

}  // namespace bh
