// The "오프라인" marker beside the online buttons: shows its label while the backend cannot be
// reached (a server that is down, slow or gone) and hides it when the link is back. It only reads
// the backend's link state, once per frame, and touches its label only when that state changes.
// It does not own the online buttons or their layout.
#pragma once

#include "platform/Backend.h"
#include "engine/Engine.h"

namespace bh {

class OfflineMarker : public Behaviour {
public:
    static inline const char* const OFFLINE_TEXT = "오프라인";

    explicit OfflineMarker(Backend& client) : backend(client) {}

    GameObject* label = nullptr;  // set in the scene; hidden while online

    bool Shown() const { return shown; }

protected:
    void Start() override;
    void Update() override;

private:
    Backend& backend;
    bool shown = false;
};

}  // namespace bh
