/*
 * Start resolves the material and property id once for LateUpdate to reuse; without a sprite
 * renderer it warns, `_material` stays null and nothing is written.
 */
#include "battle/ShaderFloatAnimator.h"

namespace bh {

void ShaderFloatAnimator::Start() {
    auto* renderer = Object().GetComponent<SpriteRenderer>();
    if (!renderer) {
        Log::Warning("ShaderFloatAnimator on '" + Object().name + "' has no sprite renderer for '" + _shaderVariable +
                     "'");
        return;
    }
    _material = &renderer->OwnMaterial();
    _shaderVariableId = Material::PropertyToID(_shaderVariable);
}

void ShaderFloatAnimator::LateUpdate() {
    if (_material) _material->SetFloat(_shaderVariableId, _value);
}

}  // namespace bh
