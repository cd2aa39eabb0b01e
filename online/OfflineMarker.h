// The "오프라인" marker beside the online buttons: shows its label while the backend cannot be
// reached (a server that is down, slow or gone) and hides it when the link is back; while the
// server refuses the account as suspended by an operator, the same label says "이용 정지". It only
// reads the backend's state, once per frame, and touches its label only when that state changes.
// It does not own the online buttons or their layout.
#pragma once

#include "platform/Backend.h"
#include "engine/Engine.h"

namespace bh {

class OfflineMarker : public Behaviour {
public:
    static inline const char* const OFFLINE_TEXT = "오프라인";
    static inline const char* const SUSPENDED_TEXT = "이용 정지";

    explicit OfflineMarker(Backend& client) : backend(client) {}

    GameObject* label = nullptr;  // set in the scene; hidden while online

    bool Shown() const { return shown != State::None; }
    bool ShowsSuspension() const { return shown == State::Suspended; }

protected:
    void Start() override;
    void Update() override;

private:
    enum class State { None, Offline, Suspended };
    State Current() const;
    void Show(State state);

    Backend& backend;
    State shown = State::None;
};

}  // namespace bh
