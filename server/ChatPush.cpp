#include "server/ChatPush.h"

namespace bh::server {

void ChatPush::Register(int64_t user, const std::shared_ptr<ChatSubscriber>& subscriber) {
    std::shared_ptr<ChatSubscriber> previous;
    {
        std::lock_guard lock(mutex);
        auto [it, added] = subscribers.try_emplace(user, subscriber);
        if (!added) {
            previous = it->second.lock();
            it->second = subscriber;
        }
    }
    if (previous && previous != subscriber) previous->Replaced();
}

bool ChatPush::Unregister(int64_t user, const ChatSubscriber* subscriber) {
    std::lock_guard lock(mutex);
    auto it = subscribers.find(user);
    if (it == subscribers.end()) return false;
    const std::shared_ptr<ChatSubscriber> current = it->second.lock();
    if (current && current.get() != subscriber) return false;
    subscribers.erase(it);
    return true;
}

bool ChatPush::Has(int64_t user) {
    std::lock_guard lock(mutex);
    auto it = subscribers.find(user);
    return it != subscribers.end() && !it->second.expired();
}

void ChatPush::SessionsEnded(int64_t user) {
    std::shared_ptr<ChatSubscriber> subscriber;
    {
        std::lock_guard lock(mutex);
        auto it = subscribers.find(user);
        if (it == subscribers.end()) return;
        subscriber = it->second.lock();
    }
    if (subscriber) subscriber->SessionEnded();
}

void ChatPush::Notify(int64_t user) {
    std::shared_ptr<ChatSubscriber> subscriber;
    {
        std::lock_guard lock(mutex);
        auto it = subscribers.find(user);
        if (it == subscribers.end()) return;
        subscriber = it->second.lock();
    }
    if (subscriber) subscriber->EventsPending();
}

std::vector<std::shared_ptr<ChatSubscriber>> ChatPush::Everyone() {
    std::vector<std::shared_ptr<ChatSubscriber>> all;
    std::lock_guard lock(mutex);
    all.reserve(subscribers.size());
    for (const auto& [user, weak] : subscribers)
        if (auto subscriber = weak.lock()) all.push_back(std::move(subscriber));
    return all;
}

void ChatPush::NotifyAll() {
    for (const auto& subscriber : Everyone()) subscriber->EventsPending();
}

void ChatPush::ChannelsLost() {
    for (const auto& subscriber : Everyone()) subscriber->ChannelsLost();
}

std::size_t ChatPush::Count() {
    std::lock_guard lock(mutex);
    return subscribers.size();
}

}  // namespace bh::server
