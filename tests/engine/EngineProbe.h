// Test support for the engine tests: `Probe`, a behaviour whose lifecycle calls are recorded in a
// shared journal ("label:Call@frame") and forwarded to optional hooks, and `Guard`, a local whose
// destructor counts, to show that a routine's frame was really freed.
// Owns no engine behaviour of its own; the tests decide what a probe does.
#pragma once

#include <functional>
#include <ostream>
#include <string>
#include <vector>

#include "engine/Engine.h"

namespace bh {

// Readable values in test failures.
inline void PrintTo(const Color& c, std::ostream* os) {
    os->precision(9);
    *os << "rgba(" << c.r << ", " << c.g << ", " << c.b << ", " << c.a << ")";
}
inline void PrintTo(const Vector2& v, std::ostream* os) { *os << "(" << v.x << ", " << v.y << ")"; }
inline void PrintTo(TouchPhase phase, std::ostream* os) {
    constexpr const char* NAMES[] = {"Began", "Moved", "Stationary", "Ended", "Canceled"};
    *os << NAMES[static_cast<int>(phase)];
}

}  // namespace bh

namespace bh::test {

using Journal = std::vector<std::string>;

class Probe : public Behaviour {
public:
    using Hook = std::function<void(Probe&)>;

    std::string label = "probe";
    Journal* journal = nullptr;
    Hook onAwake, onEnable, onStart, onUpdate, onLateUpdate, onDisable, onDestroy;
    std::function<void(Probe&, Collider2D&)> onTrigger;
    Probe* peer = nullptr;  // a reference wired by the test after AddComponent
    Probe* peerSeenInAwake = nullptr;
    int triggerCount = 0;

    void Note(const std::string& call) {
        if (journal) journal->push_back(label + ":" + call + "@" + std::to_string(GetWorld().FrameCount()));
    }

protected:
    void Awake() override {
        peerSeenInAwake = peer;
        Note("Awake");
        if (onAwake) onAwake(*this);
    }
    void OnEnable() override {
        Note("OnEnable");
        if (onEnable) onEnable(*this);
    }
    void Start() override {
        Note("Start");
        if (onStart) onStart(*this);
    }
    void Update() override {
        Note("Update");
        if (onUpdate) onUpdate(*this);
    }
    void LateUpdate() override {
        Note("LateUpdate");
        if (onLateUpdate) onLateUpdate(*this);
    }
    void OnDisable() override {
        Note("OnDisable");
        if (onDisable) onDisable(*this);
    }
    void OnDestroy() override {
        Note("OnDestroy");
        if (onDestroy) onDestroy(*this);
    }
    void OnTriggerEnter2D(Collider2D& other) override {
        ++triggerCount;
        Note("Trigger:" + other.Object().name);
        if (onTrigger) onTrigger(*this, other);
    }
};

// Counts its own destruction: a routine holding one as a local shows when its frame is destroyed.
struct Guard {
    int* destroyed;
    explicit Guard(int& counter) : destroyed(&counter) {}
    Guard(const Guard&) = delete;
    Guard& operator=(const Guard&) = delete;
    ~Guard() { ++*destroyed; }
};

}  // namespace bh::test
