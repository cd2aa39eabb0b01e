// Who listens for a player's chat events: one chat socket per account, told when the service says
// events became pending for that player, so pushing needs no loop over every socket. Thread-safe;
// holds the sockets weakly and never calls into the service (it is called from inside it).
#pragma once

#include <cstdint>
#include <memory>
#include <mutex>
#include <unordered_map>
#include <vector>

namespace bh::server {

class ChatSubscriber {
public:
    virtual ~ChatSubscriber() = default;
    virtual void EventsPending() = 0;  // from any thread; the socket takes the events on its own
    virtual void Replaced() = 0;       // a newer socket of the same account took over
    virtual void ChannelsLost() = 0;   // the channels were lost (a restarted Redis): the client must join again
    virtual void SessionEnded() = 0;   // every session of the account has ended (a logout)
};

class ChatPush {
public:
    void Register(int64_t user, const std::shared_ptr<ChatSubscriber>& subscriber);
    // True when `subscriber` was the account's socket (no newer one had taken over).
    bool Unregister(int64_t user, const ChatSubscriber* subscriber);
    bool Has(int64_t user);
    void SessionsEnded(int64_t user);
    void Notify(int64_t user);
    // Every registered socket: told to take its events (notices may have been missed), or that the
    // channels were lost.
    void NotifyAll();
    void ChannelsLost();
    std::size_t Count();

private:
    std::vector<std::shared_ptr<ChatSubscriber>> Everyone();

    std::mutex mutex;
    std::unordered_map<int64_t, std::weak_ptr<ChatSubscriber>> subscribers;
};

}  // namespace bh::server
