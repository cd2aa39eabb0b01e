// A pooled damage number over the enemy: `SetText` writes the value in the style of its kind
// (colour, font size, sound, the critical frame flash) and sizes its rectangle to the text; the rise
// and fade are its animator's clip, and it hides itself (back to the pool) when that clip reaches
// 0.95 of its length or when the battle stops playing. Where it appears is the pool's business.
#pragma once

#include <cstdint>

#include "core/Enums.h"
#include "platform/Engine.h"

namespace bh {

class FloatingText : public Behaviour {
public:
    static constexpr float HIDE_AT = 0.95f;

    // How each kind is written.
    struct Style {
        Color color;
        int32_t fontSize;
        bool hitSound;
        const char* suffix;  // after the grouped number
        const char* prefix;
    };
    static const Style& StyleOf(FloatingTextType type);

    Transform* rectTransform = nullptr;
    Text* valueText = nullptr;  // set in the asset
    Animator* ani = nullptr;
    Color textColor = Color::Black();
    Vector3 moveVector{0, 150, 0};
    Vector2 rectSize{};
    Vector3 startPoint{};

    void SetText(int64_t value, FloatingTextType type);

protected:
    void Awake() override;
    void OnEnable() override;
    void Update() override;
};

}  // namespace bh
