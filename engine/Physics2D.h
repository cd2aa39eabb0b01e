// Physics2D: the world's 2D physics. It owns the registry of colliders and rigid bodies (in creation
// and attach order, with a bit per slot for the active ones), the collision matrix between layers,
// the step that moves dynamic bodies and raises trigger entries, and the point queries. It knows
// nothing of scenes, UI or drawing; the World steps it once per frame and forwards its queries.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <utility>
#include <vector>

#include "engine/Components.h"

namespace bh {

class Physics2D {
public:
    static constexpr float GRAVITY = -9.81f;

    // Moves the dynamic bodies by gravity and velocity, then raises OnTriggerEnter2D on both sides
    // of every pair of triggers that began to overlap this frame.
    void Step(float dt);
    // Every enabled collider of an active object containing `point` whose layer is in `mask`,
    // nearest the camera first (lower z), then in the order the colliders were created.
    void OverlapPointAll(Vector2 point, uint32_t mask, std::vector<Collider2D*>& out) const;
    // The collision matrix: colliders on two layers marked here never meet (no trigger events).
    void IgnoreLayerCollision(int32_t layer1, int32_t layer2, bool ignore);
    bool GetIgnoreLayerCollision(int32_t layer1, int32_t layer2) const;
    // Closes up the slots of colliders that left during the frame (the World's end of frame).
    void Compact();

private:
    friend class Collider2D;
    friend class Rigidbody2D;
    friend class GameObject;

    void RegisterCollider(Collider2D& c);
    void RefreshColliderLive(Collider2D& c);
    void UnregisterCollider(Collider2D& c);
    void RegisterBody(Rigidbody2D& b);
    void RefreshBodyLive(Rigidbody2D& b);
    void UnregisterBody(Rigidbody2D& b);

    std::vector<Collider2D*> colliders;  // creation order; null slots are removed at the end of the frame
    bool colliderHoles = false;
    // One bit per slot of `colliders`: set while its object is active in the hierarchy, kept at every
    // activity change, so the physics step and point queries read only those colliders.
    std::vector<uint64_t> colliderBits;
    std::vector<Collider2D*> activeColliders;  // scratch, reused every frame
    std::vector<Collider2D*> layerOrdered;     // scratch: active colliders grouped by layer
    struct PairCache {
        bool shapeKnown = false;
        Collider2D::Shape shape{};
    };
    std::vector<PairCache> pairCache;  // scratch, parallel to layerOrdered
    std::array<uint32_t, 32> layerCollisions = FullCollisionMatrix();
    static constexpr std::array<uint32_t, 32> FullCollisionMatrix() {
        std::array<uint32_t, 32> m{};
        m.fill(~0u);
        return m;
    }
    std::vector<Rigidbody2D*> bodies;  // attach order
    // One bit per slot of `bodies`: set while its object is active in the hierarchy, so the physics
    // step moves only those without reading the rest.
    std::vector<uint64_t> bodyBits;
    std::vector<std::pair<const Collider2D*, const Collider2D*>> contacts, nextContacts;
};

}  // namespace bh
