// Lets an animation drive a shader colour: `_value` is the animated colour, and every frame it is
// written into the property `_shaderVariable` of the object's own copy of its sprite renderer's
// material, so other objects sharing that material are left alone. It does not animate `_value`
// itself; a clip, tween or routine does.
#pragma once

#include <cstdint>
#include <string>

#include "engine/Engine.h"

namespace bh {

class ShaderColorAnimator : public Behaviour {
public:
    std::string _shaderVariable;     // set in the asset
    Color _value = Color::White();
    Material* _material = nullptr;   // the renderer's own material, taken when first run
    int32_t _shaderVariableId = -1;  // looked up when first run

    // A clip drives the colour channel by channel: "_value.r", "_value.g", "_value.b", "_value.a".
    float* AnimatedField(std::string_view name) override;

protected:
    void Start() override;
    // After the frame's updates, routines and tweens, so the value written is this frame's.
    void LateUpdate() override;
};

}  // namespace bh
