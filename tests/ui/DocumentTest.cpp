// The collection screen as the player meets it: four grade pages of portraits, the selected
// monster's texts and the one action button in each of its states (swap to an owned monster, evolve
// with enough stones, go to the evolution menu otherwise), and the links to the shop and the lotto.
// The battle world with the evolution objects, the evolution, shop and collection menus and the
// lotto panel built into it as the game scene builds them, pressed by real touches.
#include <string>
#include <vector>

#include "core/DefineText.h"
#include "scenes/DocumentObjects.h"
#include "scenes/EvolutionObjects.h"
#include "scenes/MenuObjects.h"
#include "tests/battle/BattleFixture.h"
#include "ui/Document.h"
#include "ui/DocumentSlot.h"
#include "ui/EvolutionEffect.h"
#include "ui/Menu.h"

namespace bh::test {
namespace {

// Plays the collection screen inside a full battle world. StartWithDocument writes the player to
// the save first, then builds the world over it, fills the sprite lists, registers the menus with
// the UI and starts the game last, so that start-up finds all of it in place. The tests then act
// by pressing named buttons and read back images, texts, player data and the save. The menu
// pointer goes with the current world: a test that needs a second player makes a new save and
// calls StartWithDocument again, which replaces both.
class DocumentTest : public BattleTest {
protected:
    void StartWithDocument(const std::function<void(DataInfo&)>& edit = {}) {
        SavePlayer(*save, assets, edit);
        game = std::make_unique<BattleWorld>(*save, assets);
        World& w = game->world;
        SpriteManager& sprites = *SpriteManager::Instance();
        // The order is read by index: 0 to 3 are the tabs of the grades when chosen, 4 is the tab
        // that is not chosen. The tests look sprites up by the same numbers.
        for (const char* s : {"Tab_Normal", "Tab_Rare", "Tab_Epic", "Tab_Legend", "Tab_Off"})
            sprites.documentButtonImage.push_back(w.GetSprite(s));
        for (const char* s : {"Frame_Normal", "Frame_Rare", "Frame_Epic", "Frame_Legend"})
            sprites.documentGradeBackImage.push_back(w.GetSprite(s));
        // Index 1 is the frame of a slot that is not selected; a selected slot takes the frame of
        // its grade instead.
        sprites.uiSprites = {w.GetSprite("Frame_Select"), w.GetSprite("Frame_DeSelect")};
        BuildEvolutionObjects(w, game->refs);
        UIManager& ui = game->Ui();
        ui.menuPanels[ToIndex(UIMenuType::Eveolution)] = &BuildEvolutionMenu(w, game->refs);
        ui.menuPanels[ToIndex(UIMenuType::Shop)] = &BuildShopMenu(w, game->refs);
        menu = dynamic_cast<Document*>(&BuildDocumentMenu(w, game->refs));
        ASSERT_NE(menu, nullptr);
        ui.menuPanels[ToIndex(UIMenuType::Document)] = menu;
        ui.lottoPanel = &BuildLottoPanel(w, game->refs);
        ASSERT_TRUE(game->Start());
    }

    // The tens digit is the page and the ones digit the slot: 31 presses tab 3, then slot 3_1. The
    // tab comes first because the pages of the other grades are hidden.
    void Select(int32_t index) {
        PressButton("DocumentTab" + std::to_string(index / 10));
        PressButton("DocumentSlot" + std::to_string(index / 10) + "_" + std::to_string(index % 10));
    }
    const Sprite* FrameOf(const std::string& slot) { return Obj(slot).GetComponent<Image>()->sprite; }
    const Sprite* TabOf(int32_t g) { return Obj("DocumentTab" + std::to_string(g)).GetComponent<Image>()->sprite; }
    // Counts the clip among the events since the list was last cleared. Events without a clip are
    // passed over before a name is read.
    int Played(std::string_view clip) const {
        int n = 0;
        for (const AudioEvent& e : game->world.AudioEvents()) n += e.clip && e.clip->name == clip ? 1 : 0;
        return n;
    }
    DataInfo& Info() { return game->Data().dataInfo; }

