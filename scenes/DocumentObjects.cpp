// Layout in canvas pixels of the 1280 x 720 screen, origin bottom-left, positions are rectangle
// centres (children relative to their parent's centre). The collection window takes the menus'
// place between the menu buttons and the goods labels: grade tabs along its top left, the shown
// page's portraits in two rows of five below them, the lotto and shop buttons at the bottom left,
// and the selected monster on the right with the action button under its texts.
//
// The lotto panel covers the screen. Its states are Idle → Lotto (1.5 s: the closed box shakes, the draw
// sound at 0.3 and the reveal at 0.7) → Result, and Idle again on confirmation. The result view
// covers the draw button from the draw until the confirmation, its card shows a closed box until
// the reveal, and its confirm button appears at the end of the draw, so a result is always taken
// before the next draw.
#include "scenes/DocumentObjects.h"

#include <memory>
#include <string>
#include <string_view>

#include "core/DefineConst.h"
#include "ui/Document.h"
#include "ui/DocumentSlot.h"
#include "ui/Lotto.h"

namespace bh {
namespace {

constexpr Vector2 SCREEN_SIZE{1280, 720};
constexpr Vector2 SCREEN_CENTRE{640, 360};
constexpr Color DARK_TEXT{0.16f, 0.12f, 0.1f, 1};
constexpr Color DIM_COLOR{0, 0, 0, 0.6f};
// Sets how many tabs and pages BuildDocumentMenu makes. GRADE_NAMES is indexed with the same
// number, so a further grade needs a further name there, and SlotsOnPage splits the monster table
// on the same count.
constexpr int32_t GRADES = 4;

// --- the collection window ---
constexpr Vector2 WINDOW_POSITION{640, 375};
constexpr Vector2 WINDOW_SIZE{1200, 470};
// Keeps the button 4 pixels inside the window's corner: 560 + 36 = 596 of 600 across, 195 + 36 =
// 231 of 235 up. LOTTO_CLOSE_POSITION keeps the same margin in the smaller lotto window, 376 of
// 380 and 246 of 250.
constexpr Vector2 CLOSE_POSITION{560, 195};
constexpr Vector2 CLOSE_SIZE{72, 72};
// Tab centres fall at -500, -370, -240 and -110; being 120 wide with a step of 130, they keep 10
// pixels between them. A fifth would still clear the selected monster's icon, whose left edge is
// at 275.
constexpr float TAB_FIRST_X = -500;
constexpr float TAB_STEP = 130;
constexpr float TAB_Y = 190;
constexpr Vector2 TAB_SIZE{120, 50};
constexpr std::string_view GRADE_NAMES[] = {"일반", "고급", "희귀", "전설"};  // the lotto's names of the grades
// The slots span 125 down to -155 in the window, which fits between the tabs' bottom edge at 165
// and the side buttons' top edge at -167. Moving the page or enlarging the slots has to respect
// both.
constexpr Vector2 PAGE_POSITION{-260, -10};
constexpr Vector2 PAGE_SIZE{640, 300};
constexpr int32_t SLOT_COLUMNS = 5;
// Relative to the page's centre: columns run from -240 to 240 and rows sit at 70 and -80. Slot
// edges reach 295 across and 145 down, inside the page's half size of 320 by 150.
constexpr float SLOT_FIRST_X = -240;
constexpr float SLOT_STEP_X = 120;
constexpr float SLOT_FIRST_Y = 70;
constexpr float SLOT_STEP_Y = 150;
constexpr Vector2 SLOT_SIZE{110, 130};
constexpr Vector2 PORTRAIT_SIZE{90, 90};
constexpr Vector2 LOTTO_BUTTON_POSITION{-420, -195};
constexpr Vector2 SHOP_BUTTON_POSITION{-200, -195};
constexpr Vector2 SIDE_BUTTON_SIZE{180, 56};
constexpr Vector2 ICON_POSITION{330, 150};
constexpr Vector2 ICON_SIZE{110, 110};
// The texts are 500 wide around 330, so they begin at 80, 20 pixels right of the page's right edge
// at 60.
constexpr Vector2 INFO_POSITION{330, 60};
constexpr Vector2 INFO_SIZE{500, 70};
constexpr Vector2 SKILL_POSITION{330, -70};
constexpr Vector2 SKILL_SIZE{500, 170};
constexpr Vector2 CHANGE_POSITION{330, -195};
constexpr Vector2 CHANGE_SIZE{240, 56};

// --- the lotto panel ---
constexpr Vector2 LOTTO_WINDOW_SIZE{760, 500};
constexpr Vector2 LOTTO_CLOSE_POSITION{340, 210};
constexpr Vector2 ODDS_POSITION{0, 60};
constexpr Vector2 ODDS_SIZE{600, 200};
constexpr Vector2 DRAW_POSITION{0, -170};
constexpr Vector2 DRAW_SIZE{260, 84};
constexpr Vector2 CARD_POSITION{0, 70};
constexpr Vector2 CARD_SIZE{220, 220};
constexpr Vector2 RESULT_TEXT_POSITION{0, -90};
constexpr Vector2 RESULT_TEXT_SIZE{700, 60};
constexpr Vector2 CONFIRM_POSITION{0, -180};
constexpr Vector2 CONFIRM_SIZE{220, 76};

GameObject& MakeRect(World& world, GameObject& parent, std::string name, Vector2 position, Vector2 size) {
    GameObject& o = world.CreateObject(std::move(name), &parent);
    // The layer is copied once, at creation. A parent's layer must be set before its children are
    // built, since a later change does not reach them through here.
    o.layer = parent.layer;
    o.transform.SetLocalPosition({position.x, position.y, 0});
    o.transform.SetRectSize(size);
    return o;
}

Image& MakeImage(World& world, GameObject& parent, std::string name, Vector2 position, Vector2 size,
                 std::string_view sprite, bool catchesTouches, Color color = Color::White()) {
    Image& image = MakeRect(world, parent, std::move(name), position, size).AddComponent<Image>();
    // Without a sprite name the sprite stays null and the world is not asked for one; the dimmed
    // backgrounds and the portraits filled in later are made this way.
    image.sprite = sprite.empty() ? nullptr : world.GetSprite(sprite);
    image.SetRaycastTarget(catchesTouches);
    image.color = color;
    return image;
}

Text& MakeText(World& world, GameObject& parent, std::string name, Vector2 position, Vector2 size, int32_t fontSize,
               Color color, std::string_view text = {}, Text::Alignment alignment = Text::Alignment::Center) {
    Text& label = MakeRect(world, parent, std::move(name), position, size).AddComponent<Text>();
    label.text = std::string(text);
    label.fontSize = fontSize;
    label.color = color;
    label.alignment = alignment;
    label.SetRaycastTarget(false);  // labels never take a touch from the button beneath
    return label;
}

Button& MakeButton(World& world, GameObject& parent, std::string name, Vector2 position, Vector2 size,
                   std::string_view sprite, std::string_view label = {}) {
    // The name is passed as a copy, not moved, because the label below still needs it. Button and
    // Image share one object, which lets BuildDocumentMenu fetch a tab's image from its button.
    Button& button = MakeImage(world, parent, name, position, size, sprite, true).Object().AddComponent<Button>();
    if (!label.empty())
        MakeText(world, button.Object(), name + "Text", {}, {size.x - 10, size.y - 10}, 26, Color::White(), label);
    return button;
}

GameObject& ParentOrDetached(World& world, GameObject* canvas, std::string_view builder, std::string_view what) {
    if (canvas) return *canvas;
    Log::Error(std::string(builder) + ": the game scene has no main canvas; the " + std::string(what) +
               " is built where it never shows");
    // The root is named after the builder, such as "BuildLottoPanelRoot". Returning a real object
    // lets the builders go on without null checks and still hand back a complete menu or panel.
    return world.CreateObject(std::string(builder) + "Root");
}

// Monsters on grade page g: ten on every page but the last, which holds the rest of the table.
int32_t SlotsOnPage(int32_t g) {
    // Counts what is left of the table from the page's first monster on. With 36 monsters, page 3
    // gets 36 - 30 = 6. A page past the table's end gives zero or less, and BuildPage's loop then
    // makes no slots.
    const int32_t left = DefineConst::MAX_MONSTER_INDEX + 1 - g * Document::MONSTERS_PER_GRADE;
    return left < Document::MONSTERS_PER_GRADE ? left : Document::MONSTERS_PER_GRADE;
}

DocumentPanel& BuildPage(World& world, GameObject& window, int32_t g) {
    const std::string n = std::to_string(g);
    GameObject& page = MakeRect(world, window, "DocumentPage" + n, PAGE_POSITION, PAGE_SIZE);
    for (int32_t p = 0; p < SlotsOnPage(g); ++p) {
        const std::string name = "DocumentSlot" + n + "_" + std::to_string(p);
        // Remainder gives the column, whole division the row: slot 7 is column 2, row 1, so x =
        // -240 + 2 * 120 = 0 and y = 70 - 150 = -80.
        const Vector2 at{SLOT_FIRST_X + SLOT_STEP_X * static_cast<float>(p % SLOT_COLUMNS),
                         SLOT_FIRST_Y - SLOT_STEP_Y * static_cast<float>(p / SLOT_COLUMNS)};
        Image& frame = MakeImage(world, page, name, at, SLOT_SIZE, "UI_DocumentSlot", true);
        frame.Object().AddComponent<Button>();
        DocumentSlot& slot = frame.Object().AddComponent<DocumentSlot>();
        slot.backImage = &frame;
        // The portrait lets touches through to the frame, which carries the Button. It starts
        // black and without a sprite.
        slot.monsterImage = &MakeImage(world, frame.Object(), name + "Portrait", {}, PORTRAIT_SIZE, "", false,
                                       Color::Black());
    }
    // Must stay after the loop: slots added later would be missed by the panel.
    return page.AddComponent<DocumentPanel>();  // takes the slots above at creation
}

// --- the lotto's animation ---

constexpr std::string_view IDLE = "Idle";
constexpr std::string_view RESULT = "Result";
constexpr float DRAW_SECONDS = 1.5f;
constexpr float SOUND_MOMENT = 0.2f;   // of the draw animation
constexpr float REVEAL_MOMENT = 0.47f;  // of the draw animation
constexpr std::string_view BOX_SHAKE = "BoxShake";  // the closed box's sideways offset, canvas pixels

std::shared_ptr<const AnimatorController> LottoController() {
    using Property = AnimationTrack::Property;
    const std::string draw(Lotto::DRAW_TRIGGER), idle(IDLE);
    auto c = std::make_shared<AnimatorController>();
    AnimatorState shaking{draw, DRAW_SECONDS, false, std::string(RESULT),
                          {{Property::Field,
                            {{0, 0}, {0.1f, 6}, {0.2f, -6}, {0.3f, 6}, {0.4f, -6}, {0.47f, 0}, {1, 0}},
                            std::string(BOX_SHAKE)}},
                          {{SOUND_MOMENT, "ShotSound"}, {REVEAL_MOMENT, "LottoResult"}}};
    c->states = {{idle, 1, true, "", {}, {}}, shaking, {std::string(RESULT), 1, true, "", {}, {}}};
    c->transitions = {{draw, draw, ""}, {std::string(Lotto::IDLE_TRIGGER), idle, ""}};
    c->defaultState = idle;
    return c;
}

// Plays the lotto's animator state onto its result view: shown from the draw until the
// confirmation; until the reveal the card holds the closed box (the portrait and its text are
// empty before a first draw and the last result's after), from the reveal the portrait and text;
// the confirm button from the end of the draw on. The reveal is the draw animation's own moment:
// the view answers the same animation event as the lotto.
class LottoView : public Behaviour {
public:
    Animator* animator = nullptr;
    GameObject* resultView = nullptr;
    GameObject* confirm = nullptr;
    GameObject* closedBox = nullptr;
    GameObject* portrait = nullptr;
    GameObject* resultText = nullptr;

