// Layout in canvas pixels of the 1280 x 720 screen, origin bottom-left, positions are rectangle
// centres (children relative to their parent's centre). A menu window covers the battle field
// between the menu buttons along the bottom and the goods labels on top; it catches the touches
// that land on it while it is open, so a tap on a menu never reaches the field beneath.
#include "scenes/MenuObjects.h"
#include "scenes/SceneBuild.h"

#include <functional>
#include <string>
#include <vector>

#include "core/DefineText.h"
#include "ui/Option.h"
#include "ui/Shop.h"

namespace bh {
namespace {

constexpr Vector2 WINDOW_POSITION{640, 375};
constexpr Vector2 WINDOW_SIZE{1200, 470};
constexpr Vector2 CLOSE_POSITION{560, 195};
constexpr Vector2 CLOSE_SIZE{72, 72};
constexpr Color DARK_TEXT{0.16f, 0.12f, 0.1f, 1};

constexpr Vector2 TOGGLE_SIZE{400, 100};
constexpr float TOGGLE_Y = 90;
constexpr Vector2 LINK_SIZE{200, 90};
constexpr float LINK_Y = -110;
constexpr float LINK_STEP = 225;
constexpr Vector2 CLOUD_SIZE{300, 50};
constexpr float CLOUD_Y = -10;
constexpr float CLOUD_X = 170;
constexpr Vector2 NUMBER_UNITS_POSITION{0, 180};  // above the toggles, clear of the close button
constexpr Vector2 NUMBER_UNITS_SIZE{460, 56};

constexpr Vector2 VIEWPORT_POSITION{0, -30};
constexpr Vector2 VIEWPORT_SIZE{1120, 370};
constexpr Vector2 ROW_SIZE{1100, 150};
constexpr float ROW_SPACING = 16;
constexpr float SHOP_TOP_MARGIN = 96;  // the close button's band
constexpr float SHOP_BOTTOM_MARGIN = 34;

// A closed menu window on the main canvas (or, without one, on a root of its own that never shows).
template <typename T>
T& MakeMenu(World& world, GameSceneRefs& refs, std::string name, std::string_view sprite) {
    GameObject* parent = refs.mainCanvas;
    if (!parent) {
        Log::Error("MenuObjects: the game scene has no main canvas; " + name + " is built where it never shows");
        parent = &world.CreateObject(name + "Root");
    }
    Image& window = SceneImage(world, *parent, std::move(name), WINDOW_POSITION, WINDOW_SIZE, sprite, true);
    GameObject& root = window.Object();
    CanvasGroup& group = root.AddComponent<CanvasGroup>();
    group.alpha = 0;
    group.SetBlocksRaycasts(false);
    T& menu = root.AddComponent<T>();
    SceneButton(world, root, root.name + "CloseButton", CLOSE_POSITION, CLOSE_SIZE, "UI_ButtonClose", &menu,
               [&menu] { menu.CloseUI(); });
    return menu;
}

Text& MakeToggle(World& world, GameObject& menu, std::string name, float x, const void* owner,
                 std::function<void()> onClick) {
    Button& toggle = SceneButton(world, menu, name + "Toggle", {x, TOGGLE_Y}, TOGGLE_SIZE, "UI_OptionToggle",
                                owner, std::move(onClick));
    return SceneText(world, toggle.Object(), name + "Text", {}, {380, 70}, 36, Color::White());
}

void MakeLink(World& world, GameObject& menu, std::string name, int slot, std::string_view label,
              const void* owner, std::function<void()> onClick) {
    const float x = LINK_STEP * static_cast<float>(slot - 2);
    Button& button = SceneButton(world, menu, "Option" + name + "Button", {x, LINK_Y}, LINK_SIZE,
                                "UI_Option" + name, owner, std::move(onClick));
    SceneText(world, button.Object(), "Option" + name + "Text", {0, -28}, {190, 34}, 26, Color::White(), label);
}

ShopPanel& MakeShopRow(World& world, GameObject& content, int32_t number) {
    const std::string suffix = std::to_string(number);
    GameObject& row = SceneImage(world, content, "ShopPanel" + suffix, {}, ROW_SIZE, "UI_ShopRow", false).Object();
    ShopPanel& panel = row.AddComponent<ShopPanel>();
    panel.productImage = &SceneImage(world, row, "ShopProductImage" + suffix, {-470, 0}, {120, 120}, "", false);
    panel.nameText = &SceneText(world, row, "ShopNameText" + suffix, {-180, 32}, {400, 52}, 36, DARK_TEXT, {},
                               Text::Alignment::Left);
    panel.infoText = &SceneText(world, row, "ShopInfoText" + suffix, {-180, -30}, {400, 40}, 26, DARK_TEXT, {},
                               Text::Alignment::Left);
    GameObject& buy = SceneImage(world, row, "ShopBuyButton" + suffix, {420, 0}, {220, 90}, "UI_ShopBuy", true).Object();
    buy.AddComponent<Button>();  // found and wired by the row
    panel.priceText = &SceneText(world, buy, "ShopPriceText" + suffix, {}, {200, 60}, 32, Color::White());
    return panel;
}

}  // namespace

Menu& BuildOptionMenu(World& world, GameSceneRefs& refs, const GameSettings& settings) {
    world.BeginBatch();
    Option& option = MakeMenu<Option>(world, refs, "OptionMenu", "UI_MenuWindow");
    GameObject& menu = option.Object();
    option.storeUrl = settings.storeUrl;
    option.storeWebUrl = settings.storeWebUrl;
    option.effectText = &MakeToggle(world, menu, "Effect", -250, &option, [&option] { option.EfxOnOff(); });
    option.bgmText = &MakeToggle(world, menu, "Bgm", 250, &option, [&option] { option.BgmOnOff(); });
    MakeLink(world, menu, "Review", 0, "리뷰", &option, [&option] { option.Review(); });
    MakeLink(world, menu, "Share", 1, "공유", &option, [&option] { option.Share(); });
    MakeLink(world, menu, "Follow", 2, "팔로우", &option, [&option] { option.Follow(); });
    MakeLink(world, menu, "Achievement", 3, "업적", &option, [&option] { option.Achivement(); });
    MakeLink(world, menu, "LeaderBoard", 4, "리더보드", &option, [&option] { option.LeaderBoard(); });
    Button& units = SceneButton(world, menu, "OptionNumberUnitsButton", NUMBER_UNITS_POSITION, NUMBER_UNITS_SIZE,
                                "UI_ButtonOk", &option, [&option] { option.NumberUnitsOnOff(); });
    option.numberUnitsText =
        &SceneText(world, units.Object(), "OptionNumberUnitsText", {}, NUMBER_UNITS_SIZE, 28, Color::White());
    // The cloud copy, between the toggles and the links.
    Button& save = SceneButton(world, menu, "OptionCloudSaveButton", {-CLOUD_X, CLOUD_Y}, CLOUD_SIZE, "UI_ButtonOk",
                               &option, [&option] { option.SaveToCloud(); });
    SceneText(world, save.Object(), "OptionCloudSaveText", {}, CLOUD_SIZE, 28, Color::White(), Option::CLOUD_SAVE_TEXT);
    Button& load = SceneButton(world, menu, "OptionCloudLoadButton", {CLOUD_X, CLOUD_Y}, CLOUD_SIZE, "UI_ButtonOk",
                               &option, [&option] { option.LoadFromCloud(); });
    SceneText(world, load.Object(), "OptionCloudLoadText", {}, CLOUD_SIZE, 28, Color::White(), Option::CLOUD_LOAD_TEXT);
    world.EndBatch();
    return option;
}

Menu& BuildShopMenu(World& world, GameSceneRefs& refs) {
    world.BeginBatch();
    Shop& shop = MakeMenu<Shop>(world, refs, "ShopMenu", "UI_MenuWindow");
    // The shop's window fits its rows: room for the close button above them, a margin below.
    const float rowsHeight = static_cast<float>(DefineText::SHOP_ROW_COUNT) * (ROW_SIZE.y + ROW_SPACING) - ROW_SPACING;
    const Vector2 windowSize{WINDOW_SIZE.x, rowsHeight + SHOP_TOP_MARGIN + SHOP_BOTTOM_MARGIN};
    const Vector2 viewportSize{VIEWPORT_SIZE.x, rowsHeight};
    shop.Object().transform.SetRectSize(windowSize);
    SceneLookup lookup(world, "BuildShopMenu");
    if (GameObject* close = lookup.Find("ShopMenuCloseButton", "the close button stays off the shop's frame"))
        close->transform.SetLocalPosition({CLOSE_POSITION.x, windowSize.y * 0.5f - SHOP_TOP_MARGIN * 0.5f, 0});
    GameObject& viewport = MakeRect(world, shop.Object(), "ShopViewport",
                                    {0, (SHOP_BOTTOM_MARGIN - SHOP_TOP_MARGIN) * 0.5f}, viewportSize);
    GameObject& content = MakeRect(world, viewport, "ShopContent", {}, viewportSize);
    std::vector<ShopPanel*> rows;
    for (int32_t i = 0; i < DefineText::SHOP_ROW_COUNT; ++i) rows.push_back(&MakeShopRow(world, content, i));
    shop.rect = &content.transform;
    shop.fitter.spacing = ROW_SPACING;
    shop.fitter.Rebuild(content.transform, rows);  // laid out as saved; Init lays it out again the same way
    world.EndBatch();
    return shop;
}

}  // namespace bh
