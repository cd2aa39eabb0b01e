// A first-in first-out sequence in one contiguous block that it reuses: the container under a
// std::queue whose elements come and go all through play. Pushing and popping allocate nothing
// while the block has room; a push into a full block grows it (to the most ever held, then never
// again). It owns only its elements' storage; it keeps popped slots assigned-over, not destroyed,
// so it is for small copyable values.
#pragma once

#include <algorithm>
#include <cstddef>
#include <utility>
#include <vector>

namespace bh {

template <typename T>
class RingBuffer {
public:
    using value_type = T;
    using size_type = std::size_t;
    using reference = T&;
    using const_reference = const T&;

    bool empty() const { return count == 0; }
    size_type size() const { return count; }
    T& front() { return slots[head]; }
    const T& front() const { return slots[head]; }
    T& back() { return slots[(head + count - 1) % slots.size()]; }
    const T& back() const { return slots[(head + count - 1) % slots.size()]; }

    void push_back(const T& value) { emplace_back(value); }
    void push_back(T&& value) { emplace_back(std::move(value)); }
    template <typename... Args>
    T& emplace_back(Args&&... args) {
        if (count == slots.size()) {
            // Full: lay the elements out from the start, then append, letting the block grow.
            std::rotate(slots.begin(), slots.begin() + static_cast<std::ptrdiff_t>(head), slots.end());
            head = 0;
            slots.emplace_back(std::forward<Args>(args)...);
        } else {
            slots[(head + count) % slots.size()] = T(std::forward<Args>(args)...);
        }
        ++count;
        return back();
    }
    void pop_front() {
        head = (head + 1) % slots.size();
        if (--count == 0) head = 0;
    }

private:
    std::vector<T> slots;
    size_type head = 0;
    size_type count = 0;
};

}  // namespace bh
