/*
 * Swaps the backdrop sprite and the boost overlay on request, and leaves the current picture alone
 * when the sprite manager, the renderer or enough sprites are lacking.
 */
#include "battle/Background.h"

#include "core/SpriteManager.h"

namespace bh {

void Background::Awake() {
    instance = this;
    // A renderer assigned beforehand is kept.
    if (!spriteRenderer) spriteRenderer = Object().GetComponent<SpriteRenderer>();
}

void Background::OnDestroy() {
    if (instance == this) instance = nullptr;
}

void Background::BoostBack(bool active) {
    if (boost) boost->SetActive(active);
}

void Background::SetCurrentBack() {
    const SpriteManager* sprites = SpriteManager::Instance();
    // Entry 0 is the evolution background, so a normal one needs at least two entries.
    if (!sprites || !spriteRenderer || sprites->backSprites.size() < 2) return;
    const int32_t r = GetWorld().RandomSource().Range(1, static_cast<int32_t>(sprites->backSprites.size()));
    spriteRenderer->sprite = sprites->backSprites[static_cast<std::size_t>(r)];
}

void Background::SetEvolutionBack() {
    const SpriteManager* sprites = SpriteManager::Instance();
    if (!sprites || !spriteRenderer || sprites->backSprites.empty()) return;
    spriteRenderer->sprite = sprites->backSprites[0];
}

}  // namespace bh
