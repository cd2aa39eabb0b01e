/*
 * Checks the clip every frame; without an animator the object stays active.
 */
#include "battle/Effect.h"

namespace bh {

void Effect::Awake() { ani = Object().GetComponent<Animator>(); }

void Effect::Update() {
    if (ani && ani->NormalizedTime() >= HIDE_AT) Object().SetActive(false);
}

}  // namespace bh
