#include "online/OfflineMarker.h"

namespace bh {

OfflineMarker::State OfflineMarker::Current() const {
    if (!backend.IsOnline()) return State::Offline;
    return backend.IsSuspended() ? State::Suspended : State::None;
}

void OfflineMarker::Show(State state) {
    shown = state;
    if (!label) return;
    if (state != State::None)
        if (Text* text = label->GetComponent<Text>()) text->text = state == State::Offline ? OFFLINE_TEXT : SUSPENDED_TEXT;
    label->SetActive(state != State::None);
}

void OfflineMarker::Start() { Show(Current()); }

void OfflineMarker::Update() {
    const State now = Current();
    if (now != shown) Show(now);
}

}  // namespace bh