    LottoView() {
        RegisterMethod("LottoResult", [this] { revealed = true; });
    }
    float* AnimatedField(std::string_view name) override { return name == BOX_SHAKE ? &boxShake : nullptr; }

protected:
    void LateUpdate() override {
        if (!animator || !resultView || !confirm || !closedBox || !portrait || !resultText) return;
        const bool drawing = !animator->IsInState(IDLE);
        if (!drawing) revealed = false;
        Show(*resultView, drawing);
        Show(*closedBox, !revealed);
        Show(*portrait, revealed);
        Show(*resultText, revealed);
        Show(*confirm, animator->IsInState(RESULT));
        const Vector3 at{CARD_POSITION.x + boxShake, CARD_POSITION.y, 0};
        if (closedBox->transform.LocalPosition() != at) closedBox->transform.SetLocalPosition(at);
    }

private:
    static void Show(GameObject& o, bool on) {
        if (o.ActiveSelf() != on) o.SetActive(on);
    }
    bool revealed = false;
    float boxShake = 0;
};

}  // namespace

Menu& BuildDocumentMenu(World& world, GameSceneRefs& refs) {
    // No path returns before the matching EndBatch; an early return added in between would leave
    // the batch open.
    world.BeginBatch();
    GameObject& parent = ParentOrDetached(world, refs.mainCanvas, "BuildDocumentMenu", "collection menu");
    GameObject& window =
        MakeImage(world, parent, "DocumentMenu", WINDOW_POSITION, WINDOW_SIZE, "UI_MenuWindow", true).Object();
    // The closed menu stays an active object and is only made transparent and untouchable, unlike
    // the lotto panel, which is deactivated.
    CanvasGroup& group = window.AddComponent<CanvasGroup>();
    group.alpha = 0;
    group.SetBlocksRaycasts(false);
    Document& menu = window.AddComponent<Document>();
    Button& close = MakeButton(world, window, "DocumentCloseButton", CLOSE_POSITION, CLOSE_SIZE, "UI_ButtonClose");
    // The variable menu is itself a reference, so the capture reaches the component in the world
    // and stays valid after this function returns.
    close.onClick.Subscribe(&menu, [&menu] { menu.CloseUI(); });

    for (int32_t g = 0; g < GRADES; ++g) {
        Button& tab = MakeButton(world, window, "DocumentTab" + std::to_string(g),
                                 {TAB_FIRST_X + TAB_STEP * static_cast<float>(g), TAB_Y}, TAB_SIZE, "",
                                 GRADE_NAMES[static_cast<std::size_t>(g)]);
        // The grade is captured by value because the loop variable is gone by the time a tab is
        // pressed.
        tab.onClick.Subscribe(&menu, [&menu, g] { menu.OpenGradeMonsterPanel(g); });
        // The three lists grow together, one entry per pass, so index g means the same grade in
        // each and in OpenGradeMonsterPanel. The pages lie on top of each other and are all left
        // active here; choosing the shown one is up to the menu.
        menu.buttonImage.push_back(tab.Object().GetComponent<Image>());
        DocumentPanel& page = BuildPage(world, window, g);
        menu.gradeDocumentPanels.push_back(&page);
        menu.gradePages.push_back(&page.Object());
    }

    // This button, the shop button and the action button are only handed to the menu; unlike the
    // tabs and the close button, they get no click handler here.
    menu.lottoBtn = &MakeButton(world, window, "DocumentLottoButton", LOTTO_BUTTON_POSITION, SIDE_BUTTON_SIZE,
                                "UI_ButtonLotto", "뽑기");
    menu.linkShopBtn = &MakeButton(world, window, "DocumentShopButton", SHOP_BUTTON_POSITION, SIDE_BUTTON_SIZE,
                                   "UI_ButtonShop", "상점");
    menu.monsterIcon = &MakeImage(world, window, "DocumentMonsterIcon", ICON_POSITION, ICON_SIZE, "", false);
    menu.monsterInfoText = &MakeText(world, window, "DocumentInfoText", INFO_POSITION, INFO_SIZE, 22, DARK_TEXT, {},
                                     Text::Alignment::Left);
    menu.monsterSkillInfoText = &MakeText(world, window, "DocumentSkillInfoText", SKILL_POSITION, SKILL_SIZE, 22,
                                          DARK_TEXT, {}, Text::Alignment::Left);
    menu.changeBtn = &MakeButton(world, window, "DocumentChangeButton", CHANGE_POSITION, CHANGE_SIZE, "UI_ButtonOk");
    // Made apart from MakeButton, which returns only the button, because the menu needs the label
    // itself to change its words. Margin and font size match MakeButton's labels.
    menu.buttonText =
        &MakeText(world, menu.changeBtn->Object(), "DocumentChangeText", {}, {CHANGE_SIZE.x - 10, CHANGE_SIZE.y - 10},
                  26, Color::White());
    world.EndBatch();
    return menu;
}

GameObject& BuildLottoPanel(World& world, GameSceneRefs& refs) {
    world.BeginBatch();
    GameObject& parent = ParentOrDetached(world, refs.mainCanvas, "BuildLottoPanel", "lotto panel");
    GameObject& panel = MakeImage(world, parent, "LottoPanel", SCREEN_CENTRE, SCREEN_SIZE, "", true, DIM_COLOR).Object();
    Animator& animator = panel.AddComponent<Animator>();
    animator.controller = LottoController();
    Lotto& lotto = panel.AddComponent<Lotto>();
    lotto.resultAnim = &animator;

    GameObject& window =
        MakeImage(world, panel, "LottoWindow", {}, LOTTO_WINDOW_SIZE, "UI_PopupWindow", true).Object();
    Button& close = MakeButton(world, window, "LottoCloseButton", LOTTO_CLOSE_POSITION, CLOSE_SIZE, "UI_ButtonClose");
    close.onClick.Subscribe(&lotto, [&panel] { panel.SetActive(false); });
    lotto.probablityInfoText = &MakeText(world, window, "LottoOddsText", ODDS_POSITION, ODDS_SIZE, 28, DARK_TEXT);
    lotto.normalButton = &MakeButton(world, window, "LottoDrawButton", DRAW_POSITION, DRAW_SIZE, "UI_ButtonLotto");
    MakeImage(world, lotto.normalButton->Object(), "LottoPriceIcon", {-60, 0}, {44, 44}, "Icon_Diamond", false);
    MakeText(world, lotto.normalButton->Object(), "LottoPriceText", {30, 0}, {120, 50}, 32, Color::White(),
             std::to_string(lotto.priceNormal), Text::Alignment::Left);

    GameObject& result = MakeImage(world, panel, "LottoResultView", {}, SCREEN_SIZE, "", true, DIM_COLOR).Object();
    GameObject& card = MakeImage(world, result, "LottoResultWindow", {}, LOTTO_WINDOW_SIZE, "UI_PopupWindow", true).Object();
    GameObject& closedBox =
        MakeImage(world, card, "LottoResultBox", CARD_POSITION, CARD_SIZE, "Lotto_Box", false).Object();
    lotto.resultMonsterCardImage = &MakeImage(world, card, "LottoResultCard", CARD_POSITION, CARD_SIZE, "", false);
    lotto.resultMonsterInfoText =
        &MakeText(world, card, "LottoResultText", RESULT_TEXT_POSITION, RESULT_TEXT_SIZE, 26, DARK_TEXT);
    lotto.confirmButton = &MakeButton(world, card, "LottoConfirmButton", CONFIRM_POSITION, CONFIRM_SIZE, "UI_ButtonOk", "확인");

    LottoView& view = panel.AddComponent<LottoView>();
    view.animator = &animator;
    view.resultView = &result;
    view.confirm = &lotto.confirmButton->Object();
    view.closedBox = &closedBox;
    view.portrait = &lotto.resultMonsterCardImage->Object();
    view.resultText = &lotto.resultMonsterInfoText->Object();
    lotto.confirmButton->Object().SetActive(false);
    result.SetActive(false);
    panel.SetActive(false);
    world.EndBatch();
    return panel;
}

}  // namespace bh
