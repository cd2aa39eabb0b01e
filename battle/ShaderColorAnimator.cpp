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

void ShaderColorAnimator::LateUpdate() {
    if (_material) _material->SetColor(_shaderVariableId, _value);
}

}  // namespace bh
