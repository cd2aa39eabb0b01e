#include "ui/EvolutionEffect.h"

#include <charconv>
#include <utility>

#include "core/GameController.h"
#include "core/Monster.h"
#include "ui/AudioManager.h"

namespace bh {
namespace {

// A float in its shortest general form ("1.5", "20"), as the stat labels print them.
std::string Shortest(float value) {
    // to_chars writes no terminating zero, so the string is built up to the end pointer.
    // std::to_string would print 1.5 as 1.500000.
    char buffer[32];
    const auto end = std::to_chars(buffer, buffer + sizeof buffer, value).ptr;
    return std::string(buffer, end);
}

void Append(std::string& out, std::string_view label, const std::string& value, std::string_view unit) {
    out.append(label);
    out.append(value);
    out.append(unit);
}

void SetPlaying(bool playing) {
    if (GameController* controller = GameController::Instance()) controller->IsGamePlaying = playing;
}

}  // namespace

EvolutionEffect::EvolutionEffect() {
    // The animation calls by this name, so the string must match the one it uses.
    RegisterMethod("PlayEffectSound", [this] { PlayEffectSound(); });
}

void EvolutionEffect::Awake() {
    instance = this;
    if (!anim) anim = Object().GetComponent<Animator>();
    confirmButton = Object().GetComponentInChildren<Button>(true);
    if (confirmButton)
        confirmButton->onClick.Subscribe(this, [this] { ConfirmButton(); });
    else
        Log::Error("EvolutionEffect '" + Object().name + "' has no button among its children; it cannot be confirmed");
}

void EvolutionEffect::OnDestroy() {
    // A newer screen may have taken over instance in its own Awake; that one must stay.
    if (instance == this) instance = nullptr;
}

void EvolutionEffect::SetEvolutionEffect(const Monster& before, const Monster& after, Action callback) {
    afterMons = &after;
    if (beforeImage) beforeImage->sprite = before.IdleSprite;
    if (afterImage) afterImage->sprite = after.IdleSprite;
    callBack = std::move(callback);
    arming.Shown(GetWorld());
    if (confirmButton) confirmButton->interactable = arming.Armed(GetWorld());
    if (anim) anim->SetTrigger(SHOW_TRIGGER);
    SetPlaying(false);
    if (infoText) infoText->text = CheckAbility();
}

std::string EvolutionEffect::CheckAbility() const {
    // A monster with only damage 5 and ItemBonus 1.5 gets two entries, the first ending in a tab;
    // no bonuses give an empty string.
    std::string text;
    if (!afterMons) return text;
    const Monster& m = *afterMons;
    if (m.damage != 0) Append(text, "공격력 : ", std::to_string(m.damage), " %\t");
    if (m.CriticalChance != 0) Append(text, "치명타 확률 : ", std::to_string(m.CriticalChance), " %  ");
    if (m.CriticalDamage != 0) Append(text, "치명타 데미지 : ", std::to_string(m.CriticalDamage), " %  ");
    if (m.GoldBonus != 0) Append(text, "골드 보너스 : ", std::to_string(m.GoldBonus), " %  ");
    if (m.ItemBonus != 0) Append(text, "아이템드랍 확률 : ", Shortest(m.ItemBonus), " %  ");
    if (m.BoostBonusTime != 0) Append(text, "광기 추가 시간 : ", Shortest(m.BoostBonusTime), " 초  ");
    if (m.BoostRequirement != 0) Append(text, "광기 터치 감소 : ", std::to_string(m.BoostRequirement), " 회  ");
    if (m.BuffBonusTime != 0) Append(text, "버프 시간 증가 : ", std::to_string(m.BuffBonusTime), " %");
    return text;
}

// After the touches of this frame were read: armed here, the button takes touches from the next frame on.
void EvolutionEffect::Update() {
    if (callBack && confirmButton && !confirmButton->interactable && arming.Armed(GetWorld()))
        confirmButton->interactable = true;
}

void EvolutionEffect::PlayEffectSound() { PlayEffect(EffectSoundType::EvolutionSuccess); }

void EvolutionEffect::ConfirmButton() {
    if (anim) anim->SetTrigger(CLOSE_TRIGGER);
    SetPlaying(true);
    // Cleared before it runs: the registration may show this screen again with a new callback.
    if (Action action = std::exchange(callBack, nullptr)) action();
}

}  // namespace bh
