// Small building blocks shared by the scene builders: a UI rectangle under a parent, in the parent's
// layer, at a centre position in canvas pixels. Each builder adds its own widgets on top.
#pragma once

#include <string>

#include "platform/Engine.h"

namespace bh {

inline GameObject& MakeRect(World& world, GameObject& parent, std::string name, Vector2 position, Vector2 size) {
    GameObject& o = world.CreateObject(std::move(name), &parent);
    o.layer = parent.layer;
    o.transform.localPosition = {position.x, position.y, 0};
    o.transform.rectSize = size;
    return o;
}

}  // namespace bh
