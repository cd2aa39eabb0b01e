// One portrait of the collection screen: the monster's picture (in colour when owned, a black
// silhouette otherwise) inside a frame that marks the selection. Pressing it reports its position
// within the grade to its page; what selecting means is the page's and the screen's.
#pragma once

#include <cstdint>

#include "engine/Engine.h"

namespace bh {

class DocumentSlot : public Behaviour {
public:
    Event<int32_t> onSelectMonster;  // (position within the grade), raised when pressed
    Image* monsterImage = nullptr;   // the portrait
    Image* backImage = nullptr;      // its frame
    int32_t indexNumber = 0;
    int32_t grade = 0;
    Button* btn = nullptr;  // the slot's own button, taken at creation

    void Setting(int32_t index, const Sprite* s, Color c, int32_t g);
    void Select();
    void DeSelect();
    void ClickButton();

protected:
    void Awake() override;
};

}  // namespace bh
