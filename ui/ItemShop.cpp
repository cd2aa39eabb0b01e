/*
 * Sells buff items at one fixed price; the three public methods differ only in the type they hand
 * to Purchase.
 */
#include "ui/ItemShop.h"

#include "battle/Buff.h"
#include "battle/BuffPanel.h"
#include "core/DefineConst.h"
#include "core/GameDataManager.h"
#include "ui/AudioManager.h"
#include "ui/UIManager.h"

namespace bh {

void ItemShop::PurchaseItemDamage() { Purchase(BuffType::DamageBuff); }
void ItemShop::PurchaseItemGold() { Purchase(BuffType::DoubleBuff); }
void ItemShop::PurchaseItemSpeed() { Purchase(BuffType::SpeedBuff); }

void ItemShop::Purchase(BuffType type) {
    GameDataManager* data = GameDataManager::Instance();
    if (!data) return;
    if (data->GetHaveDiamond() < DefineConst::BUFF_PRICE) {
        if (UIManager* ui = UIManager::Instance()) ui->WarningMessage(WarningType::NotEnoughDiamond, false);
        return;
    }
    // The buff bar is optional: without it the item is still added, paid for and saved. Saving
    // last covers both item and payment.
    data->SetBuffItem(BuffItemType(type), 1);
    Buff* bar = Buff::Instance();
    if (bar) bar->BuyItem(type);
    data->SetDiamond(-DefineConst::BUFF_PRICE);
    if (bar) bar->RefreshItem();
    PlayEffect(EffectSoundType::BuyPotion);
    data->SaveData();
}

}  // namespace bh
