#include "battle/FloatingText.h"

#include <algorithm>
#include <array>

#include "core/GameController.h"
#include "ui/AudioManager.h"
#include "ui/NumberFormat.h"
#include "ui/UIManager.h"

namespace bh {
namespace {
// By FloatingTextType: Damage, Critical, Diamond, Gold, Buff.
const std::array<FloatingText::Style, 5> STYLES{{
    {Color::Black(), 70, true, "", ""},
    {Color::Red(), 150, true, "", ""},
    {Color::Cyan(), 50, false, "개", ""},
    {Color::Green(), 30, false, "", "+"},
    {Color::Cyan(), 70, true, "", ""},
}};
}  // namespace

const FloatingText::Style& FloatingText::StyleOf(FloatingTextType type) {
    const auto i = static_cast<std::size_t>(ToIndex(type));
    return STYLES[i < STYLES.size() ? i : 0];
}

void FloatingText::Awake() {
    rectTransform = &GetTransform();
    if (!ani) ani = Object().GetComponentInChildren<Animator>(true);
    if (!valueText) valueText = Object().GetComponentInChildren<Text>(true);
    startPoint = GetTransform().LocalPosition();
}

void FloatingText::OnEnable() {
    GetTransform().SetLocalScale({1, 1, 1});
    GetTransform().SetLocalPosition(startPoint);
    textColor = Color::Black();
    if (valueText) valueText->color = textColor;
}

void FloatingText::SetText(int64_t value, FloatingTextType type) {
    if (!valueText) return;
    const Style& style = StyleOf(type);
    AssignAmount(valueText->text, value, UIManager::LargeNumbers(), style.prefix, style.suffix);
    textColor = style.color;
    valueText->color = textColor;
    valueText->fontSize = style.fontSize;
    if (style.hitSound) PlayEffect(EffectSoundType::Hit);
    if (type == FloatingTextType::Critical)
        if (UIManager* ui = UIManager::Instance()) ui->EnableCriticalLect();
    rectSize = valueText->PreferredSize();
    if (rectSize.x > MAX_WIDTH) {
        const float shrunk = static_cast<float>(style.fontSize) * MAX_WIDTH / rectSize.x;
        valueText->fontSize = std::max(MIN_FONT_SIZE, static_cast<int32_t>(shrunk));
        rectSize = valueText->PreferredSize();
    }
    if (rectTransform) rectTransform->SetRectSize(rectSize);
    valueText->GetTransform().SetRectSize(rectSize);
    KeepInField();
}

void FloatingText::KeepInField() {
    if (!rectTransform) return;
    const Vector2 half = rectSize * (POP_SCALE * 0.5f);
    Vector3 at = rectTransform->Position();
    // A number wider than the field is centred in it.
    const auto inside = [](float v, float low, float high) {
        return low > high ? (low + high) * 0.5f : std::clamp(v, low, high);
    };
    at.x = inside(at.x, FIELD_LEFT + half.x, FIELD_RIGHT - half.x);
    at.y = inside(at.y, FIELD_BOTTOM + half.y, FIELD_TOP - moveVector.y - half.y);
    rectTransform->SetPosition(at);
}

void FloatingText::Update() {
    const GameController* controller = GameController::Instance();
    if (!controller || !controller->IsGamePlaying) {
        Object().SetActive(false);
        return;
    }
    if (ani && ani->NormalizedTime() >= HIDE_AT) Object().SetActive(false);
}

}  // namespace bh
