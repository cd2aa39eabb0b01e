// Menu screens: opening one closes every menu first, with the closing sound only for the menus that
// were open; closing a closed menu is silent.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "UiFixture.h"
#include "ui/Menu.h"

namespace bh::test {
namespace {

// Two small screens, as the upgrade and shop menus would be: each refreshes its contents on open.
class UpgradeLikeMenu : public Menu {
public:
    void OpenUI() override {
        Menu::OpenUI();
        ++refreshed;
    }
    int refreshed = 0;
};
class ShopLikeMenu : public Menu {};

class MenuTest : public UiTest {
protected:
    // Builds a menu of type T in a slot, already open or closed. The state is written straight
    // into the canvas group, so no sound is recorded and OpenUI does not run.
    template <typename T>
    T& AddMenu(UIMenuType slot, bool open) {
        GameObject& o = world.CreateObject("Menu" + std::to_string(ToIndex(slot)), refs.mainCanvas);
        // The group is added before the menu, which is expected to pick it up as its canvasGroup.
        CanvasGroup& group = o.AddComponent<CanvasGroup>();
        group.alpha = open ? 1.0f : 0.0f;
        group.SetBlocksRaycasts(open);
        T& menu = o.AddComponent<T>();
        ui->menuPanels[static_cast<std::size_t>(ToIndex(slot))] = &menu;
        return menu;
    }

    // Clip names in the order they were played. An event with no clip still counts, as a question
    // mark, so it cannot slip past an exact comparison.
    std::vector<std::string> Sounds() const {
        std::vector<std::string> names;
        for (const AudioEvent& e : world.AudioEvents()) names.push_back(e.clip ? e.clip->name : "?");
        return names;
    }
};

TEST_F(MenuTest, OpeningAMenuClosesTheOpenOnesWithTheirSound) {
    UpgradeLikeMenu& upgrade = AddMenu<UpgradeLikeMenu>(UIMenuType::Upgrade, true);
    ShopLikeMenu& shop = AddMenu<ShopLikeMenu>(UIMenuType::Shop, false);
    ShopLikeMenu& option = AddMenu<ShopLikeMenu>(UIMenuType::Option, false);
    ASSERT_EQ(shop.canvasGroup, shop.Object().GetComponent<CanvasGroup>()) << "taken from its own object";

    shop.OpenUI();
    EXPECT_EQ(Sounds(), (std::vector<std::string>{"UIClick", "CloseUI"}))
        << "one close: only the upgrade menu was open";
    EXPECT_FALSE(upgrade.IsOpen());
    EXPECT_EQ(upgrade.canvasGroup->alpha, 0);
    EXPECT_TRUE(shop.IsOpen());
    EXPECT_EQ(shop.canvasGroup->alpha, 1);
    EXPECT_FALSE(option.IsOpen());

    // Drops the first opening's sounds, so the next comparison sees the second opening alone.
    world.ClearAudioEvents();
    upgrade.OpenUI();
    EXPECT_EQ(Sounds(), (std::vector<std::string>{"UIClick", "CloseUI"}));
    // 1 although the menu began open: AddMenu set that state without going through OpenUI.
    EXPECT_EQ(upgrade.refreshed, 1);
    EXPECT_TRUE(upgrade.IsOpen());
    EXPECT_FALSE(shop.IsOpen());
}

TEST_F(MenuTest, ClosingIsSilentForClosedMenusAndCloseAllSkipsEmptySlots) {
    ShopLikeMenu& shop = AddMenu<ShopLikeMenu>(UIMenuType::Shop, false);
    shop.CloseUI();
    EXPECT_TRUE(Sounds().empty());

    AddMenu<ShopLikeMenu>(UIMenuType::Document, true);
    AddMenu<ShopLikeMenu>(UIMenuType::Quest, true);
    // Three slots are filled here: the closed shop adds no sound, the two open menus one each. A
    // slot may hold null, which the loop below allows for too.
    ui->CloseAllMenuPanel();
    EXPECT_EQ(Sounds(), (std::vector<std::string>{"CloseUI", "CloseUI"}));
    for (Menu* menu : ui->menuPanels) {
        if (menu) {
            EXPECT_FALSE(menu->IsOpen());
        }
    }
}

TEST_F(MenuTest, OpenMenuBlocksTouchesAndClosedOneLetsThemThrough) {
    ShopLikeMenu& shop = AddMenu<ShopLikeMenu>(UIMenuType::Shop, false);
    GameObject& panel = world.CreateObject("ShopBack", &shop.Object());
    // The raycasts below aim at these same coordinates, so their result changes with the menu's
    // state alone.
    panel.transform.SetLocalPosition({640, 300, 0});
    panel.transform.SetRectSize({900, 500});
    panel.AddComponent<Image>();
    EXPECT_EQ(world.RaycastUI({640, 300}), nullptr);
    shop.OpenUI();
    EXPECT_EQ(world.RaycastUI({640, 300}), &panel);
    shop.CloseUI();
    EXPECT_EQ(world.RaycastUI({640, 300}), nullptr);
}

}  // namespace
}  // namespace bh::test
