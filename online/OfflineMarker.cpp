/*
 * Start sets the label unconditionally, whatever the scene saved, so Update can act on changes
 * alone.
 */
#include "online/OfflineMarker.h"

namespace bh {

void OfflineMarker::Start() {
    shown = !backend.IsOnline();
    if (label) label->SetActive(shown);
}

void OfflineMarker::Update() {
    const bool offline = !backend.IsOnline();
    if (offline == shown) return;
    shown = offline;
    if (label) label->SetActive(offline);
}

}  // namespace bh
