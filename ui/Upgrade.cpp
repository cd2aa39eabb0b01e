/*
 * Lays out the upgrade rows, gives each its upgrade type and keeps the affordability badge
 * current. Init fits the list and fills upgradePanelList, which the refreshes then walk. UpdateUI
 * only rewrites the rows, while RefreshUI also re-tests them against the gold and sets the badge
 * from the results.
 */
#include "ui/Upgrade.h"

#include "ui/MonsterStatus.h"

#include <algorithm>
#include <string>

#include "core/Enums.h"
#include "ui/UpgradePanel.h"

namespace bh {

// --- the row list ---

void UpgradeRowFitter::Rebuild(Transform& content, const std::vector<UpgradePanel*>& rows) const {
    // Also keeps the n - 1 below from wrapping around at zero.
    if (rows.empty()) return;
    const auto perColumn = static_cast<std::size_t>(std::max(rowsPerColumn, 1));
    // Rounds up: 8 rows at 3 per column give (8 + 2) / 3 = 3 columns, the last holding 2.
    const std::size_t columns = (rows.size() + perColumn - 1) / perColumn;
    Vector2 cell{};
    for (const UpgradePanel* row : rows) {
        cell.x = std::max(cell.x, row->GetTransform().RectSize().x);
        cell.y = std::max(cell.y, row->GetTransform().RectSize().y);
    }
    // n cells with n - 1 gaps: three of 100 with a spacing of 10 take 320.
    const auto count = [this](std::size_t n, float size) { return size * static_cast<float>(n) + spacing * static_cast<float>(n - 1); };
    const float width = count(columns, cell.x);
    const float height = count(std::min(perColumn, rows.size()), cell.y);
    // Both edges must be read before the resize, which changes the size they are worked out from.
    const float left = content.LocalPosition().x - content.RectSize().x / 2;
    const float top = content.LocalPosition().y + content.RectSize().y / 2;
    content.SetRectSize({width, height});
    content.SetLocalX(left + width / 2);
    content.SetLocalY(top - height / 2);
    for (std::size_t i = 0; i < rows.size(); ++i) {
        Transform& t = rows[i]->GetTransform();
        const auto column = static_cast<float>(i / perColumn);
        const auto line = static_cast<float>(i % perColumn);
        // Positions count from the content's centre. With a width of 320, cells of 100 and a
        // spacing of 10, column 1 lands at -160 + 50 + 110 = 0.
        t.SetLocalX(-width / 2 + cell.x / 2 + column * (cell.x + spacing));
        t.SetLocalY(height / 2 - cell.y / 2 - line * (cell.y + spacing));
    }
}

// --- the screen ---

void Upgrade::Start() {
    if (rect) resetPosition = rect->LocalPosition().x;
}

void Upgrade::Init() {
    std::vector<UpgradePanel*> rows;
    Object().GetComponentsInChildren(rows, true);
    if (rect) fitter.Rebuild(*rect, rows);
    const auto expected = static_cast<std::size_t>(ToIndex(UpgradeType::Max));
    if (rows.size() != expected) {
        Log::Error("Upgrade '" + Object().name + "': holds " + std::to_string(rows.size()) +
                   " upgrade rows, one per upgrade type (" + std::to_string(expected) + ") expected");
        // A row's index becomes its type, so surplus rows are left out; with too few rows, the
        // last types have none.
        if (rows.size() > expected) rows.resize(expected);
    }
    upgradePanelList.clear();
    for (std::size_t i = 0; i < rows.size(); ++i) {
        rows[i]->Setting(static_cast<UpgradeType>(i));
        upgradePanelList.push_back(rows[i]);
    }
    RefreshUI();
}

void Upgrade::UpdateUI() {
    for (UpgradePanel* row : upgradePanelList) row->UpdateUI();
}

void Upgrade::RefreshUI() {
    // Taken down first, so the badge does not outlast the gold that raised it.
    ReadyReward(false);
    bool anyAffordable = false;
    for (UpgradePanel* row : upgradePanelList)
        if (row->CheckUpgradeM()) anyAffordable = true;  // every row is re-tested: each sets its tint
    if (anyAffordable) ReadyReward(true);
    // The status panel is refreshed while it shows (and when it is shown): its texts are built anew.
    if (monsterStatus && monsterStatus->IsActive()) monsterStatus->UpdateMonsterStatus();
}

void Upgrade::OpenUI() {
    if (rect) rect->SetLocalPosition({resetPosition, 0, 0});
    Menu::OpenUI();
    RefreshUI();
}

void Upgrade::CloseUI() { Menu::CloseUI(); }

void Upgrade::ReadyReward(bool active) {
    if (mark) mark->SetEnabled(active);
}

}  // namespace bh
