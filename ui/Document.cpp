/*
 * Shows the monster collection by grade page and acts on the selected monster. A slot press
 * reaches its page's GetIndex, which raises the grade and position to UpdateUI; that fills in the
 * details and the ownership and evolution flags. The change button reads those flags to swap to
 * the monster, evolve it or open the evolution menu. An evolution ends in RegisterDocument, which
 * records the monster and saves. The game data manager must exist before the pages are set up,
 * since it is used without a check.
 */
#include "ui/Document.h"

#include <charconv>

#include "battle/BattleManager.h"
#include "core/DefineText.h"
#include "core/GameDataManager.h"
#include "core/Monster.h"
#include "core/SpriteManager.h"
#include "core/StatusManager.h"
#include "ui/AudioManager.h"
#include "ui/DocumentSlot.h"
#include "ui/EvolutionEffect.h"
#include "ui/Tutorial.h"
#include "ui/UIManager.h"
#include "online/CloudManager.h"

namespace bh {
namespace {

constexpr std::string_view SWAP_LABEL = "교체 하기";
constexpr std::string_view EVOLVE_LABEL = "진화 하기";
constexpr std::string_view HUNT_LABEL = "진화석 얻으러 가기";

const Sprite* SpriteAt(const std::vector<const Sprite*>& list, int32_t index) {
    // The sign is tested before the cast, since a negative index would turn into a huge unsigned
    // one.
    return index >= 0 && static_cast<std::size_t>(index) < list.size() ? list[static_cast<std::size_t>(index)] : nullptr;
}

const Sprite* IdleSprite(int32_t index) {
    const SpriteManager* sprites = SpriteManager::Instance();
    return sprites ? SpriteAt(sprites->monsterIdleSprites, index) : nullptr;
}

// A float in its shortest general form ("1.5", "20").
std::string Shortest(float value) {
    // The shortest form of a float fits easily in 32 characters, so the error code is not read.
    // to_chars writes no terminator, hence the explicit end. std::to_string would give "1.500000"
    // for 1.5.
    char buffer[32];
    const auto end = std::to_chars(buffer, buffer + sizeof buffer, value).ptr;
    return std::string(buffer, end);
}

// The key alone marks ownership; the stored value plays no part.
bool Owns(int32_t index) { return GameDataManager::Instance()->dataInfo.haveMonsterDic.contains(index); }

Menu* MenuOf(UIMenuType type) {
    UIManager* ui = UIManager::Instance();
    return ui ? ui->menuPanels[static_cast<std::size_t>(ToIndex(type))] : nullptr;
}

}  // namespace

// --- one grade page ---

void DocumentPanel::Awake() {
    documentSlots.clear();
    Object().GetComponentsInChildren(documentSlots, true);
}

void DocumentPanel::SettingDocumentPanel(int32_t grade) {
    // Must be set before SetSlots, which derives each monster index from it; RefreshSprite later
    // reuses the stored grade.
    gradeNumber = grade;
    SetSlots(true);
}

void DocumentPanel::RefreshSprite() { SetSlots(false); }

void DocumentPanel::SetSlots(bool subscribe) {
    for (std::size_t p = 0; p < documentSlots.size(); ++p) {
        DocumentSlot& slot = *documentSlots[p];
        const int32_t position = static_cast<int32_t>(p);
        // Monster indices run through the grades in order: if a grade held 5, grade 2 and position
        // 3 would give 2 * 5 + 3 = 13.
        const int32_t index = gradeNumber * Document::MONSTERS_PER_GRADE + position;
        slot.Setting(position, IdleSprite(index), Owns(index) ? Color::White() : Color::Black(), gradeNumber);
        // Refreshes pass false, and the check keeps a repeated setup from adding a second handler,
        // which would report each press twice.
        if (subscribe && !slot.onSelectMonster.IsSubscribed(this))
            slot.onSelectMonster.Subscribe(this, [this](int32_t chosen) { GetIndex(chosen); });
    }
}

// Takes the position within this page, not the monster index. The details are updated first, then
// the highlight moves; a position outside the page leaves no slot selected.
void DocumentPanel::GetIndex(int32_t index) {
    indexNumber = index;
    SendIndex();
    for (DocumentSlot* slot : documentSlots) slot->DeSelect();
    if (index >= 0 && static_cast<std::size_t>(index) < documentSlots.size())
        documentSlots[static_cast<std::size_t>(index)]->Select();
}

void DocumentPanel::SendIndex() { onClickDocument.Raise(gradeNumber, indexNumber); }

// --- the screen ---

void Document::Init() {
    // Each button and page is checked for an existing subscription, so running Init again does not
    // make one press act twice.
    if (linkShopBtn && !linkShopBtn->onClick.IsSubscribed(this)) linkShopBtn->onClick.Subscribe(this, [this] { LinkShop(); });
    if (lottoBtn && !lottoBtn->onClick.IsSubscribed(this)) lottoBtn->onClick.Subscribe(this, [this] { Lotto(); });
    if (changeBtn && !changeBtn->onClick.IsSubscribed(this))
        changeBtn->onClick.Subscribe(this, [this] { CheckEvolutionMonster(); });
    for (std::size_t g = 0; g < gradeDocumentPanels.size(); ++g) {
        DocumentPanel& page = *gradeDocumentPanels[g];
        if (!page.onClickDocument.IsSubscribed(this))
            page.onClickDocument.Subscribe(this, [this](int32_t grade, int32_t index) { UpdateUI(grade, index); });
        page.SettingDocumentPanel(static_cast<int32_t>(g));
    }
    // Starts at 1 because page 0 stays visible, matching the UpdateUI(0, 0) below.
    for (std::size_t g = 1; g < gradePages.size(); ++g)
        if (gradePages[g]) gradePages[g]->SetActive(false);
    UpdateUI(0, 0);
}

void Document::OpenUI() {
    Menu::OpenUI();
    const int32_t m = GameDataManager::Instance()->dataInfo.monsterIndex;
    // Splits the index back into page and position: with 5 per grade, monster 7 would open page 1
    // (7 / 5) and select position 2 (7 % 5).
    const int32_t grade = m / MONSTERS_PER_GRADE;
    OpenGradeMonsterPanel(grade);
    // Ownership may have changed since the slots were last painted, so all pages are repainted on
    // opening.
    RefreshUI();
    // Selecting through the page raises the same event as a press, so the details and button label
    // follow without a separate UpdateUI call.
    if (grade >= 0 && static_cast<std::size_t>(grade) < gradeDocumentPanels.size())
        gradeDocumentPanels[static_cast<std::size_t>(grade)]->GetIndex(m % MONSTERS_PER_GRADE);
}

void Document::CloseUI() { Menu::CloseUI(); }

void Document::RefreshUI() {
    for (DocumentPanel* page : gradeDocumentPanels) page->RefreshSprite();
}

void Document::OpenGradeMonsterPanel(int32_t grade) {
    // Everything is hidden and every tab set inactive first, so just one page can end up open. A
    // grade outside the range therefore leaves none showing.
    for (GameObject* page : gradePages)
        if (page) page->SetActive(false);
    const SpriteManager* sprites = SpriteManager::Instance();
    const auto tabSprite = [sprites](int32_t i) { return sprites ? SpriteAt(sprites->documentButtonImage, i) : nullptr; };
    for (Image* tab : buttonImage)
        if (tab) tab->sprite = tabSprite(INACTIVE_TAB);
    if (grade < 0 || static_cast<std::size_t>(grade) >= gradePages.size()) {
        Log::Error("Document: no grade page " + std::to_string(grade) + " (there are " +
                   std::to_string(gradePages.size()) + ")");
        return;
    }
    const auto g = static_cast<std::size_t>(grade);
    // The list holds a selected-tab sprite at each grade's own index, beside the shared one at
    // INACTIVE_TAB.
    if (g < buttonImage.size() && buttonImage[g]) buttonImage[g]->sprite = tabSprite(grade);
    if (gradePages[g]) gradePages[g]->SetActive(true);
}

void Document::UpdateUI(int32_t grade, int32_t index) {
    GameDataManager& data = *GameDataManager::Instance();
    monsterIndxNumber = grade * MONSTERS_PER_GRADE + index;
    // Checked before the lookup; an unknown index is logged and the details on screen stay as they
    // were.
    if (!data.monsterDic.contains(monsterIndxNumber)) {
        Log::Error("Document: no monster " + std::to_string(monsterIndxNumber) + " in the monster table");
        return;
    }
    monster = &data.GetMonsterDataDictionary(monsterIndxNumber);
    if (monsterIcon) monsterIcon->sprite = IdleSprite(monsterIndxNumber);
    if (monsterInfoText) {
        const auto i = static_cast<std::size_t>(monsterIndxNumber);
        // A monster beyond the end of the description table gets its name with an empty
        // description.
        const std::string_view info = i < DefineText::MONSTER_INFO.size() ? DefineText::MONSTER_INFO[i] : "";
        monsterInfoText->text = "이름 : " + monster->monsterName + "\n\n " + std::string(info);
    }
    // Must come before CheckHaveMonster, which appends the stone lines to this text; the other way
    // round they would be overwritten.
    if (monsterSkillInfoText) monsterSkillInfoText->text = CheckAbility();
    isHaveEvolutionMonster = CheckHaveMonster();
}

// Lists only the bonuses that are not zero, one line each inside a single colour tag. A monster
// whose sole bonus is a BoostBonusTime of 1.5 yields "광기 추가 시간 : 1.5 초"; with no monster or no
// bonuses only the empty tag pair is left.
std::string Document::CheckAbility() const {
    std::string out = "<color=#FA5858>";
    if (monster) {
        const Monster& m = *monster;
        const auto line = [&out](std::string_view label, const std::string& value, std::string_view unit) {
            out.append(label).append(value).append(unit);
        };
        if (m.damage != 0) line("공격력 : ", std::to_string(m.damage), " %\n");
        if (m.CriticalChance != 0) line("치명타 확률 : ", std::to_string(m.CriticalChance), " %\n");
        if (m.CriticalDamage != 0) line("치명타 데미지 : ", std::to_string(m.CriticalDamage), " %\n");
        if (m.GoldBonus != 0) line("골드 보너스 : ", std::to_string(m.GoldBonus), " %\n");
        if (m.ItemBonus != 0) line("아이템드랍 확률 : ", Shortest(m.ItemBonus), " %\n");
        if (m.BoostBonusTime != 0) line("광기 추가 시간 : ", Shortest(m.BoostBonusTime), " 초\n");
        if (m.BoostRequirement != 0) line("광기 터치 감소 : ", std::to_string(m.BoostRequirement), " 회\n");
        if (m.BuffBonusTime != 0) line("버프 시간 증가 : ", std::to_string(m.BuffBonusTime), " %\n");
    }
    out += "</color>";
    return out;
}

// Returns whether the selected monster is owned, and also sets the icon tint, the button label
// and, for an unowned one, the evolution flag and stone lines.
bool Document::CheckHaveMonster() {
    if (!monster) return false;
    const DataInfo& info = GameDataManager::Instance()->dataInfo;
    std::string* stones = monsterSkillInfoText ? &monsterSkillInfoText->text : nullptr;
    const auto setLabel = [this](std::string_view label) {
        if (buttonText) buttonText->text = std::string(label);
    };
    if (info.haveMonsterDic.contains(monster->index)) {
        if (monsterIcon) monsterIcon->color = Color::White();
        setLabel(SWAP_LABEL);
        // The evolution flag is left as it was, which does not matter because
        // CheckEvolutionMonster tests ownership first.
        return true;
    }
    if (monsterIcon) monsterIcon->color = Color::Black();
    if (const auto held = info.monsterSpiritStoneDic.find(monster->index); held != info.monsterSpiritStoneDic.end()) {
        if (stones)
            *stones += "\n<color=#437BE2>진화석 : ( " + std::to_string(held->second) + " / " +
                       std::to_string(monster->StoneRequirement) + " )</color>";
        // With 3 stones of 10 the text shows "( 3 / 10 )" and control falls through to the hunt
        // label; with 10 of 10 the evolve label is set here. The drop chance is shown only when
        // there is no stone entry at all.
        if (CheckEvolutionStone()) {
            isCanEvolutionMonster = true;
            setLabel(EVOLVE_LABEL);
            return false;
        }
    } else if (stones) {
        *stones += "\n<color=#437BE2>진화석 : ( 0 / " + std::to_string(monster->StoneRequirement) + " )</color>";
        *stones += "\n<color=#437BE2>진화석 드랍 확률 : " + std::to_string(monster->DropProbability) + " %</color>";
    }
    setLabel(HUNT_LABEL);
    isCanEvolutionMonster = false;
    return false;
}

bool Document::CheckEvolutionStone() const {
    if (!monster) return false;
    const auto& stones = GameDataManager::Instance()->dataInfo.monsterSpiritStoneDic;
    const auto held = stones.find(monster->index);
    // Holding exactly the required number is enough; a missing entry never is, whatever the
    // requirement.
    return held != stones.end() && held->second >= monster->StoneRequirement;
}

void Document::CheckEvolutionMonster() {
    // Acts on the flags left by the last UpdateUI; ownership is not looked up again.
    if (isHaveEvolutionMonster) {
        if (BattleManager* battle = BattleManager::Instance(); battle && monster) battle->ChangeMonster(*monster);
    } else if (isCanEvolutionMonster && monster) {
        if (AudioManager* audio = AudioManager::Instance()) {
            // The music fades out under the fanfare; RegisterDocument reverses both.
            audio->PlayMainBgm(false, BGMType::Main);
            audio->PlayEvolutionSuccess(true);
        }
        EvolutionEffect* effect = EvolutionEffect::Instance();
        const StatusManager* status = StatusManager::Instance();
        if (effect && status) {
            // Registration waits for the effect's callback and reads the selection at that moment,
            // so the selected monster must not change before then.
            effect->SetEvolutionEffect(status->CurrentMonster(), *monster, [this] { RegisterDocument(); });
        } else {
            // Without the effect nobody would call back, so the monster is registered at once and
            // the evolution is not lost.
            Log::Error("Document: no evolution result screen; the monster is registered without it");
            RegisterDocument();
        }
    } else {
        GoEvolutionBattleUI();
    }
    CloseUI();
}

void Document::GoEvolutionBattleUI() {
    if (Menu* evolution = MenuOf(UIMenuType::Eveolution))
        evolution->OpenUI();
    else
        Log::Error("Document: no evolution menu to open");
}

void Document::RegisterDocument() {
    if (!monster) return;
    GameDataManager& data = *GameDataManager::Instance();
    DataInfo& info = data.dataInfo;
    ++info.questCount[ToIndex(QuestType::GetNewMonster)];
    if (AudioManager* audio = AudioManager::Instance()) {
        audio->PlayEvolutionSuccess(false);
        audio->PlayMainBgm(true, BGMType::Main);
    }
    // Added before the size is taken below, so the collection quest counts the new monster: the
    // fourth one owned sets it to 4. The new-monster quest above instead goes up by one per
    // registration.
    info.haveMonsterDic[monsterIndxNumber] = 0;
    info.questCount[ToIndex(QuestType::CollectMonster)] = static_cast<int32_t>(info.haveMonsterDic.size());
    if (BattleManager* battle = BattleManager::Instance()) battle->ChangeMonster(*monster);
    // Follows the quest and ownership changes so that the local save holds them; the cloud save
    // comes after it.
    data.SaveData();
    if (CloudManager* cloud = CloudManager::Instance()) cloud->CloudSave();
    if (Tutorial* tutorial = TutorialAt(TutorialState::Evolution)) tutorial->NextTutorial();
}

void Document::LinkShop() {
    CloseUI();
    if (Menu* shop = MenuOf(UIMenuType::Shop))
        shop->OpenUI();
    else
        Log::Error("Document: no shop menu to open");
}

void Document::Lotto() {
    CloseUI();
    if (UIManager* ui = UIManager::Instance()) ui->OpenLotto();
}

}  // namespace bh
