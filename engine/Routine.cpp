#include "engine/Routine.h"

#include <algorithm>
#include <array>
#include <new>
#include <utility>

namespace bh {
namespace {
// Tolerance for comparing accumulated frame times with a wait's end.
constexpr double TIME_EPSILON = 1e-6;

// Free routine frames of this thread, by size in steps of FRAME_STEP bytes; a freed frame holds the
// link to the next free one of its size. Larger frames go to the heap each time. The pool starts
// with a reserve of the common sizes, so the first routine of a kind that starts late in play (the
// evolution battle's timer, minutes in) finds its frame made.
class FramePool {
public:
    static constexpr std::size_t FRAME_STEP = 64;
    static constexpr std::size_t SIZE_CLASSES = 32;  // frames up to 2 KiB are kept
    static constexpr std::size_t RESERVED_CLASSES = 16;  // the reserve: frames up to 1 KiB,
    static constexpr int RESERVED_PER_CLASS = 4;         // four of each size (34 KiB in all)

    FramePool() {
        for (std::size_t c = 0; c < RESERVED_CLASSES; ++c)
            for (int i = 0; i < RESERVED_PER_CLASS; ++i)
                free[c] = new (::operator new((c + 1) * FRAME_STEP)) FreeFrame{free[c]};
    }
    FramePool(const FramePool&) = delete;
    FramePool& operator=(const FramePool&) = delete;
    ~FramePool() {
        for (FreeFrame*& list : free)
            while (list) ::operator delete(std::exchange(list, list->next));
    }

