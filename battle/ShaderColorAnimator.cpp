/*
 * Start resolves the material and property id once, and LateUpdate reuses them. Without a sprite
 * renderer `_material` stays null and LateUpdate does nothing.
 */
#include "battle/ShaderColorAnimator.h"

namespace bh {

void ShaderColorAnimator::Start() {
    auto* renderer = Object().GetComponent<SpriteRenderer>();
    if (!renderer) {
        Log::Warning("ShaderColorAnimator on '" + Object().name + "' has no sprite renderer for '" + _shaderVariable +
                     "'");
        return;
    }
    _material = &renderer->OwnMaterial();
    _shaderVariableId = Material::PropertyToID(_shaderVariable);
}

// Hands out a pointer into `_value`, so the channel is written in place; other names give null.
float* ShaderColorAnimator::AnimatedField(std::string_view name) {
    if (name == "_value.r") return &_value.r;
    if (name == "_value.g") return &_value.g;
    if (name == "_value.b") return &_value.b;
    if (name == "_value.a") return &_value.a;
    return nullptr;
}

void ShaderColorAnimator::LateUpdate() {
    if (_material) _material->SetColor(_shaderVariableId, _value);
}

}  // namespace bh
