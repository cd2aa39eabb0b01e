/*
 * Each announcement replaces the text before the trigger fires; a missing text or animator is
 * skipped.
 */
#include "ui/Alarm.h"

namespace bh {

void Alarm::Awake() {
    anim = Object().GetComponent<Animator>();
    message = Object().GetComponentInChildren<Text>(true);
}

void Alarm::ShowAlarm(std::string_view msg) {
    if (message) message->text.assign(msg);
    if (anim) anim->SetTrigger(SHOW_TRIGGER);
}

}  // namespace bh
