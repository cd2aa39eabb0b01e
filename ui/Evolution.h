// The evolution menu: the challenge rows, each covering three consecutive monsters (two for the
// last), with the monsters the player owns lit, the diamond price and the recommended power level.
// Buying a row fades to black and starts the evolution battle of that row; the battle itself, its
// rewards and the new monsters belong to the evolution opponent. Affordability is checked when the
// menu opens and not again while it stays open; the price is checked once more when paid.
#pragma once

#include <cstdint>
#include <vector>

#include "ui/Menu.h"

namespace bh {

class EvolutionPanel;

// Lines a list's rows up left to right in its content rectangle and sizes the content to hold them,
// keeping the content's left edge where it is (a horizontal layout with a content-size fitter).
struct RowStripFitter {
    float spacing = 0;
    void Rebuild(Transform& content, const std::vector<EvolutionPanel*>& rows) const;
};

class Evolution : public Menu {
public:
    static constexpr float FADE_TIME = 1.5f;

    std::vector<EvolutionPanel*> evolutionPanels;  // the rows in hierarchy order, taken at Init
    RowStripFitter fitter;
    int32_t grade = 0;             // the row chosen last
    Transform* rect = nullptr;     // the scrolling content
    float resetPosition = 0;       // its horizontal local position when first run

    void Init() override;
    void OpenUI() override;
    void RefreshUI() override;
    void CloseUI() override;
    void GoToEvolution(int32_t row);
    void SettingEvolutionField();

protected:
    void Start() override;
};

// One challenge row.
class EvolutionPanel : public Behaviour {
public:
    static constexpr int32_t MONSTERS_PER_ROW = 3;

    // The price of row `row` in diamonds: row 0 is free, 1-3 cost 10, 4-6 cost 20, later rows 30.
    static int32_t CostOf(int32_t row);

    Event<int32_t> onGoEvolution;  // (row), raised when the challenge is bought
    int32_t spriteStartIndex = 0;  // 3 x row; the row shows monsters + 1 to + 3
    int32_t grade = 0;             // the row number
    Color greyColor{0.3f, 0.3f, 0.3f, 1};
    Button* button = nullptr;  // found among its children at creation
    Image* buttonImage = nullptr;
    std::vector<Image*> monsterImages;
    int32_t costDiamond = 0;
    Text* costText = nullptr;
    Text* recommandText = nullptr;
    bool isCanEvol = false;

    void Setting(int32_t index);
    void RefreshUI();
    void CheckUpgradeDiamond();
    void ClickedButton();
    bool CheckEnoughDiamond();

protected:
    void Awake() override;
};

}  // namespace bh
