/*
 * Lays out and fills the shop's product rows, scrolls the list back on opening and sends a press
 * on the evolution stones to the lotto. Init gathers the rows, stacks them, then numbers them by
 * their place in the gathered list. That number picks a row's texts and picture and decides
 * whether its button does anything.
 */
#include "ui/Shop.h"

#include <string>

#include "core/DefineText.h"
#include "core/SpriteManager.h"
#include "ui/UIManager.h"

namespace bh {

// --- the row list ---

void RowListFitter::Rebuild(Transform& content, const std::vector<ShopPanel*>& rows) const {
    float height = 0;
    for (const ShopPanel* row : rows) height += row->GetTransform().RectSize().y;
    if (rows.size() > 1) height += spacing * static_cast<float>(rows.size() - 1);
    // The top edge is taken before the resize, because positions count from the centre. With
    // height 100 at y 0 and two rows of 80 spaced by 10, the height becomes 170, the content moves
    // to 50 - 85 = -35, and the rows sit at 45 and -45.
    const float top = content.LocalPosition().y + content.RectSize().y / 2;
    content.SetRectSize({content.RectSize().x, height});
    content.SetLocalY(top - height / 2);
    float y = height / 2;
    for (ShopPanel* row : rows) {
        Transform& t = row->GetTransform();
        t.SetLocalX(0);
        t.SetLocalY(y - t.RectSize().y / 2);
        y -= t.RectSize().y + spacing;
    }
}

// --- the screen ---

void Shop::Start() {
    if (rect) resetPosition = rect->LocalPosition().y;
}

void Shop::Init() {
    shopPanels.clear();
    Object().GetComponentsInChildren(shopPanels, true);
    if (rect) fitter.Rebuild(*rect, shopPanels);
    for (std::size_t i = 0; i < shopPanels.size(); ++i) shopPanels[i]->SetUI(static_cast<int32_t>(i));
    ActiveAutoSkillButton(true);
}

void Shop::OpenUI() {
    if (rect) rect->SetLocalPosition({0, resetPosition, 0});
    Menu::OpenUI();
}

void Shop::ActiveAutoSkillButton(bool active) {
    // The toggle's canvas group is handed in by the scene builder of the buff bar.
    if (!autoSkillCanvas) return;
    // Both must change together: a toggle that is only transparent would still catch touches.
    autoSkillCanvas->SetBlocksRaycasts(active);
    autoSkillCanvas->alpha = active ? 1.0f : 0.0f;
}

// --- one row ---

void ShopPanel::Awake() {
    for (Transform* child : GetTransform().Children())
        if ((btn = child->gameObject.GetComponentInChildren<Button>(true))) break;
    if (btn)
        btn->onClick.Subscribe(this, [this] { BuyProduct(); });
    else
        Log::Error("ShopPanel '" + Object().name + "' has no button among its children; the row cannot be bought");
}

void ShopPanel::SetUI(int32_t product) {
    // Stored before the range check, so a refused row keeps a number that BuyProduct ignores.
    productNum = product;
    if (product < 0 || product >= DefineText::SHOP_ROW_COUNT) {
        Log::Error("ShopPanel '" + Object().name + "': no shop row number " + std::to_string(product) +
                   " (the shop has " + std::to_string(DefineText::SHOP_ROW_COUNT) + "); the row keeps its texts");
        return;
    }
    const auto index = static_cast<std::size_t>(product);
    if (nameText) nameText->text = std::string(DefineText::SHOP_NAME[index]);
    if (infoText) infoText->text = std::string(DefineText::SHOP_INFO[index]);
    if (priceText) priceText->text = std::string(DefineText::SHOP_PRICE[index]);
    if (productImage) {
        const SpriteManager* sprites = SpriteManager::Instance();
        productImage->sprite = sprites && index < sprites->shopSprite.size() ? sprites->shopSprite[index] : nullptr;
    }
}

void ShopPanel::BuyProduct() {
    // Rows with another number take the press and do nothing.
    if (productNum != EVOLUTION_STONE) return;
    UIManager* ui = UIManager::Instance();
    if (!ui) return;
    ui->OpenLotto();
    if (Menu* shop = ui->menuPanels[static_cast<std::size_t>(ToIndex(UIMenuType::Shop))]) shop->CloseUI();
}

}  // namespace bh
