/*
 * Finds sprites in the manager's lists by name or by position and returns null when there is no
 * match.
 */
#include "core/SpriteManager.h"

namespace bh {
namespace {
const Sprite* FindByName(const std::vector<const Sprite*>& list, std::string_view name) {
    // Null entries are skipped, and with duplicate names the first one in the list wins.
    for (const Sprite* s : list)
        if (s && s->name == name) return s;
    return nullptr;
}

const Sprite* At(const std::vector<const Sprite*>& list, int32_t index) {
    if (index < 0 || static_cast<std::size_t>(index) >= list.size()) return nullptr;
    return list[static_cast<std::size_t>(index)];
}
}  // namespace

const Sprite* SpriteManager::GetMonsterIdleSprite(std::string_view sp) const { return FindByName(monsterIdleSprites, sp); }
const Sprite* SpriteManager::GetMonsterHitSprite(std::string_view sp) const { return FindByName(monsterHitSprites, sp); }

const Sprite* SpriteManager::GetArmySprite(int32_t stage) const {
    // Also keeps the modulo below from dividing by zero.
    if (armySprites.empty() || stage < 0) return nullptr;
    const auto count = static_cast<int32_t>(armySprites.size());
    // Stages past the end start over: with 4 sprites, stage 3 uses sprite 3 and stage 5 uses
    // sprite 1.
    return At(armySprites, stage < count ? stage : stage % count);
}

const Sprite* SpriteManager::GetDocumentButtonImage(int32_t index) const { return At(documentButtonImage, index); }

}  // namespace bh
