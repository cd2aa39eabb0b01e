// Timed routines as C++20 coroutines. A routine is a function returning `Routine` that suspends with
//   co_await WaitForSeconds{1.0f};   // resumes in the first frame at least that much world time later
//   co_await NextFrame{};            // resumes in the next frame
//   co_await WaitUntil{[&] { ... }}; // resumes in the first later frame in which the condition holds
//   co_await OtherRoutine();         // runs the other routine at once, resumes when it has ended
// Routines are started by a Behaviour (which owns them; they stop when its object is deactivated or
// destroyed) and advanced once per frame by the world's RoutineScheduler, in start order.
// A routine's frame comes from a free list of frames of its size kept by the thread, which starts
// with a few frames of each common size, so starting a routine allocates only while more of that
// size run at once than the reserve and ever before.
#pragma once

#include <coroutine>
#include <cstddef>
#include <cstdint>
#include <exception>
#include <functional>
#include <utility>
#include <vector>

namespace bh {

class RoutineScheduler;

struct WaitForSeconds {
    float seconds = 0;
};
struct NextFrame {};
struct WaitUntil {
    std::function<bool()> condition;
};

class [[nodiscard]] Routine {
public:
    struct promise_type;
    using Handle = std::coroutine_handle<promise_type>;

    enum class Wait { None, Frame, Seconds, Until, Child };

    struct promise_type {
        RoutineScheduler* scheduler = nullptr;
        Wait wait = Wait::None;
        uint64_t suspendFrame = 0;
        double resumeAt = 0;
        std::function<bool()> until;
        Handle child;

        static void* operator new(std::size_t size);
        static void operator delete(void* frame, std::size_t size) noexcept;

        Routine get_return_object() { return Routine(Handle::from_promise(*this)); }
        std::suspend_always initial_suspend() noexcept { return {}; }
        std::suspend_always final_suspend() noexcept { return {}; }
        void return_void() noexcept {}
        void unhandled_exception() noexcept { std::terminate(); }

        struct WaitAwaiter {
            promise_type& promise;
            bool await_ready() const noexcept { return false; }
            void await_suspend(Handle) const noexcept {}
            void await_resume() const noexcept {}
        };
        WaitAwaiter await_transform(WaitForSeconds w);
        WaitAwaiter await_transform(NextFrame);
        WaitAwaiter await_transform(WaitUntil w);

        struct ChildAwaiter;
        ChildAwaiter await_transform(Routine&& nested);
    };

    Routine() = default;
    Routine(Routine&& other) noexcept : handle(std::exchange(other.handle, {})) {}
    Routine& operator=(Routine&& other) noexcept {
        if (this != &other) {
            Reset();
            handle = std::exchange(other.handle, {});
        }
        return *this;
    }
    Routine(const Routine&) = delete;
    Routine& operator=(const Routine&) = delete;
    ~Routine() { Reset(); }

    bool Valid() const { return static_cast<bool>(handle); }
    bool Done() const { return !handle || handle.done(); }

private:
    friend class RoutineScheduler;
    friend struct promise_type;
    explicit Routine(Handle h) : handle(h) {}
    void Reset() {
        if (handle) handle.destroy();
        handle = {};
    }
    Handle handle;
};

struct Routine::promise_type::ChildAwaiter {
    promise_type& promise;
    Routine nested;
    bool await_ready() const noexcept { return !nested.handle; }
    bool await_suspend(Handle) noexcept;
    void await_resume() const noexcept {}
};

inline Routine::promise_type::ChildAwaiter Routine::promise_type::await_transform(Routine&& nested) {
    return ChildAwaiter{*this, std::move(nested)};
}

// Identifies a started routine; 0 is "none". A stale id (routine ended or stopped) is ignored.
using RoutineId = uint64_t;

class RoutineScheduler {
public:
    RoutineScheduler() = default;
    RoutineScheduler(const RoutineScheduler&) = delete;
    RoutineScheduler& operator=(const RoutineScheduler&) = delete;
    ~RoutineScheduler();

    // Runs the routine at once up to its first suspension; returns its id, or 0 if it already ended.
    RoutineId Start(const void* owner, Routine routine);
    void Stop(RoutineId id);
    void StopAll(const void* owner);
    bool IsRunning(RoutineId id) const;
    std::size_t RunningCount() const;

    // Sets the clock that waits taken from now on count from: the world calls it as a frame
    // begins, so a routine started in Start or Update measures its wait from this frame.
    void BeginFrame(double time, uint64_t frame);
    // Advances every routine whose wait is over, in start order. `time` and `frame` are the world's
    // clock for this frame.
    void Tick(double time, uint64_t frame);

    double Time() const { return time; }
    uint64_t Frame() const { return frame; }

private:
    struct Entry {
        RoutineId id;
        const void* owner;
        Routine routine;
        bool stopped;
    };

    static bool Advance(Routine::Handle h, double time, uint64_t frame);
    void Resume(Entry& e);
    void Compact();

    std::vector<Entry> entries;
    std::vector<Entry> dead;  // scratch of Compact
    bool compacting = false;
    RoutineId nextId = 1;
    RoutineId running = 0;  // the routine being resumed right now
    int ticking = 0;
    double time = 0;
    uint64_t frame = 0;
};

}  // namespace bh
