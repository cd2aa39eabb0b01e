// One row of the upgrade screen: the upgrade of one `UpgradeType`, its level and name, explanation,
// current value with the value after the next level, the price of that level and the buy button.
// The row owns the limits, the prices shown and charged and the value texts; raising the level and
// applying it to the battle belong to the battle manager's Upgrade, which the row calls after taking
// the gold. It keeps no state of its own beyond the last refresh (price, affordable, at the limit).
#pragma once

#include <cstdint>
#include <string>

#include "core/Enums.h"
#include "engine/Engine.h"

namespace bh {

// The shortest text that reads back as the same float ("10.25", "3.3", "20"), with at most seven
// significant digits: a value that needs more is rounded to seven ("0.3333333").
std::string FormatShortest(float value);

class UpgradePanel : public Behaviour {
public:
    static constexpr std::string_view MAX_LEVEL_TEXT = "최고 레벨 입니다";

    UpgradeType upgradeType = UpgradeType::Power;
    Text* costText = nullptr;
    Text* panelInfoText = nullptr;
    Text* statusText = nullptr;
    Text* panelLevel = nullptr;
    Button* button = nullptr;       // found among the children at creation
    Image* buttonImage = nullptr;   // the button's image: white when affordable, grey otherwise
    int64_t cost = 0;               // price of the next level, from the last UpdateUI
    bool isCanUpgrade = false;      // the last refresh found the upgrade affordable
    bool isMaxLevel = false;
    Color greyColor{0.3f, 0.3f, 0.3f, 1};

    void Setting(UpgradeType type);
    // The highest-level rule of `upgradeType`; false for a value outside the eight upgrades.
    bool CheckMaxLevel() const;
    // Price of the next level: Power from its level table at any level; the others from their
    // price tables, 0 at the limit.
    int64_t GetCost() const;
    // The current value text; empty for a value outside the eight upgrades.
    std::string CheckDataType() const;
    // The value text after the next level of `type`; empty for a value outside the eight upgrades.
    std::string GetNextUpgradedValue(UpgradeType type) const;
    void UpdateUI();
    // Redraws the row, then tints the button and returns whether the next level is affordable.
    bool CheckUpgradeM();
    // The purchase, or the refusal (MaxLevel or NotEnoughGold warning); then the whole screen refreshes.
    void ClickedButton();

protected:
    void Awake() override;

private:
    int32_t Level() const;
    void Tint(bool affordable);
};

}  // namespace bh