    void* Take(std::size_t size) {
        const std::size_t c = ClassOf(size);
        if (c >= SIZE_CLASSES) return ::operator new(size);
        if (FreeFrame* frame = free[c]) {
            free[c] = frame->next;
            return frame;
        }
        return ::operator new((c + 1) * FRAME_STEP);
    }
    void Give(void* frame, std::size_t size) noexcept {
        const std::size_t c = ClassOf(size);
        if (c >= SIZE_CLASSES) return ::operator delete(frame);
        free[c] = new (frame) FreeFrame{free[c]};
    }

private:
    struct FreeFrame {
        FreeFrame* next;
    };
    static std::size_t ClassOf(std::size_t size) { return size == 0 ? 0 : (size - 1) / FRAME_STEP; }
    std::array<FreeFrame*, SIZE_CLASSES> free{};
};

FramePool& ThreadFramePool() {
    static thread_local FramePool pool;
    return pool;
}
}  // namespace

void* Routine::promise_type::operator new(std::size_t size) { return ThreadFramePool().Take(size); }

void Routine::promise_type::operator delete(void* frame, std::size_t size) noexcept {
    ThreadFramePool().Give(frame, size);
}

Routine::promise_type::WaitAwaiter Routine::promise_type::await_transform(WaitForSeconds w) {
    wait = Wait::Seconds;
    resumeAt = (scheduler ? scheduler->Time() : 0.0) + static_cast<double>(w.seconds);
    return WaitAwaiter{*this};
}

Routine::promise_type::WaitAwaiter Routine::promise_type::await_transform(NextFrame) {
    wait = Wait::Frame;
    suspendFrame = scheduler ? scheduler->Frame() : 0;
    return WaitAwaiter{*this};
}

Routine::promise_type::WaitAwaiter Routine::promise_type::await_transform(WaitUntil w) {
    wait = Wait::Until;
    suspendFrame = scheduler ? scheduler->Frame() : 0;
    until = std::move(w.condition);
    return WaitAwaiter{*this};
}

bool Routine::promise_type::ChildAwaiter::await_suspend(Handle) noexcept {
    nested.handle.promise().scheduler = promise.scheduler;
    nested.handle.resume();
    if (nested.handle.done()) return false;
    promise.wait = Wait::Child;
    promise.child = nested.handle;
    return true;
}

RoutineScheduler::~RoutineScheduler() { entries.clear(); }

RoutineId RoutineScheduler::Start(const void* owner, Routine routine) {
    if (!routine.handle) return 0;
    routine.handle.promise().scheduler = this;
    const RoutineId id = nextId++;
    entries.push_back(Entry{id, owner, std::move(routine), false});
    // Resume through the index: the routine may start others, which can move the list.
    const std::size_t index = entries.size() - 1;
    const RoutineId outer = running;
    running = id;
    entries[index].routine.handle.resume();
    running = outer;
    Entry* e = nullptr;
    for (Entry& candidate : entries)
        if (candidate.id == id) e = &candidate;
    if (e && e->routine.Done()) e->stopped = true;
    const bool alive = e && !e->stopped;
    if (ticking == 0 && running == 0) Compact();
    return alive ? id : 0;
}

void RoutineScheduler::Stop(RoutineId id) {
    for (Entry& e : entries)
        if (e.id == id) e.stopped = true;
    if (ticking == 0 && running == 0) Compact();
}

void RoutineScheduler::StopAll(const void* owner) {
    for (Entry& e : entries)
        if (e.owner == owner) e.stopped = true;
    if (ticking == 0 && running == 0) Compact();
}

bool RoutineScheduler::IsRunning(RoutineId id) const {
    return std::any_of(entries.begin(), entries.end(),
                       [id](const Entry& e) { return e.id == id && !e.stopped && !e.routine.Done(); });
}

std::size_t RoutineScheduler::RunningCount() const {
    return static_cast<std::size_t>(std::count_if(entries.begin(), entries.end(), [](const Entry& e) {
        return !e.stopped && !e.routine.Done();
    }));
}

bool RoutineScheduler::Advance(Routine::Handle h, double now, uint64_t currentFrame) {
    Routine::promise_type& p = h.promise();
    switch (p.wait) {
        case Routine::Wait::Child:
            if (!p.child.done()) {
                Advance(p.child, now, currentFrame);
                if (!p.child.done()) return false;
            }
            p.child = {};
            break;
        case Routine::Wait::Frame:
            if (currentFrame <= p.suspendFrame) return false;
            break;
        case Routine::Wait::Seconds:
            if (now + TIME_EPSILON < p.resumeAt) return false;
            break;
        case Routine::Wait::Until:
            if (currentFrame <= p.suspendFrame || !p.until || !p.until()) return false;
            p.until = nullptr;
            break;
        case Routine::Wait::None:
            break;
    }
    p.wait = Routine::Wait::None;
    h.resume();
    return h.done();
}

void RoutineScheduler::BeginFrame(double now, uint64_t currentFrame) {
    time = now;
    frame = currentFrame;
}

void RoutineScheduler::Tick(double now, uint64_t currentFrame) {
    BeginFrame(now, currentFrame);
    ++ticking;
    // Routines started during the tick are appended and looked at in this same pass; their waits
    // (taken this frame) are not over yet, except a zero-second wait, as in a fresh start.
    for (std::size_t i = 0; i < entries.size(); ++i) {
        if (entries[i].stopped) continue;
        const RoutineId id = entries[i].id;
        const RoutineId outer = running;
        running = id;
        Routine::Handle h = entries[i].routine.handle;
        const bool done = Advance(h, now, currentFrame);
        running = outer;
        if (done) entries[i].stopped = true;
    }
    if (--ticking == 0 && running == 0) Compact();
}

void RoutineScheduler::Compact() {
    // Destroying a frame can run destructors that stop other routines: move the dead out first,
    // into a scratch list kept between calls so that ending a routine allocates nothing.
    if (compacting) return;
    compacting = true;
    for (auto it = entries.begin(); it != entries.end();) {
        if (it->stopped) {
            dead.push_back(std::move(*it));
            it = entries.erase(it);
        } else {
            ++it;
        }
    }
    dead.clear();
    compacting = false;
}

}  // namespace bh
