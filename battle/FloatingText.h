// A pooled damage number over the enemy: `SetText` writes the value in the style of its kind
// (colour, font size, sound, the critical frame flash) and sizes its rectangle to the text; the rise
// and fade are its animator's clip, and it hides itself (back to the pool) when that clip reaches
// 0.95 of its length or when the battle stops playing. Where it appears is the pool's business; it
// keeps itself inside the battle field for its whole rise, and a number too long for the field is
// written smaller, so even the longest 64-bit value shows whole.
#pragma once

#include <cstdint>

#include "core/Enums.h"
#include "engine/Engine.h"

namespace bh {

class FloatingText : public Behaviour {
public:
    static constexpr float HIDE_AT = 0.95f;
    // The battle field in canvas pixels (origin bottom-left): between the buff bar and the goods.
    static constexpr float FIELD_LEFT = 0, FIELD_RIGHT = 1280, FIELD_BOTTOM = 150, FIELD_TOP = 630;
    static constexpr float MAX_WIDTH = 900;   // the widest a number is written
    static constexpr float POP_SCALE = 1.3f;  // the clip's first frames show the number this much larger
    static constexpr int32_t MIN_FONT_SIZE = 24;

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

private:
    void KeepInField();
};

}  // namespace bh
