// The collection screen: every monster grade by grade as pages of portraits, owned monsters in
// colour and the rest as silhouettes. Selecting one shows its name, description, bonuses and, when
// not owned, its stones; the one action button swaps to an owned monster, evolves into one whose
// stones suffice, or leads to the evolution menu to hunt stones. Two more buttons lead to the shop
// and the lotto. It never spends stones; the evolution result screen and the battle manager carry
// out the evolving and the swap.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "engine/Engine.h"
#include "ui/Menu.h"

namespace bh {

class Monster;
class DocumentSlot;

// One grade page: its slots in hierarchy order (taken at creation) and the position selected.
class DocumentPanel : public Behaviour {
public:
    Event<int32_t, int32_t> onClickDocument;  // (grade, position), raised when a portrait is selected
    std::vector<DocumentSlot*> documentSlots;
    int32_t gradeNumber = 0;
    int32_t indexNumber = 0;

    void SettingDocumentPanel(int32_t grade);
    void RefreshSprite();
    void GetIndex(int32_t index);
    void SendIndex();

protected:
    void Awake() override;

private:
    void SetSlots(bool subscribe);
};

class Document : public Menu {
public:
    static constexpr int32_t MONSTERS_PER_GRADE = 10;
    static constexpr int32_t INACTIVE_TAB = 4;  // documentButtonImage of the tabs whose page is hidden

    const Monster* monster = nullptr;
    std::vector<DocumentPanel*> gradeDocumentPanels;
    Button* changeBtn = nullptr;
    Button* lottoBtn = nullptr;
    Button* linkShopBtn = nullptr;
    std::vector<GameObject*> gradePages;  // one per grade, only one shown
    Image* monsterIcon = nullptr;
    Text* monsterInfoText = nullptr;
    Text* monsterSkillInfoText = nullptr;
    Text* buttonText = nullptr;
    bool isCanEvolutionMonster = false;
    bool isHaveEvolutionMonster = false;
    int32_t monsterIndxNumber = 0;
    std::vector<Image*> buttonImage;  // the grade tabs

    using Menu::UpdateUI;
    void Init() override;
    void OpenUI() override;
    void CloseUI() override;
    void RefreshUI() override;
    void OpenGradeMonsterPanel(int32_t grade);
    void UpdateUI(int32_t grade, int32_t index);
    std::string CheckAbility() const;
    bool CheckHaveMonster();
    bool CheckEvolutionStone() const;
    void CheckEvolutionMonster();
    void GoEvolutionBattleUI();
    void RegisterDocument();
    void LinkShop();
    void Lotto();
};

}  // namespace bh
