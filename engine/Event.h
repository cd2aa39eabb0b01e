// Multicast event: subscribers are called synchronously in subscription order. A subscriber that
// leaves during a raise (itself or another) is skipped from then on and its slot is reclaimed after
// the raise; one that joins during a raise is first called by the next raise. Subscribers are keyed
// by an owner pointer so a component can leave without keeping a token.
#pragma once

#include <cstddef>
#include <functional>
#include <utility>
#include <deque>

namespace bh {

template <typename... Args>
class Event {
public:
    using Handler = std::function<void(Args...)>;

    void Subscribe(const void* owner, Handler handler) { entries.push_back({owner, std::move(handler), true}); }

    // Removes every subscription of `owner`. Left-over slots are reclaimed once they are half of
    // all, so owners coming and going by the hundred cost no more than their own slots.
    void Unsubscribe(const void* owner) {
        for (Entry& e : entries)
            if (e.alive && e.owner == owner) {
                e.alive = false;
                ++dead;
            }
        if (raising == 0 && dead * 2 > entries.size()) Compact();
    }

    bool IsSubscribed(const void* owner) const {
        for (const Entry& e : entries)
            if (e.alive && e.owner == owner) return true;
        return false;
    }

    std::size_t Count() const {
        std::size_t n = 0;
        for (const Entry& e : entries) n += e.alive ? 1 : 0;
        return n;
    }

    void Raise(Args... args) {
        ++raising;
        const std::size_t end = entries.size();
        for (std::size_t i = 0; i < end; ++i) {
            if (!entries[i].alive) continue;
            // A deque keeps this element in place while the handler subscribes others.
            entries[i].handler(args...);
        }
        if (--raising == 0 && dead * 2 > entries.size()) Compact();
    }

    void Clear() {
        for (Entry& e : entries) e.alive = false;
        dead = entries.size();
        if (raising == 0) Compact();
    }

private:
    struct Entry {
        const void* owner;
        Handler handler;
        bool alive;
    };

    void Compact() {
        std::erase_if(entries, [](const Entry& e) { return !e.alive; });
        dead = 0;
    }

    std::deque<Entry> entries;
    std::size_t dead = 0;
    int raising = 0;
};

}  // namespace bh