    Document* menu = nullptr;
};

TEST_F(DocumentTest, FourGradePagesHoldAllMonstersAndTheTabsSwitchThem) {
    // The key marks the monster as owned, even with the value 0. Monster 0 is owned without any
    // edit, so two portraits are expected in white.
    StartWithDocument([](DataInfo& info) { info.haveMonsterDic[12] = 0; });
    ASSERT_EQ(menu->gradeDocumentPanels.size(), 4u);
    // 36 monsters in all: page x 10 + place gives the index, so the last page ends at 35.
    const std::size_t slots[4] = {10, 10, 10, 6};
    const SpriteManager& sprites = *SpriteManager::Instance();
    for (std::size_t g = 0; g < 4; ++g) {
        SCOPED_TRACE("grade " + std::to_string(g));
        const DocumentPanel& page = *menu->gradeDocumentPanels[g];
        ASSERT_EQ(page.documentSlots.size(), slots[g]);
        EXPECT_EQ(page.gradeNumber, static_cast<int32_t>(g));
        EXPECT_EQ(Shown("DocumentPage" + std::to_string(g)), g == 0) << "page 0 only after start-up";
        for (std::size_t p = 0; p < slots[g]; ++p) {
            const Image& portrait = *page.documentSlots[p]->monsterImage;
            const int32_t index = static_cast<int32_t>(g * 10 + p);
            EXPECT_EQ(portrait.sprite, sprites.monsterIdleSprites[static_cast<std::size_t>(index)]);
            EXPECT_EQ(portrait.color, index == 0 || index == 12 ? Color::White() : Color::Black()) << index;
        }
    }
    menu->OpenUI();
    for (int32_t g : {3, 1, 2}) {
        SCOPED_TRACE("tab " + std::to_string(g));
        PressButton("DocumentTab" + std::to_string(g));
        for (int32_t k = 0; k < 4; ++k) {
            EXPECT_EQ(Shown("DocumentPage" + std::to_string(k)), k == g);
            EXPECT_EQ(TabOf(k), sprites.documentButtonImage[static_cast<std::size_t>(k == g ? g : 4)]);
        }
    }
}

TEST_F(DocumentTest, OpeningJumpsToTheMonsterInPlayAndDrawsMonstersGainedMeanwhile) {
    StartWithDocument([](DataInfo& info) {
        info.haveMonsterDic[23] = 0;
        info.monsterIndex = 23;
    });
    // Changed after start-up, so the portraits drawn then are out of date and opening has to draw
    // them again.
    Info().haveMonsterDic[25] = 0;  // gained elsewhere since start-up
    menu->OpenUI();
    EXPECT_TRUE(menu->IsOpen());
    const SpriteManager& sprites = *SpriteManager::Instance();
    for (int32_t k = 0; k < 4; ++k) EXPECT_EQ(Shown("DocumentPage" + std::to_string(k)), k == 2);
    EXPECT_EQ(TabOf(2), sprites.documentButtonImage[2]);
    EXPECT_EQ(TabOf(0), sprites.documentButtonImage[4]);
    for (int32_t p = 0; p < 10; ++p)
        EXPECT_EQ(FrameOf("DocumentSlot2_" + std::to_string(p)),
                  p == 3 ? sprites.documentGradeBackImage[2] : sprites.uiSprites[1])
            << p;
    EXPECT_EQ(Obj("DocumentSlot2_5Portrait").GetComponent<Image>()->color, Color::White());
    EXPECT_EQ(menu->monsterIndxNumber, 23);
    // Monster 23 is already in play and still gets the swap label: owning it decides the label.
    EXPECT_EQ(TextOf("DocumentChangeText"), "교체 하기");
    EXPECT_EQ(TextOf("DocumentInfoText"), "이름 : 괴수23\n\n " + std::string(DefineText::MONSTER_INFO[23]));
}

TEST_F(DocumentTest, SelectedMonsterShowsItsBonusesStonesAndTheFittingAction) {
    struct Case {
        const char* what;
        int32_t index;
        std::string skill;
        const char* label;
    };
    const std::string bonuses =
        "<color=#FA5858>공격력 : 50 %\n치명타 확률 : 10 %\n치명타 데미지 : 20 %\n골드 보너스 : 150 %\n"
        "아이템드랍 확률 : 100 %\n광기 추가 시간 : 1.5 초\n광기 터치 감소 : 100 회\n</color>";
    const std::string none = "<color=#FA5858></color>";
    // The rule traced through the cases: an owned monster gives the swap label; otherwise the
    // stones held are set against the 10 needed. 9 leads to the evolution menu, 10 and 14 allow
    // evolving. The drop chance is listed at 0 stones and gone from the first one on.
    const Case cases[] = {
        {"owned, every bonus", 1, bonuses, "교체 하기"},
        {"no stones: 0 held and the drop chance", 2,
         none + "\n<color=#437BE2>진화석 : ( 0 / 10 )</color>\n<color=#437BE2>진화석 드랍 확률 : 10 %</color>",
         "진화석 얻으러 가기"},
        {"first stone: no drop chance any more", 3, none + "\n<color=#437BE2>진화석 : ( 1 / 10 )</color>",
         "진화석 얻으러 가기"},
        {"one stone short", 4, none + "\n<color=#437BE2>진화석 : ( 9 / 10 )</color>", "진화석 얻으러 가기"},
        {"stones reach the requirement", 5, none + "\n<color=#437BE2>진화석 : ( 10 / 10 )</color>", "진화 하기"},
        {"more stones than needed", 31, none + "\n<color=#437BE2>진화석 : ( 14 / 10 )</color>", "진화 하기"},
    };
    StartWithDocument([](DataInfo& info) {
        info.haveMonsterDic[1] = 0;
        // Monster 2 has no entry at all, which must read as 0 stones held.
        info.monsterSpiritStoneDic = {{3, 1}, {4, 9}, {5, 10}, {31, 14}};
    });
    menu->OpenUI();
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        Select(c.index);
        EXPECT_EQ(menu->monsterIndxNumber, c.index);
        EXPECT_EQ(TextOf("DocumentSkillInfoText"), c.skill);
        EXPECT_EQ(TextOf("DocumentChangeText"), c.label);
        // Having enough stones does not light the icon; of these cases, monster 1 alone is owned.
        EXPECT_EQ(Obj("DocumentMonsterIcon").GetComponent<Image>()->color,
                  c.index == 1 ? Color::White() : Color::Black());
        EXPECT_EQ(FrameOf("DocumentSlot" + std::to_string(c.index / 10) + "_" + std::to_string(c.index % 10)),
                  SpriteManager::Instance()->documentGradeBackImage[static_cast<std::size_t>(c.index / 10)]);
    }
}

TEST_F(DocumentTest, SwappingToAnOwnedMonsterPlaysItAndSaves) {
    for (const int32_t target : {1, 0}) {  // 0: the monster already in play swaps again
        SCOPED_TRACE("monster " + std::to_string(target));
        // A new store for each round, so that the second does not begin with what the first saved.
        save = SaveStore::OpenInMemory();
        StartWithDocument([](DataInfo& info) { info.haveMonsterDic[1] = 0; });
        menu->OpenUI();
        Select(target);
        W().ClearAudioEvents();
        // Taken after selecting, so that the rise is the work of the swap. More than one save
        // would be accepted.
        const int32_t saves = game->Data().SavesWritten();
        PressButton("DocumentChangeButton");
        EXPECT_EQ(Info().monsterIndex, target);
        EXPECT_EQ(StatusManager::Instance()->CurrentMonster().index, target);
        EXPECT_EQ(Played("ChangeSlot"), 1);
        EXPECT_GT(game->Data().SavesWritten(), saves);
        EXPECT_EQ(save->GetInt("monsterIndex"), target);
        EXPECT_FALSE(menu->IsOpen()) << "the screen closes after the action";
    }
}

TEST_F(DocumentTest, EnoughStonesEvolveThroughTheResultScreenAndRegisterTheMonster) {
    StartWithDocument([](DataInfo& info) { info.monsterSpiritStoneDic[5] = 10; });
    menu->OpenUI();
    Select(5);
    PressButton("DocumentChangeButton");
    EXPECT_FALSE(menu->IsOpen());
    EXPECT_EQ(EvolutionEffect::Instance()->anim->LastTrigger(), EvolutionEffect::SHOW_TRIGGER);
    EXPECT_FALSE(game->Controller().IsGamePlaying) << "the result screen pauses play";
    EXPECT_FALSE(Info().haveMonsterDic.contains(5)) << "registered on confirmation only";
    ASSERT_TRUE(FramesUntil([&] { return EvolutionEffect::Instance() && EvolutionEffect::Instance()->TakesPresses(); }, 40));
    RunFor(2.1);
    const int32_t newMonsters = Info().questCount[ToIndex(QuestType::GetNewMonster)];
    PressButton("EvolutionConfirmButton");
    EXPECT_TRUE(Info().haveMonsterDic.contains(5));
    EXPECT_EQ(Info().monsterIndex, 5);
    EXPECT_EQ(Info().monsterSpiritStoneDic.at(5), 10) << "evolving keeps the stones";
    EXPECT_EQ(Info().questCount[ToIndex(QuestType::GetNewMonster)], newMonsters + 1);
    EXPECT_EQ(Info().questCount[ToIndex(QuestType::CollectMonster)], 2);
    const auto saved = save->GetIntDict("haveMonsterDic");
    ASSERT_TRUE(saved.has_value());
    EXPECT_TRUE(saved->contains(5));
    EXPECT_EQ(save->GetInt("monsterIndex"), 5);
    menu->OpenUI();
    EXPECT_EQ(TextOf("DocumentChangeText"), "교체 하기");
    EXPECT_EQ(Obj("DocumentSlot0_5Portrait").GetComponent<Image>()->color, Color::White());
}

TEST_F(DocumentTest, TheOtherButtonsLeadToTheEvolutionMenuTheShopAndTheLotto) {
    struct Case {
        const char* press;
        int32_t select;
        UIMenuType opens;  // Document: none of the menus, the lotto panel instead
    };
    // Monster 2 is neither owned nor has stones here, so its action button leads to the evolution
    // menu. For the other two buttons monster 0 is selected.
    for (const Case& c : {Case{"DocumentChangeButton", 2, UIMenuType::Eveolution},
                          Case{"DocumentShopButton", 0, UIMenuType::Shop},
                          Case{"DocumentLottoButton", 0, UIMenuType::Document}}) {
        SCOPED_TRACE(c.press);
        save = SaveStore::OpenInMemory();
        StartWithDocument();
        menu->OpenUI();
        Select(c.select);
        PressButton(c.press);
        EXPECT_FALSE(menu->IsOpen());
        // Checks the menu that must stay closed as well as the one that opens.
        for (UIMenuType type : {UIMenuType::Eveolution, UIMenuType::Shop})
            EXPECT_EQ(game->Ui().menuPanels[ToIndex(type)]->IsOpen(), type == c.opens);
        EXPECT_EQ(Shown("LottoPanel"), c.opens == UIMenuType::Document);
        // Being sent to the evolution menu must not hand out the monster.
        EXPECT_FALSE(Info().haveMonsterDic.contains(2));
    }
}

}  // namespace
}  // namespace bh::test
