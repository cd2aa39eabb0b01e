/*
 * Fills one portrait, swaps its frame sprite and passes presses on as the slot's position. A press
 * does not change the frame itself; the listener has to call Select or DeSelect.
 */
#include "ui/DocumentSlot.h"

#include "core/Enums.h"
#include "core/SpriteManager.h"

namespace bh {
namespace {

// An index outside the list gives null.
const Sprite* SpriteAt(const std::vector<const Sprite*>& list, int32_t index) {
    return index >= 0 && static_cast<std::size_t>(index) < list.size() ? list[static_cast<std::size_t>(index)] : nullptr;
}

}  // namespace

void DocumentSlot::Awake() {
    btn = Object().GetComponent<Button>();
    if (!btn) {
        Log::Error("DocumentSlot '" + Object().name + "' has no button; the portrait cannot be selected");
        return;
    }
    btn->onClick.Subscribe(this, [this] { ClickButton(); });
}

// Ends unselected, so refilling a slot also drops its highlight. The grade kept here picks the
// frame in Select, so Setting must run before it.
void DocumentSlot::Setting(int32_t index, const Sprite* s, Color c, int32_t g) {
    indexNumber = index;
    if (monsterImage) {
        monsterImage->sprite = s;
        monsterImage->color = c;
    }
    grade = g;
    DeSelect();
}

void DocumentSlot::Select() {
    const SpriteManager* sprites = SpriteManager::Instance();
    if (backImage && sprites) backImage->sprite = SpriteAt(sprites->documentGradeBackImage, grade);
}

void DocumentSlot::DeSelect() {
    const SpriteManager* sprites = SpriteManager::Instance();
    if (backImage && sprites) backImage->sprite = SpriteAt(sprites->uiSprites, ToIndex(SpriteName::DeSelect));
}

void DocumentSlot::ClickButton() { onSelectMonster.Raise(indexNumber); }

}  // namespace bh
