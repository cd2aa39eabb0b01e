// Reads the touches of each frame and turns them into the battle's actions: a touch that begins on
// the attack area attacks (the battle manager limits the rate), a touch that begins on a gold box,
// or a finger dragged across boxes, collects them; touches over UI elements never reach the field.
// Holding the back key asks whether to quit. It acts only while the battle is playing and not
// stopped; what an attack or a pickup does is the battle manager's business.
#pragma once

#include <cstdint>
#include <vector>

#include "engine/Engine.h"

namespace bh {

class InputManager : public Behaviour {
public:
    // The over-UI test asks the world's event system by finger id, so no pointer event is kept.
    Vector2 pos{};         // world point of the last touch
    Camera* cam = nullptr;  // the main camera unless set in the scene
    std::vector<Collider2D*> allhit;
    uint32_t layerMask = 0;

protected:
    void Awake() override;
    void Start() override;
    void Update() override;
};

}  // namespace bh
