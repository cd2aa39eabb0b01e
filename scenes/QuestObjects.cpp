// Layout in canvas pixels of the 1280 x 720 screen, origin bottom-left, positions are rectangle
// centres (children relative to their parent). The panel covers the screen with a dim layer that
// catches touches while it is open; its window holds the slots in two columns and five rows,
// row by row, so hierarchy order is quest type order. Each slot: the name above a progress bar
// with its "{0} / {1}" text, and the claim button at the right showing the diamond reward.
#include "scenes/QuestObjects.h"
#include "scenes/SceneBuild.h"

#include <string>
#include <string_view>

#include "core/Enums.h"
#include "ui/Quest.h"
#include "ui/QuestSlot.h"

namespace bh {
namespace {

constexpr Vector2 SCREEN_SIZE{1280, 720};
constexpr Vector2 SCREEN_CENTRE{640, 360};
constexpr Color DIM_COLOR{0, 0, 0, 0.6f};
constexpr Color DARK_TEXT{0.16f, 0.12f, 0.1f, 1};

constexpr Vector2 WINDOW_SIZE{1160, 680};
constexpr Vector2 TITLE_POSITION{0, 295};
constexpr Vector2 CLOSE_POSITION{270, 290};  // left of the banner, which takes the top right corner
constexpr Vector2 SLOT_SIZE{540, 100};
constexpr float SLOT_COLUMN_X[] = {-280, 280};
constexpr float FIRST_ROW_Y = 190;
constexpr float ROW_STEP = 110;
constexpr Vector2 BAR_POSITION{-95, -22};
constexpr Vector2 BAR_SIZE{330, 28};
constexpr Vector2 CLAIM_POSITION{175, 0};
constexpr Vector2 CLAIM_SIZE{150, 80};
constexpr Vector2 BADGE_SIZE{36, 36};
constexpr Vector2 BADGE_UNPLACED{1240, 100};  // until PlaceQuestBadge puts it on the menu button

GameObject& MakeRect(World& world, GameObject* parent, std::string name, Vector2 position, Vector2 size) {
    GameObject& o = world.CreateObject(std::move(name), parent);
    if (parent) o.layer = parent->layer;
    o.transform.SetLocalPosition({position.x, position.y, 0});
    o.transform.SetRectSize(size);
    return o;
}

Image& MakeImage(World& world, GameObject& parent, std::string name, Vector2 position, Vector2 size,
                 std::string_view sprite, bool catchesTouches) {
    Image& image = MakeRect(world, &parent, std::move(name), position, size).AddComponent<Image>();
    image.sprite = world.GetSprite(sprite);
    image.SetRaycastTarget(catchesTouches);
    return image;
}

Text& MakeText(World& world, GameObject& parent, std::string name, Vector2 position, Vector2 size,
               int32_t fontSize, Color color, Text::Alignment alignment = Text::Alignment::Center) {
    Text& text = MakeRect(world, &parent, std::move(name), position, size).AddComponent<Text>();
    text.fontSize = fontSize;
    text.color = color;
    text.alignment = alignment;
    text.SetRaycastTarget(false);  // labels never take a touch from the button beneath
    return text;
}

std::string Numbered(std::string_view name, int32_t i) { return std::string(name) + std::to_string(i); }

void BuildSlot(World& world, GameObject& parent, int32_t i) {
    const Vector2 position{SLOT_COLUMN_X[i % 2], FIRST_ROW_Y - ROW_STEP * static_cast<float>(i / 2)};
    Image& back = MakeImage(world, parent, Numbered("QuestSlot", i), position, SLOT_SIZE, "UI_QuestSlot", true);
    GameObject& s = back.Object();
    QuestSlot& slot = s.AddComponent<QuestSlot>();
    slot.questName = &MakeText(world, s, Numbered("QuestName", i), {-95, 22}, {330, 40}, 26, DARK_TEXT,
                               Text::Alignment::Left);
    GameObject& bar = MakeImage(world, s, Numbered("QuestBar", i), BAR_POSITION, BAR_SIZE, "UI_QuestBarBack", false)
                          .Object();
    slot.fill = &MakeImage(world, bar, Numbered("QuestFill", i), {}, BAR_SIZE, "UI_QuestBarFill", false);
    slot.fill->type = Image::ImageType::Filled;
    slot.fill->fillAmount = 0;
    slot.questInfo = &MakeText(world, bar, Numbered("QuestInfo", i), {}, BAR_SIZE, 20, Color::White());
    // The claim button is found by the slot among its children.
    GameObject& claim =
        MakeImage(world, s, Numbered("QuestClaimButton", i), CLAIM_POSITION, CLAIM_SIZE, "UI_QuestClaimButton", true)
            .Object();
    claim.AddComponent<Button>();
    MakeImage(world, claim, Numbered("QuestRewardIcon", i), {-35, 0}, {44, 44}, "Icon_Diamond", false);
    slot.rewardDiamond = &MakeText(world, claim, Numbered("QuestReward", i), {22, 0}, {80, 44}, 28, Color::White(),
                                   Text::Alignment::Left);
}

}  // namespace

Menu& BuildQuestMenu(World& world, GameSceneRefs& refs) {
    GameObject* canvas = refs.mainCanvas;
    if (!canvas)
        Log::Error("BuildQuestMenu: the game scene has no main canvas; the quest panel is built detached and never shown");
    world.BeginBatch();
    // The badge first: until it is placed on the menu button it lies beneath the panel.
    Image& badge = canvas ? MakeImage(world, *canvas, "QuestBadge", BADGE_UNPLACED, BADGE_SIZE, "UI_QuestBadge", false)
                          : MakeRect(world, nullptr, "QuestBadge", BADGE_UNPLACED, BADGE_SIZE).AddComponent<Image>();
    badge.sprite = world.GetSprite("UI_QuestBadge");
    badge.SetRaycastTarget(false);  // a tap on the badge presses the menu button
    badge.SetEnabled(false);       // shown by the first refresh that finds a quest to claim

    GameObject& panel = MakeRect(world, canvas, "QuestPanel", SCREEN_CENTRE, SCREEN_SIZE);
    CanvasGroup& group = panel.AddComponent<CanvasGroup>();
    group.alpha = 0;
    group.SetBlocksRaycasts(false);
    Image& dim = panel.AddComponent<Image>();
    dim.color = DIM_COLOR;
    Quest& quest = panel.AddComponent<Quest>();
    quest.mark = &badge;

    GameObject& window = MakeImage(world, panel, "QuestWindow", {}, WINDOW_SIZE, "UI_QuestWindow", true).Object();
    GameObject& title = MakeImage(world, window, "QuestTitle", TITLE_POSITION, {300, 64}, "UI_QuestTitle", false).Object();
    MakeText(world, title, "QuestTitleText", {}, {280, 56}, 36, DARK_TEXT).text = "퀘스트";  // our own label
    Button& close =
        MakeImage(world, window, "QuestCloseButton", CLOSE_POSITION, {80, 80}, "UI_ButtonClose", true)
            .Object()
            .AddComponent<Button>();
    close.onClick.Subscribe(&quest, [&quest] { quest.CloseUI(); });
    GameObject& slots = MakeRect(world, &window, "QuestSlots", {}, {});
    for (int32_t i = 0; i < QUEST_TYPE_COUNT; ++i) BuildSlot(world, slots, i);
    world.EndBatch();
    return quest;
}

void PlaceQuestBadge(Menu& questMenu, GameObject& menuButton) {
    auto* quest = dynamic_cast<Quest*>(&questMenu);
    if (!quest || !quest->mark) {
        Log::Error("PlaceQuestBadge: '" + questMenu.Object().name + "' is not a quest menu with a badge");
        return;
    }
    PlaceBadge(quest->mark->Object(), menuButton);
}

}  // namespace bh
