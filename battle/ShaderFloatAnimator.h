// Lets an animation drive a shader number: `_value` is the animated float, and every frame it is
// written into the property `_shaderVariable` of the object's own copy of its sprite renderer's
// material, so other objects sharing that material are left alone. It does not animate `_value`
// itself; a clip, tween or routine does.
#pragma once

#include <cstdint>
#include <string>

#include "engine/Engine.h"

namespace bh {

class ShaderFloatAnimator : public Behaviour {
public:
    std::string _shaderVariable;     // set in the asset
    float _value = 0;
    Material* _material = nullptr;   // the renderer's own material, taken when first run
    int32_t _shaderVariableId = -1;  // looked up when first run

    float* AnimatedField(std::string_view name) override { return name == "_value" ? &_value : nullptr; }

protected:
    void Start() override;
    // After the frame's updates, routines and tweens, so the value written is this frame's.
    void LateUpdate() override;
};

}  // namespace bh
