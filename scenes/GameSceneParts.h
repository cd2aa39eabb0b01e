// The pieces of the game scene, each built by the code of the subsystem that owns it and called in
// order by BuildGameScene. They share the camera and the two canvases: the main UI canvas (labels,
// buttons, gauges) and the overlay canvas above it (popups, toasts, the alarm, fades).
#pragma once

#include "engine/Engine.h"

namespace bh {

struct GameSceneRefs {
    Camera* camera = nullptr;
    GameObject* mainCanvas = nullptr;     // sortingOrder 0
    GameObject* overlayCanvas = nullptr;  // sortingOrder 10
};

// The UI manager, its popups, toast, alarm, fade curtain, labels and critical-hit frame.
void BuildUiObjects(World& world, GameSceneRefs& refs);
// The battle: background, field colliders, the player's monster, the army, the object pools and
// their resources, input, the battle panels, the boss timer, the boost gauge and the auto-attack button.
void BuildBattleObjects(World& world, GameSceneRefs& refs);

}  // namespace bh
