// The upgrade screen, the game's gold sink: eight `UpgradePanel` rows in `UpgradeType` order on a
// horizontally scrolling list, and the badge (`mark`) on the upgrade menu button that shows while
// any upgrade is affordable. The game controller's one-second refresh calls RefreshUI, so prices,
// tints and the badge follow the gold even while the screen is closed. The rows own the prices
// and the purchase; the battle manager raises the levels.
#pragma once

#include <cstdint>
#include <vector>

#include "ui/Menu.h"

namespace bh {

class MonsterStatus;

class UpgradePanel;

// Lays a list's rows out in columns, `rowsPerColumn` to a column from the top down, the columns
// from the left; sizes the content to hold them, keeping its left and top edges where they are
// (a grid that grows sideways, for a horizontal scroll).
struct UpgradeRowFitter {
    int32_t rowsPerColumn = 1;
    float spacing = 0;
    void Rebuild(Transform& content, const std::vector<UpgradePanel*>& rows) const;
};

class Upgrade : public Menu {
public:
    UpgradeRowFitter fitter;
    std::vector<UpgradePanel*> upgradePanelList;  // row i sells upgrade type i; taken at Init
    MonsterStatus* monsterStatus = nullptr;  // the monster status panel on this screen
    Image* mark = nullptr;
    Transform* rect = nullptr;  // the scrolling content
    float resetPosition = 0;    // the content's horizontal position when first run

    void Init() override;
    void UpdateUI() override;
    void RefreshUI() override;
    void OpenUI() override;
    void CloseUI() override;
    void ReadyReward(bool active);

protected:
    void Start() override;
};

}  // namespace bh
