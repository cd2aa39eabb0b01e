/*
 * Lays the challenge rows out, prices them and turns a paid press into an evolution battle. Init
 * numbers the rows by their place in the list, and that number decides each row's monsters, price
 * and recommended level. OpenUI refreshes the rows, which settles whether each can be bought; a
 * press then checks and takes the diamonds and raises onGoEvolution. The menu stores the row,
 * starts the fade and hands the row to BattleManager when the fade calls back.
 */
#include "ui/Evolution.h"

#include <string>

#include "battle/BattleManager.h"
#include "core/DefineConst.h"
#include "core/DefineText.h"
#include "core/GameDataManager.h"
#include "core/SpriteManager.h"
#include "ui/UIManager.h"

namespace bh {

// --- the row list ---

void RowStripFitter::Rebuild(Transform& content, const std::vector<EvolutionPanel*>& rows) const {
    // The arithmetic takes content and rows to be centred on their positions. Two rows 100 wide
    // with spacing 10 make the width 210, so x starts at -105 and the rows land at -55 and 55. No
    // rows give width 0.
    float width = 0;
    for (const EvolutionPanel* row : rows) width += row->GetTransform().RectSize().x;
    if (rows.size() > 1) width += spacing * static_cast<float>(rows.size() - 1);
    // Taken before the resize: growing about the centre would otherwise move the left edge.
    const float left = content.LocalPosition().x - content.RectSize().x / 2;
    content.SetRectSize({width, content.RectSize().y});
    content.SetLocalX(left + width / 2);
    float x = -width / 2;
    for (EvolutionPanel* row : rows) {
        Transform& t = row->GetTransform();
        t.SetLocalX(x + t.RectSize().x / 2);
        t.SetLocalY(0);
        x += t.RectSize().x + spacing;
    }
}

// --- the menu ---

void Evolution::Start() {
    if (rect) resetPosition = rect->LocalPosition().x;
}

void Evolution::Init() {
    evolutionPanels.clear();
    Object().GetComponentsInChildren(evolutionPanels, true);
    if (rect) fitter.Rebuild(*rect, evolutionPanels);
    for (std::size_t r = 0; r < evolutionPanels.size(); ++r) {
        EvolutionPanel& row = *evolutionPanels[r];
        row.Setting(static_cast<int32_t>(r));
        // Lets Init run again without a second subscription, which would start the battle twice
        // for one payment.
        if (!row.onGoEvolution.IsSubscribed(this))
            row.onGoEvolution.Subscribe(this, [this](int32_t chosen) { GoToEvolution(chosen); });
    }
}

void Evolution::OpenUI() {
    if (rect) rect->SetLocalPosition({resetPosition, 0, 0});
    RefreshUI();
    Menu::OpenUI();
}

void Evolution::RefreshUI() {
    for (EvolutionPanel* row : evolutionPanels) row->RefreshUI();
}

void Evolution::CloseUI() { Menu::CloseUI(); }

void Evolution::GoToEvolution(int32_t row) {
    // Stored in a member because the fade's callback may read it after this call has returned.
    grade = row;
    if (UIManager* ui = UIManager::Instance())
        ui->FadeIn(FADE_TIME, [this] { SettingEvolutionField(); });
    else
        SettingEvolutionField();
    CloseUI();
}

void Evolution::SettingEvolutionField() {
    if (BattleManager* battle = BattleManager::Instance()) battle->SetEvolutionBattle(grade);
}

// --- one row ---

int32_t EvolutionPanel::CostOf(int32_t row) {
    if (row <= 0) return 0;
    if (row <= 3) return 10;
    if (row <= 6) return 20;
    return 30;
}

void EvolutionPanel::Awake() {
    for (Transform* child : GetTransform().Children())
        if ((button = child->gameObject.GetComponentInChildren<Button>(true))) break;
    if (!button) {
        Log::Error("EvolutionPanel '" + Object().name + "' has no button among its children; the row cannot be bought");
        return;
    }
    if (!buttonImage) buttonImage = button->Object().GetComponent<Image>();
    button->onClick.Subscribe(this, [this] { ClickedButton(); });
}

void EvolutionPanel::Setting(int32_t index) {
    // Row 2 starts at 6 and shows monsters 7, 8 and 9; numbers past MAX_MONSTER_INDEX have their
    // image hidden.
    spriteStartIndex = MONSTERS_PER_ROW * index;
    grade = index;
    costDiamond = CostOf(index);
    const SpriteManager* sprites = SpriteManager::Instance();
    for (std::size_t k = 0; k < monsterImages.size(); ++k) {
        Image* image = monsterImages[k];
        if (!image) continue;
        const int32_t monster = spriteStartIndex + static_cast<int32_t>(k) + 1;
        if (monster <= DefineConst::MAX_MONSTER_INDEX) {
            const auto i = static_cast<std::size_t>(monster);
            image->sprite = sprites && i < sprites->monsterHitSprites.size() ? sprites->monsterHitSprites[i] : nullptr;
        } else {
            image->Object().SetActive(false);
        }
    }
    if (costText) costText->text = std::to_string(costDiamond);
    // Checked last, so a row without a recommended level still gets its monsters and price.
    if (index < 0 || index >= DefineText::RECOMMEND_LEVEL_COUNT) {
        Log::Error("EvolutionPanel '" + Object().name + "': no recommended level for row " + std::to_string(index) +
                   " (there are " + std::to_string(DefineText::RECOMMEND_LEVEL_COUNT) + "); the label is left as it is");
        return;
    }
    if (recommandText) recommandText->text = std::string(DefineText::RECOMMEND_LEVEL[static_cast<std::size_t>(index)]);
}

void EvolutionPanel::RefreshUI() {
    const auto& owned = GameDataManager::Instance()->dataInfo.haveMonsterDic;
    // Only lights portraits; an unowned one keeps the colour it already has.
    for (int32_t k = 1; k <= MONSTERS_PER_ROW; ++k) {
        const auto i = static_cast<std::size_t>(k - 1);
        if (i < monsterImages.size() && monsterImages[i] && owned.contains(spriteStartIndex + k))
            monsterImages[i]->color = Color::White();
    }
    CheckUpgradeDiamond();
}

void EvolutionPanel::CheckUpgradeDiamond() {
    // The result is kept for ClickedButton, so this must run again after the diamonds change for
    // the button to match.
    isCanEvol = GameDataManager::Instance()->GetHaveDiamond() >= costDiamond;
    if (buttonImage) buttonImage->color = isCanEvol ? Color::White() : greyColor;
}

void EvolutionPanel::ClickedButton() {
    if (!isCanEvol) {
        if (UIManager* ui = UIManager::Instance()) ui->WarningMessage(WarningType::NotEnoughDiamond, false);
        return;
    }
    if (CheckEnoughDiamond()) onGoEvolution.Raise(grade);
}

bool EvolutionPanel::CheckEnoughDiamond() {
    GameDataManager& data = *GameDataManager::Instance();
    // An exact balance is enough: 10 diamonds buy a row costing 10.
    if (data.GetHaveDiamond() < costDiamond) {
        if (UIManager* ui = UIManager::Instance()) ui->WarningMessage(WarningType::NotEnoughDiamond, false);
        return false;
    }
    // SetDiamond takes the change, not the new balance, hence the minus sign.
    data.SetDiamond(-costDiamond);
    return true;
}

}  // namespace bh
