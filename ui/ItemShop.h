// The item shop: a menu screen that sells one buff item of each kind (damage, gold, speed) for
// BUFF_PRICE diamonds. A purchase adds the item, plays the panel's "Buy" animation on the buff bar,
// takes the diamonds, redraws the counts and saves; too few diamonds give the red NotEnoughDiamond
// warning and nothing else. It keeps no state of its own; opening and closing are the menu's.
#pragma once

#include "core/Enums.h"
#include "ui/Menu.h"

namespace bh {

class ItemShop : public Menu {
public:
    void PurchaseItemDamage();
    void PurchaseItemGold();
    void PurchaseItemSpeed();

private:
    void Purchase(BuffType type);
};

}  // namespace bh
