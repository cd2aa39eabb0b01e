#include "engine/Physics2D.h"

#include <algorithm>
#include <bit>
#include <string>

#include "engine/Bits.h"
#include "engine/GameObject.h"
#include "engine/Log.h"

namespace bh {

void Physics2D::RegisterCollider(Collider2D& c) {
    c.colliderSlot = colliders.size();
    colliders.push_back(&c);
    if (colliderBits.size() * 64 < colliders.size()) colliderBits.push_back(0);
    RefreshColliderLive(c);
}

void Physics2D::RefreshColliderLive(Collider2D& c) {
    if (c.colliderSlot < colliders.size() && colliders[c.colliderSlot] == &c) SetBit(colliderBits, c.colliderSlot, c.IsActive());
}

void Physics2D::UnregisterCollider(Collider2D& c) {
    if (c.colliderSlot < colliders.size() && colliders[c.colliderSlot] == &c) {
        colliders[c.colliderSlot] = nullptr;
        SetBit(colliderBits, c.colliderSlot, false);
        colliderHoles = true;
    }
    std::erase(activeColliders, &c);
    std::erase_if(contacts, [&](const auto& p) { return p.first == &c || p.second == &c; });
}

void Physics2D::RegisterBody(Rigidbody2D& b) {
    b.bodySlot = bodies.size();
    bodies.push_back(&b);
    if (bodyBits.size() * 64 < bodies.size()) bodyBits.push_back(0);
    RefreshBodyLive(b);
}

void Physics2D::RefreshBodyLive(Rigidbody2D& b) {
    if (b.bodySlot < bodies.size() && bodies[b.bodySlot] == &b) SetBit(bodyBits, b.bodySlot, b.IsActive());
}

void Physics2D::UnregisterBody(Rigidbody2D& b) {
    if (b.bodySlot >= bodies.size() || bodies[b.bodySlot] != &b) return;
    // Bodies leave only with their objects: the list closes up and its bits are laid again.
    bodies.erase(bodies.begin() + static_cast<std::ptrdiff_t>(b.bodySlot));
    bodyBits.assign((bodies.size() + 63) / 64, 0);
    for (std::size_t i = 0; i < bodies.size(); ++i) {
        bodies[i]->bodySlot = i;
        SetBit(bodyBits, i, bodies[i]->IsActive());
    }
}

void Physics2D::Step(float dt) {
    ForEachBit(bodyBits, [&](std::size_t slot) {
        Rigidbody2D* body = bodies[slot];
        if (body->bodyType != Rigidbody2D::BodyType::Dynamic) return;
        // A body at rest without gravity stays exactly where it is.
        if (body->gravityScale == 0 && body->velocity == Vector2{}) return;
        body->velocity.y += GRAVITY * body->gravityScale * dt;
        Transform& t = body->GetTransform();
        const Vector3 p = t.Position();
        t.SetPosition({p.x + body->velocity.x * dt, p.y + body->velocity.y * dt, p.z});
    });

    activeColliders.clear();
    ForEachBit(colliderBits, [&](std::size_t slot) {
        if (Collider2D* c = colliders[slot]; c->enabled) activeColliders.push_back(c);
    });

    // Group the active colliders by layer (a counting sort keeps creation order within a layer), so
    // pairs of layers that never meet are skipped whole instead of pair by pair.
    constexpr int32_t LAYER_COUNT = 32;
    auto bucketOf = [](const Collider2D* c) {
        const int32_t layer = c->Object().layer;
        return layer >= 0 && layer < LAYER_COUNT ? layer : 0;
    };
    std::array<std::size_t, LAYER_COUNT + 1> start{};
    uint32_t occupied = 0;  // layers with an active collider
    for (const Collider2D* c : activeColliders) {
        const auto l = static_cast<std::size_t>(bucketOf(c));
        ++start[l + 1];
        occupied |= 1u << l;
    }
    for (std::size_t l = 1; l <= LAYER_COUNT; ++l) start[l] += start[l - 1];
    std::array<std::size_t, LAYER_COUNT> fill{};
    layerOrdered.resize(activeColliders.size());
    for (Collider2D* c : activeColliders) {
        const auto l = static_cast<std::size_t>(bucketOf(c));
        layerOrdered[start[l] + fill[l]++] = c;
    }
    pairCache.assign(layerOrdered.size(), PairCache{});
    auto hasBody = [&](std::size_t i) { return layerOrdered[i]->Object().firstBody != nullptr; };
    auto shapeOf = [&](std::size_t i) -> const Collider2D::Shape& {
        if (!pairCache[i].shapeKnown) {
            pairCache[i].shape = layerOrdered[i]->WorldShape();
            pairCache[i].shapeKnown = true;
        }
        return pairCache[i].shape;
    };

    nextContacts.clear();
    // Only pairs of occupied layers that meet, in the order of the layers.
    for (uint32_t as = occupied; as; as &= as - 1) {
        const auto la = static_cast<std::size_t>(std::countr_zero(as));
        const uint32_t meets = occupied & layerCollisions[la] & (~uint32_t{0} << la);
        for (uint32_t bs = meets; bs; bs &= bs - 1) {
            const auto lb = static_cast<std::size_t>(std::countr_zero(bs));
            for (std::size_t i = start[la]; i < start[la + 1]; ++i) {
                Collider2D* a = layerOrdered[i];
                for (std::size_t j = la == lb ? i + 1 : start[lb]; j < start[lb + 1]; ++j) {
                    Collider2D* b = layerOrdered[j];
                    if (!a->isTrigger && !b->isTrigger) continue;
                    if (&a->Object() == &b->Object()) continue;
                    if (!hasBody(i) && !hasBody(j)) continue;
                    if (!Collider2D::Overlaps(shapeOf(i), shapeOf(j))) continue;
                    // The same two colliders always make the same pair, in a fixed order.
                    nextContacts.emplace_back(a, b);
                }
            }
        }
    }
    // Swap first: trigger handlers may destroy colliders, which edits `contacts`. Last frame's
    // contacts are sorted for the look-up; this frame's are notified by layer, then in creation
    // order, so the order of events does not depend on where the colliders sit in memory.
    contacts.swap(nextContacts);
    for (std::size_t i = 0; i < contacts.size(); ++i) {
        const auto pair = contacts[i];
        if (std::binary_search(nextContacts.begin(), nextContacts.end(), pair)) continue;  // already touching
        auto* a = const_cast<Collider2D*>(pair.first);
        auto* b = const_cast<Collider2D*>(pair.second);
        auto notify = [](Collider2D& self, Collider2D& other) {
            if (!self.enabled || !self.IsActive() || !other.enabled || !other.IsActive()) return;
            GameObject& o = self.Object();
            for (std::size_t k = 0; k < o.components.size(); ++k)
                if (auto* beh = o.components[k]->AsBehaviour(); beh && beh->IsActiveAndEnabled())
                    beh->OnTriggerEnter2D(other);
        };
        notify(*a, *b);
        notify(*b, *a);
    }
    std::sort(contacts.begin(), contacts.end());
}

void Physics2D::IgnoreLayerCollision(int32_t layer1, int32_t layer2, bool ignore) {
    if (layer1 < 0 || layer1 > 31 || layer2 < 0 || layer2 > 31) {
        Log::Error("no layer pair (" + std::to_string(layer1) + ", " + std::to_string(layer2) + ") to ignore");
        return;
    }
    const auto a = static_cast<std::size_t>(layer1), b = static_cast<std::size_t>(layer2);
    if (ignore) {
        layerCollisions[a] &= ~(1u << b);
        layerCollisions[b] &= ~(1u << a);
    } else {
        layerCollisions[a] |= 1u << b;
        layerCollisions[b] |= 1u << a;
    }
}

bool Physics2D::GetIgnoreLayerCollision(int32_t layer1, int32_t layer2) const {
    if (layer1 < 0 || layer1 > 31 || layer2 < 0 || layer2 > 31) return false;
    return !(layerCollisions[static_cast<std::size_t>(layer1)] & (1u << layer2));
}

void Physics2D::OverlapPointAll(Vector2 point, uint32_t mask, std::vector<Collider2D*>& out) const {
    out.clear();
    ForEachBit(colliderBits, [&](std::size_t slot) {
        Collider2D* c = colliders[slot];
        if (!c->enabled) return;
        const int32_t layer = c->Object().layer;
        if (layer < 0 || layer > 31 || !(mask & (1u << layer))) return;
        if (c->OverlapPoint(point)) out.push_back(c);
    });
    // Nearest the camera first, keeping creation order among equals: an insertion sort, stable and
    // in place (a finger is over a handful of colliders, and a touch allocates nothing).
    for (std::size_t i = 1; i < out.size(); ++i) {
        Collider2D* c = out[i];
        const float z = c->GetTransform().Position().z;
        std::size_t j = i;
        for (; j > 0 && z < out[j - 1]->GetTransform().Position().z; --j) out[j] = out[j - 1];
        out[j] = c;
    }
}

void Physics2D::Compact() {
    if (!colliderHoles) return;
    colliderHoles = false;
    std::size_t kept = 0;
    for (std::size_t i = 0; i < colliders.size(); ++i)
        if (Collider2D* c = colliders[i]) {
            const bool live = (colliderBits[i / 64] >> (i % 64)) & 1;
            c->colliderSlot = kept;
            colliders[kept] = c;
            SetBit(colliderBits, kept++, live);  // kept <= i: this bit is read already or is this one
        }
    colliders.resize(kept);
    colliderBits.resize((kept + 63) / 64);
    if (kept % 64) colliderBits.back() &= (uint64_t{1} << (kept % 64)) - 1;
}

}  // namespace bh
