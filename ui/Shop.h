// The shop screen and its product rows. Its one row, the evolution stones, leads to the lotto; the
// screen also owns whether the auto-skill toggle shows (from start-up on). The lotto itself, the
// auto-skill toggle's behaviour and every price belong elsewhere: the shop keeps no state beyond the
// list's first scroll position.
#pragma once

#include <cstdint>
#include <vector>

#include "ui/Menu.h"

namespace bh {

class ShopPanel;

// Stacks a list's rows top to bottom in its content rectangle and sizes the content to hold them,
// keeping the content's top edge where it is (a vertical layout with a content-size fitter).
struct RowListFitter {
    float spacing = 0;
    void Rebuild(Transform& content, const std::vector<ShopPanel*>& rows) const;
};

class Shop : public Menu {
public:
    RowListFitter fitter;
    CanvasGroup* autoSkillCanvas = nullptr;
    Transform* rect = nullptr;  // the scrolling content
    std::vector<ShopPanel*> shopPanels;
    float resetPosition = 0;

    void Init() override;
    void OpenUI() override;
    void ActiveAutoSkillButton(bool active);

protected:
    void Start() override;
};

// One product row: name, description, price label, picture and the button that buys it.
class ShopPanel : public Behaviour {
public:
    static constexpr int32_t EVOLUTION_STONE = 0;

    int32_t productNum = EVOLUTION_STONE;
    Text* nameText = nullptr;
    Text* infoText = nullptr;
    Text* priceText = nullptr;
    Image* productImage = nullptr;
    Button* btn = nullptr;

    void SetUI(int32_t product);
    void BuyProduct();

protected:
    void Awake() override;
};

}  // namespace bh
