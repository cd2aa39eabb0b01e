// The shop screen: its evolution-stone row, filled and laid out at start-up, leads to the lotto
// (closing the shop) whatever the diamonds; opening the shop again shows the list from its top.
// The UI test scene with the shop built as the game scene builds it, started through the UI
// manager's Init; the row is pressed with real touches.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "UiFixture.h"
#include "scenes/MenuObjects.h"
#include "ui/Shop.h"

namespace bh::test {
namespace {

class ShopTest : public UiTest {
protected:
    void SetUp() override {
        UiTest::SetUp();
        sprites->shopSprite = {world.GetSprite("Shop_Stone"), world.GetSprite("Icon_Diamond")};
        lotto = &world.CreateObject("LottoPanel", refs.overlayCanvas);
        lotto->SetActive(false);
        ui->lottoPanel = lotto;
        shop = dynamic_cast<Shop*>(&BuildShopMenu(world, refs));
        ASSERT_NE(shop, nullptr);
        ui->menuPanels[static_cast<std::size_t>(ToIndex(UIMenuType::Shop))] = shop;
        Step();  // the shop's first run
        ui->Init();
        RunFor(2.1);  // the start-up fade
        world.ClearAudioEvents();
    }

    // Top edge of an object's rectangle on screen.
    float Top(std::string_view name) {
        GameObject& o = Obj(name);
        return o.transform.Position().y + o.transform.RectSize().y / 2;
    }

    GameObject* lotto = nullptr;
    Shop* shop = nullptr;
};

TEST_F(ShopTest, RowShowsTheEvolutionStonesAtTheTopOfTheList) {
    ASSERT_EQ(shop->shopPanels.size(), 1u);
    EXPECT_EQ(shop->shopPanels[0]->productNum, ShopPanel::EVOLUTION_STONE);
    EXPECT_EQ(TextOf("ShopNameText0"), "진화석");
    EXPECT_EQ(TextOf("ShopInfoText0"), "진화석 얻으러 가기");
    EXPECT_EQ(TextOf("ShopPriceText0"), "이동");
    EXPECT_EQ(Obj("ShopProductImage0").GetComponent<Image>()->sprite, sprites->shopSprite[0]);
    EXPECT_FLOAT_EQ(Top("ShopPanel0"), Top("ShopViewport")) << "the list starts at the top of its view";
    EXPECT_FALSE(shop->IsOpen()) << "built closed";
}

TEST_F(ShopTest, RowLeadsToTheLottoAndClosesTheShopWhateverTheDiamonds) {
    for (const int64_t diamonds : {int64_t{0}, int64_t{25}, int64_t{1'000'000}}) {
        SCOPED_TRACE("diamonds " + std::to_string(diamonds));
        data->dataInfo.diamond = diamonds;
        lotto->SetActive(false);
        shop->OpenUI();
        world.ClearAudioEvents();

        Tap("ShopBuyButton0");
        EXPECT_TRUE(lotto->ActiveSelf());
        EXPECT_FALSE(shop->IsOpen());
        EXPECT_EQ(shop->canvasGroup->alpha, 0);
        EXPECT_EQ(Played("CloseUI"), 1);
        EXPECT_EQ(data->GetHaveDiamond(), diamonds) << "paid only for a draw in the lotto";
    }
}

TEST_F(ShopTest, ClosedShopLetsTheRowsTouchesThrough) {
    Tap("ShopBuyButton0");
    EXPECT_FALSE(lotto->ActiveSelf());

    shop->OpenUI();
    Tap("ShopMenuCloseButton");
    EXPECT_FALSE(shop->IsOpen());
    Tap("ShopBuyButton0");
    EXPECT_FALSE(lotto->ActiveSelf());
}

TEST_F(ShopTest, OpeningAgainScrollsTheListBackToItsFirstPosition) {
    const float first = shop->rect->LocalPosition().y;
    const float rowTop = Top("ShopPanel0");
    shop->OpenUI();
    shop->rect->SetLocalY(shop->rect->LocalPosition().y + 240);  // a drag scrolls the content
    EXPECT_FLOAT_EQ(Top("ShopPanel0"), rowTop + 240);
    shop->CloseUI();

    shop->OpenUI();
    EXPECT_FLOAT_EQ(shop->rect->LocalPosition().y, first);
    EXPECT_FLOAT_EQ(Top("ShopPanel0"), rowTop);
    Tap("ShopBuyButton0");
    EXPECT_TRUE(lotto->ActiveSelf()) << "the row is where it is drawn";
}

}  // namespace
}  // namespace bh::test
