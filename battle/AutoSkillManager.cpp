/*
 * Flips the auto-skill state on each call, bringing label, controller, image and flag into line;
 * label, controller and sprites may each be absent.
 */
#include "battle/AutoSkillManager.h"

#include "core/Enums.h"
#include "core/GameController.h"
#include "core/SpriteManager.h"

namespace bh {

void AutoSkillManager::Awake() { instance = this; }

void AutoSkillManager::OnDestroy() {
    if (instance == this) instance = nullptr;
}

void AutoSkillManager::StartAutoSkill() {
    const bool nowOn = !isAutoSkill;
    if (onOffText) onOffText->text = nowOn ? ON_TEXT : OFF_TEXT;
    if (GameController* controller = GameController::Instance()) controller->StartAutoSkill(nowOn);
    if (const SpriteManager* sprites = SpriteManager::Instance(); sprites && onOffColor) {
        const auto i = static_cast<std::size_t>(ToIndex(nowOn ? SpriteType::On : SpriteType::Off));
        if (i < sprites->etcSprites.size()) onOffColor->sprite = sprites->etcSprites[i];
    }
    // The flag changes last, so code run by the controller's call above still reads the old value.
    isAutoSkill = nowOn;
}

}  // namespace bh
