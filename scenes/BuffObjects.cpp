// Layout in canvas pixels of the 1280 x 720 screen, origin bottom-left, positions are rectangle
// centres (children relative to their parent). The battle field fills screen rows 150 .. 630 and
// the menu buttons the rows below 80; the buff bar sits between them (rows 85 .. 145), its panels
// left to right in buff-kind order with the item-shop button after them. The auto-skill toggle
// stands at the right end of the same row but outside the bar, so hiding the bar (the tutorial)
// leaves the toggle as the shop set it. The item shop's window covers the field like the other
// menus and shows the three kinds side by side, each with its icon, name and a buy button.
//
// Animation: each panel's "Buy" trigger pops it (scale 1 -> 1.15 -> 1 over 0.3 s) and returns to
// Idle; the "Buff" bool the panels set is recorded by the animator and drives no state here.
#include "scenes/BuffObjects.h"
#include "scenes/SceneBuild.h"

#include <memory>
#include <string>

#include "battle/AutoSkillManager.h"
#include "battle/Buff.h"
#include "battle/BuffPanel.h"
#include "core/DefineConst.h"
#include "core/DefineText.h"
#include "ui/ItemShop.h"
#include "ui/Shop.h"
#include "ui/UIManager.h"

namespace bh {
namespace {

constexpr Vector2 BAR_POSITION{580, 115};
constexpr Vector2 BAR_SIZE{1080, 60};
constexpr Vector2 PANEL_SIZE{260, 56};
constexpr float PANEL_X[] = {-390, -120, 150};
constexpr Vector2 SHOP_BUTTON_POSITION{365, 0};
constexpr Vector2 SHOP_BUTTON_SIZE{140, 56};
constexpr Vector2 TOGGLE_POSITION{1205, 111};  // its bottom below the menu windows' bottom edge
constexpr Vector2 TOGGLE_SIZE{130, 56};

constexpr Vector2 WINDOW_POSITION{640, 375};
constexpr Vector2 WINDOW_SIZE{1200, 470};
constexpr Vector2 CLOSE_POSITION{560, 195};
constexpr Vector2 CLOSE_SIZE{72, 72};
constexpr Vector2 ROW_SIZE{340, 380};
constexpr float ROW_X[] = {-380, 0, 380};
constexpr float ROW_Y = -20;
constexpr Color DARK_TEXT{0.16f, 0.12f, 0.1f, 1};

constexpr float BUY_POP_SECONDS = 0.3f;

// By buff kind: the object-name prefix and the icon.
constexpr std::string_view KIND_NAMES[] = {"DamageBuff", "GoldBuff", "SpeedBuff"};
constexpr std::string_view KIND_ICONS[] = {"Icon_DamageBuff", "Icon_GoldBuff", "Icon_SpeedBuff"};
static_assert(std::size(KIND_NAMES) == static_cast<std::size_t>(ToIndex(BuffType::Max)));

std::shared_ptr<const AnimatorController> PanelController() {
    static const auto controller = [] {
        auto c = std::make_shared<AnimatorController>();
        AnimatorState idle{"Idle", 1, true, "", {}, {}};
        AnimatorState buy{std::string(BuffPanel::BUY_TRIGGER), BUY_POP_SECONDS, false, "Idle",
                          {{AnimationTrack::Property::Scale, {{0, 1}, {0.4f, 1.15f}, {1, 1}}}}, {}};
        c->states = {idle, buy};
        c->transitions = {{std::string(BuffPanel::BUY_TRIGGER), std::string(BuffPanel::BUY_TRIGGER), ""}};
        c->defaultState = "Idle";
        return std::shared_ptr<const AnimatorController>(std::move(c));
    }();
    return controller;
}

BuffPanel& MakePanel(World& world, GameObject& bar, std::size_t kind) {
    const std::string prefix(KIND_NAMES[kind]);
    GameObject& root =
        SceneImage(world, bar, prefix + "Panel", {PANEL_X[kind], 0}, PANEL_SIZE, "UI_BuffPanel", true).Object();
    Button& use = root.AddComponent<Button>();
    root.AddComponent<Animator>().controller = PanelController();
    BuffPanel& panel = root.AddComponent<BuffPanel>();
    Image& fill = SceneImage(world, root, prefix + "Fill", {}, {PANEL_SIZE.x - 4, PANEL_SIZE.y - 4}, "Bar_Buff", false);
    fill.type = Image::ImageType::Filled;
    panel.fillImage = &fill;
    SceneImage(world, root, prefix + "Icon", {-100, 0}, {48, 48}, KIND_ICONS[kind], false);
    panel.nameText = &SceneText(world, root, prefix + "Name", {5, 0}, {140, 44}, 28, Color::White(),
                               DefineText::BUFF_NAME[kind]);
    panel.costText = &SceneText(world, root, prefix + "Count", {100, 0}, {60, 44}, 28, Color::Yellow(), "0");
    use.onClick.Subscribe(&panel, [&panel] { panel.StartBuff(); });
    return panel;
}

void MakeShopRow(World& world, GameObject& window, ItemShop& shop, std::size_t kind) {
    const std::string prefix(KIND_NAMES[kind]);
    GameObject& row =
        SceneImage(world, window, prefix + "ShopRow", {ROW_X[kind], ROW_Y}, ROW_SIZE, "UI_ShopRow", false).Object();
    SceneImage(world, row, prefix + "ShopIcon", {0, 90}, {140, 140}, KIND_ICONS[kind], false);
    SceneText(world, row, prefix + "ShopName", {0, -20}, {300, 56}, 40, DARK_TEXT, DefineText::BUFF_NAME[kind]);
    void (ItemShop::*purchase[])() = {&ItemShop::PurchaseItemDamage, &ItemShop::PurchaseItemGold,
                                      &ItemShop::PurchaseItemSpeed};
    Button& buy = SceneButton(world, row, prefix + "BuyButton", {0, -125}, {220, 90}, "UI_ShopBuy", &shop,
                             [&shop, p = purchase[kind]] { (shop.*p)(); });
    SceneImage(world, buy.Object(), prefix + "PriceIcon", {-55, 0}, {50, 50}, "Icon_Diamond", false);
    SceneText(world, buy.Object(), prefix + "PriceText", {25, 0}, {100, 60}, 36, Color::White(),
             std::to_string(DefineConst::BUFF_PRICE));
}

ItemShop& MakeItemShop(World& world, GameObject& canvas) {
    GameObject& root =
        SceneImage(world, canvas, "ItemShopMenu", WINDOW_POSITION, WINDOW_SIZE, "UI_MenuWindow", true).Object();
    CanvasGroup& group = root.AddComponent<CanvasGroup>();
    group.alpha = 0;
    group.SetBlocksRaycasts(false);
    ItemShop& shop = root.AddComponent<ItemShop>();
    SceneButton(world, root, "ItemShopMenuCloseButton", CLOSE_POSITION, CLOSE_SIZE, "UI_ButtonClose", &shop,
               [&shop] { shop.CloseUI(); });
    for (std::size_t kind = 0; kind < std::size(KIND_NAMES); ++kind) MakeShopRow(world, root, shop, kind);
    return shop;
}

// On the bar, so it shows and hides with it (the tutorial hides the bar until its buff step).
CanvasGroup& MakeAutoSkillToggle(World& world, GameObject& bar) {
    GameObject& root = SceneImage(world, bar, "AutoSkillButton", TOGGLE_POSITION - BAR_POSITION, TOGGLE_SIZE,
                                  "Toggle_Off", true)
                           .Object();
    CanvasGroup& group = root.AddComponent<CanvasGroup>();
    group.alpha = 0;  // the shop menu shows it at start-up
    group.SetBlocksRaycasts(false);
    AutoSkillManager& autoSkill = root.AddComponent<AutoSkillManager>();
    autoSkill.onOffColor = root.GetComponent<Image>();
    autoSkill.onOffText =
        &SceneText(world, root, "AutoSkillText", {}, {120, 40}, 28, Color::White(), AutoSkillManager::OFF_TEXT);
    root.AddComponent<Button>().onClick.Subscribe(&autoSkill, [&autoSkill] { autoSkill.StartAutoSkill(); });
    // Beside the toggle, on the buff bar's empty end: above it boxes come to rest.
    Text& caption = CaptionAbove(world, root, "자동 스킬", 100);
    caption.GetTransform().Parent()->SetLocalPosition({-TOGGLE_SIZE.x * 0.5f - 56, 0, 0});
    return group;
}

}  // namespace

void BuildBuffObjects(World& world, GameSceneRefs& refs) {
    GameObject* canvas = refs.mainCanvas;
    if (!canvas) {
        Log::Error("BuffObjects: the game scene has no main canvas; the buff bar is built where it never shows");
        canvas = &world.CreateObject("BuffBarRoot");
    }
    world.BeginBatch();
    GameObject& barObject = SceneImage(world, *canvas, "BuffBar", BAR_POSITION, BAR_SIZE, "UI_BuffBar", true).Object();
    Buff& bar = barObject.AddComponent<Buff>();
    for (std::size_t kind = 0; kind < bar.panels.size(); ++kind) bar.panels[kind] = &MakePanel(world, barObject, kind);

    CanvasGroup& toggle = MakeAutoSkillToggle(world, barObject);
    // Last, so its open window draws over the bar and the toggle.
    ItemShop& itemShop = MakeItemShop(world, *canvas);
    Button& opener = SceneButton(world, barObject, "ItemShopButton", SHOP_BUTTON_POSITION, SHOP_BUTTON_SIZE,
                                "UI_ItemShopButton", &itemShop, [&itemShop] { itemShop.OpenUI(); });
    SceneText(world, opener.Object(), "ItemShopButtonText", {}, SHOP_BUTTON_SIZE, 40, Color::White(), "+");

    // Found by name: managers register their instance when the scene wakes, after it is built.
    SceneLookup lookup(world, "BuildBuffObjects");
    UIManager* ui = lookup.Get<UIManager>("UIManager", "UIManager", "the auto-skill toggle stays hidden");
    Menu* listed = ui ? ui->menuPanels[static_cast<std::size_t>(ToIndex(UIMenuType::Shop))] : nullptr;
    if (auto* shop = dynamic_cast<Shop*>(listed))
        shop->autoSkillCanvas = &toggle;
    else
        Log::Error("BuffObjects: no shop menu is listed in the UI manager; the auto-skill toggle stays hidden "
                   "(build the buff bar after the shop menu)");
    world.EndBatch();
}

}  // namespace bh
