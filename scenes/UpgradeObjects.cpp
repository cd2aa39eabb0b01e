// Layout in canvas pixels of the 1280 x 720 screen, origin bottom-left, positions are rectangle
// centres (children relative to their parent's centre). The window covers the battle field between
// the menu buttons along the bottom and the goods labels on top and catches the touches that land
// on it while it is open. Its content holds the rows as cards in four columns of two, column by
// column, so hierarchy order is upgrade type order. Each card: level and name on top, the
// explanation, the value line, and the buy button with the price at the bottom.
#include "scenes/UpgradeObjects.h"
#include "scenes/SceneBuild.h"

#include <string>
#include <string_view>
#include <vector>

#include "core/Enums.h"
#include "ui/Upgrade.h"
#include "ui/UpgradeCasting.h"
#include "ui/UpgradePanel.h"

namespace bh {
namespace {

constexpr Vector2 SCREEN_SIZE{1280, 720};
constexpr Vector2 SCREEN_CENTRE{640, 360};
constexpr Color DARK_TEXT{0.16f, 0.12f, 0.1f, 1};

constexpr Vector2 WINDOW_POSITION{640, 375};
constexpr Vector2 WINDOW_SIZE{1200, 470};
constexpr Vector2 CLOSE_POSITION{560, 195};
constexpr Vector2 CLOSE_SIZE{72, 72};
constexpr Vector2 VIEWPORT_POSITION{0, -30};
constexpr int32_t ROWS_PER_COLUMN = 2;
constexpr float ROW_SPACING = 12;
constexpr Vector2 ROW_SIZE{258, 184};
// Exactly the content's size, so laying the rows out moves the content nowhere.
constexpr Vector2 VIEWPORT_SIZE{4 * ROW_SIZE.x + 3 * ROW_SPACING, 2 * ROW_SIZE.y + ROW_SPACING};

constexpr Vector2 LEVEL_POSITION{0, 68};
constexpr Vector2 LEVEL_SIZE{240, 36};
constexpr Vector2 INFO_POSITION{0, 26};
constexpr Vector2 INFO_SIZE{244, 48};
constexpr Vector2 STATUS_POSITION{0, -16};
constexpr Vector2 STATUS_SIZE{244, 32};
constexpr Vector2 BUY_POSITION{0, -62};
constexpr Vector2 BUY_SIZE{230, 52};

constexpr Vector2 BADGE_SIZE{36, 36};
constexpr Vector2 BADGE_UNPLACED{40, 100};  // until PlaceUpgradeBadge puts it on the menu button

constexpr Vector2 BANNER_SIZE{760, 120};

GameObject& MakeRect(World& world, GameObject* parent, std::string name, Vector2 position, Vector2 size) {
    GameObject& o = world.CreateObject(std::move(name), parent);
    if (parent) o.layer = parent->layer;
    o.transform.SetLocalPosition({position.x, position.y, 0});
    o.transform.SetRectSize(size);
    return o;
}

Image& MakeImage(World& world, GameObject* parent, std::string name, Vector2 position, Vector2 size,
                 std::string_view sprite, bool catchesTouches) {
    Image& image = MakeRect(world, parent, std::move(name), position, size).AddComponent<Image>();
    image.sprite = world.GetSprite(sprite);
    image.SetRaycastTarget(catchesTouches);
    return image;
}

Text& MakeText(World& world, GameObject& parent, std::string name, Vector2 position, Vector2 size,
               int32_t fontSize, Color color) {
    Text& text = MakeRect(world, &parent, std::move(name), position, size).AddComponent<Text>();
    text.fontSize = fontSize;
    text.color = color;
    text.SetRaycastTarget(false);  // labels never take a touch from the button beneath
    return text;
}

std::string Numbered(std::string_view name, int32_t i) { return std::string(name) + std::to_string(i); }

UpgradePanel& BuildRow(World& world, GameObject& content, int32_t i) {
    GameObject& card = MakeImage(world, &content, Numbered("UpgradePanel", i), {}, ROW_SIZE, "UI_UpgradeRow", false)
                           .Object();
    UpgradePanel& row = card.AddComponent<UpgradePanel>();
    row.panelLevel = &MakeText(world, card, Numbered("UpgradeLevelText", i), LEVEL_POSITION, LEVEL_SIZE, 26, DARK_TEXT);
    row.panelInfoText = &MakeText(world, card, Numbered("UpgradeInfoText", i), INFO_POSITION, INFO_SIZE, 15, DARK_TEXT);
    row.statusText = &MakeText(world, card, Numbered("UpgradeStatusText", i), STATUS_POSITION, STATUS_SIZE, 22, DARK_TEXT);
    // The buy button is found by the row among its children.
    GameObject& buy =
        MakeImage(world, &card, Numbered("UpgradeBuyButton", i), BUY_POSITION, BUY_SIZE, "UI_UpgradeBuy", true).Object();
    buy.AddComponent<Button>();
    MakeImage(world, &buy, Numbered("UpgradeGoldIcon", i), {-90, 0}, {32, 32}, "Icon_Gold", false);
    row.costText = &MakeText(world, buy, Numbered("UpgradeCostText", i), {18, 0}, {180, 44}, 24, Color::White());
    return row;
}

}  // namespace

Menu& BuildUpgradeMenu(World& world, GameSceneRefs& refs) {
    GameObject* canvas = refs.mainCanvas;
    if (!canvas)
        Log::Error("BuildUpgradeMenu: the game scene has no main canvas; the upgrade screen is built detached and never shown");
    world.BeginBatch();
    // The badge first: until it is placed on the menu button it lies beneath the screen.
    Image& badge = MakeImage(world, canvas, "UpgradeBadge", BADGE_UNPLACED, BADGE_SIZE, "UI_UpgradeBadge", false);
    badge.SetEnabled(false);  // shown by the first refresh that finds an upgrade affordable

    Image& window = MakeImage(world, canvas, "UpgradeMenu", WINDOW_POSITION, WINDOW_SIZE, "UI_MenuWindow", true);
    GameObject& root = window.Object();
    CanvasGroup& group = root.AddComponent<CanvasGroup>();
    group.alpha = 0;
    group.SetBlocksRaycasts(false);
    Upgrade& upgrade = root.AddComponent<Upgrade>();
    upgrade.mark = &badge;
    Button& close = MakeImage(world, &root, "UpgradeCloseButton", CLOSE_POSITION, CLOSE_SIZE, "UI_ButtonClose", true)
                        .Object()
                        .AddComponent<Button>();
    close.onClick.Subscribe(&upgrade, [&upgrade] { upgrade.CloseUI(); });

    GameObject& viewport = MakeRect(world, &root, "UpgradeViewport", VIEWPORT_POSITION, VIEWPORT_SIZE);
    GameObject& content = MakeRect(world, &viewport, "UpgradeContent", {}, VIEWPORT_SIZE);
    std::vector<UpgradePanel*> rows;
    for (int32_t i = 0; i < ToIndex(UpgradeType::Max); ++i) rows.push_back(&BuildRow(world, content, i));
    upgrade.rect = &content.transform;
    upgrade.fitter.rowsPerColumn = ROWS_PER_COLUMN;
    upgrade.fitter.spacing = ROW_SPACING;
    upgrade.fitter.Rebuild(content.transform, rows);  // laid out as saved; Init lays it out again the same way
    world.EndBatch();
    return upgrade;
}

UpgradeCasting& BuildUpgradeCasting(World& world, GameSceneRefs& refs) {
    GameObject* canvas = refs.overlayCanvas;
    if (!canvas)
        Log::Error("BuildUpgradeCasting: the game scene has no overlay canvas; the upgrade banner is built detached");
    world.BeginBatch();
    // A clear surface over the whole screen: while the banner shows, no touch reaches what lies beneath.
    Image& surface = MakeRect(world, canvas, "UpgradeCasting", SCREEN_CENTRE, SCREEN_SIZE).AddComponent<Image>();
    surface.color = Color::Clear();  // draws nothing, catches every touch
    GameObject& root = surface.Object();
    CanvasGroup& group = root.AddComponent<CanvasGroup>();
    group.alpha = 0;
    group.SetBlocksRaycasts(false);
    UpgradeCasting& casting = root.AddComponent<UpgradeCasting>();
    casting.canvasGroup = &group;
    GameObject& banner = MakeImage(world, &root, "UpgradeCastingBanner", {}, BANNER_SIZE, "UI_UpgradeCasting", false)
                             .Object();
    casting.message = &MakeText(world, banner, "UpgradeCastingMessage", {}, {720, 90}, 52, Color::Yellow());
    world.EndBatch();
    return casting;
}

void PlaceUpgradeBadge(Menu& upgradeMenu, GameObject& menuButton) {
    auto* upgrade = dynamic_cast<Upgrade*>(&upgradeMenu);
    if (!upgrade || !upgrade->mark) {
        Log::Error("PlaceUpgradeBadge: '" + upgradeMenu.Object().name + "' is not an upgrade menu with a badge");
        return;
    }
    PlaceBadge(upgrade->mark->Object(), menuButton);
}

}  // namespace bh
