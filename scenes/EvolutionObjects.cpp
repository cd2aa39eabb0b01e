// Layout: world units on the field (the camera looks at y -1.5, projectiles fly along y -3.5 .. -1.5
// toward x 6); canvas pixels of the 1280 x 720 screen elsewhere, origin bottom-left, positions are
// rectangle centres (children relative to their parent's centre).
//
// The opponent stands where it places itself at creation (3.6, -0.55); its collider reaches down
// over the projectiles' lane. Its hit animation shakes it for 0.15 s. The result screen's states are
// Hidden → Evolution (2 s: grows in, the fanfare's sound at its climax) → Shown, and Close (0.2 s,
// fades) → Hidden; a small view plays the state onto the screen's panel. The menu shows three rows
// at a time in its window; the content scrolls sideways.
#include "scenes/EvolutionObjects.h"
#include "scenes/SceneBuild.h"
#include "engine/ScrollRect.h"

#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "battle/BattleManager.h"
#include "battle/EvolutionManager.h"
#include "core/DefineText.h"
#include "ui/Evolution.h"
#include "ui/EvolutionEffect.h"
#include "ui/MonsterStatus.h"

namespace bh {
namespace {

using Property = AnimationTrack::Property;

constexpr Vector2 SCREEN_SIZE{1280, 720};
constexpr Vector2 SCREEN_CENTRE{640, 360};
constexpr Color DIM_COLOR{0, 0, 0, 0.6f};
constexpr Color DARK_TEXT{0.16f, 0.12f, 0.1f, 1};
constexpr Color UNOWNED_TINT{0.3f, 0.3f, 0.3f, 1};

// --- the field ---
constexpr Vector3 MONSTER_SPRITE_OFFSET{0.4f, -1.0f, 0};
constexpr Vector2 MONSTER_COLLIDER_SIZE{2.6f, 2.6f};
constexpr Vector2 MONSTER_COLLIDER_OFFSET{0.4f, -1.75f};
constexpr int32_t MONSTER_SORTING_ORDER = 4;

// --- the evolution panel (children of the full-screen panel, relative to its centre) ---
constexpr Vector2 TIMER_POSITION{0, 230};
constexpr Vector2 TIMER_SIZE{420, 26};
// Under the opponent, below where its damage numbers rise, so they never cover it.
constexpr Vector2 HP_POSITION{420, -170};
constexpr Vector2 HP_SIZE{240, 22};
// In the bottom strip the menu buttons leave free, well apart from the auto-skill toggle.
constexpr Vector2 GIVE_UP_POSITION{0, -314};
constexpr Vector2 GIVE_UP_SIZE{170, 64};

// --- the menu ---
constexpr Vector2 WINDOW_POSITION{640, 375};
constexpr Vector2 WINDOW_SIZE{1200, 470};
constexpr Vector2 CLOSE_POSITION{560, 195};
constexpr Vector2 CLOSE_SIZE{72, 72};
constexpr Vector2 VIEWPORT_POSITION{0, -20};
constexpr Vector2 VIEWPORT_SIZE{1120, 400};
constexpr Vector2 ROW_SIZE{360, 380};
constexpr float ROW_SPACING = 20;
constexpr float MONSTER_STEP = 110;
constexpr Vector2 MONSTER_IMAGE_SIZE{100, 100};

// --- the status panel ---
constexpr Vector2 STATUS_POSITION{640, 375};
constexpr Vector2 STATUS_SIZE{520, 440};
constexpr float STATUS_FIRST_ROW_Y = 190;
constexpr float STATUS_ROW_STEP = 40;

Button& MakeButton(World& world, GameObject& parent, std::string name, Vector2 position, Vector2 size,
                   std::string_view sprite) {
    return SceneImage(world, parent, std::move(name), position, size, sprite, true).Object().AddComponent<Button>();
}

// A bar with a filled image over its back; returns the fill.
Image& MakeBar(World& world, GameObject& parent, std::string name, Vector2 position, Vector2 size,
               std::string_view fillSprite) {
    GameObject& back = SceneImage(world, parent, name, position, size, "Bar_Back", false).Object();
    Image& fill = SceneImage(world, back, name + "Fill", {}, {size.x - 4, size.y - 4}, fillSprite, false);
    fill.type = Image::ImageType::Filled;
    return fill;
}

// --- animations ---

std::shared_ptr<const AnimatorController> OpponentController() {
    auto c = std::make_shared<AnimatorController>();
    AnimatorState idle{"Idle", 1, true, "", {}, {}};
    AnimatorState hit{"Hit", 0.15f, false, "Idle", {{Property::OffsetX, {{0, 0}, {0.3f, 0.1f}, {0.7f, -0.06f}, {1, 0}}}}, {}};
    c->states = {idle, hit};
    c->transitions = {{"EvolHit", "Hit", ""}};
    c->defaultState = "Idle";
    return c;
}

constexpr std::string_view HIDDEN = "Hidden";
constexpr std::string_view SHOWN = "Shown";
constexpr float SHOW_SECONDS = 2;
constexpr float CLOSE_SECONDS = 0.2f;
constexpr float GROW_SHARE = 0.25f;  // of the show animation
constexpr float SOUND_MOMENT = 0.5f;

std::shared_ptr<const AnimatorController> ResultController() {
    const std::string show(EvolutionEffect::SHOW_TRIGGER), close(EvolutionEffect::CLOSE_TRIGGER);
    auto c = std::make_shared<AnimatorController>();
    c->states = {{std::string(HIDDEN), 1, false, "", {}, {}},
                 {show, SHOW_SECONDS, false, std::string(SHOWN), {}, {{SOUND_MOMENT, "PlayEffectSound"}}},
                 {std::string(SHOWN), 1, true, "", {}, {}},
                 {close, CLOSE_SECONDS, false, std::string(HIDDEN), {}, {}}};
    // Closing a hidden screen only uses up the trigger.
    c->transitions = {{show, show, ""}, {close, std::string(HIDDEN), std::string(HIDDEN)}, {close, close, ""}};
    c->defaultState = std::string(HIDDEN);
    return c;
}

// Plays the result screen's animator state onto its panel: hidden in Hidden, growing in during the
// first part of Evolution, fading out during Close.
class EvolutionEffectView : public Behaviour {
public:
    Animator* animator = nullptr;
    GameObject* panel = nullptr;
    Transform* window = nullptr;
    CanvasGroup* group = nullptr;

protected:
    void LateUpdate() override {
        if (!animator || !panel) return;
        const bool visible = !animator->IsInState(HIDDEN);
        if (panel->ActiveSelf() != visible) panel->SetActive(visible);
        if (!visible) return;
        const float t = Clamp01(animator->NormalizedTime());
        float scale = 1, alpha = 1;
        if (animator->IsInState(EvolutionEffect::SHOW_TRIGGER)) {
            const float grow = Clamp01(t / GROW_SHARE);
            scale = Lerp(0.6f, 1.0f, 1 - (1 - grow) * (1 - grow));
        } else if (animator->IsInState(EvolutionEffect::CLOSE_TRIGGER)) {
            alpha = 1 - t;
        }
        if (window) window->SetLocalScale({scale, scale, 1});
        if (group) group->alpha = alpha;
    }
};

// --- the pieces ---

EvolutionManager& BuildOpponent(World& world, GameObject& field, Camera* camera) {
    GameObject& o = world.CreateObject("EvolutionMonster", &field);
    o.tag = "Army";
    auto& collider = o.AddComponent<BoxCollider2D>();
    collider.isTrigger = true;
    collider.size = MONSTER_COLLIDER_SIZE;
    collider.offset = MONSTER_COLLIDER_OFFSET;
    o.AddComponent<Rigidbody2D>().bodyType = Rigidbody2D::BodyType::Kinematic;
    // The last sprite of the opponent shows the monster being fought.
    GameObject& sprite = world.CreateObject("EvolutionMonsterSprite", &o);
    sprite.transform.SetLocalPosition(MONSTER_SPRITE_OFFSET);
    sprite.AddComponent<SpriteRenderer>().sortingOrder = MONSTER_SORTING_ORDER;
    o.AddComponent<Animator>().controller = OpponentController();
    EvolutionManager& evolution = o.AddComponent<EvolutionManager>();
    evolution.mainCamera = camera;
    return evolution;
}

void BuildBattleWidgets(World& world, GameObject& panel, EvolutionManager& evolution) {
    Image& timerFill = MakeBar(world, panel, "EvolutionTimer", TIMER_POSITION, TIMER_SIZE, "Bar_BossTime");
    evolution.timerImage = &timerFill;
    evolution.timerText =
        &SceneText(world, timerFill.Object().transform.Parent()->gameObject, "EvolutionTimerText", {}, {160, 26}, 24,
                  Color::White(), "20 초");

    Image& hpFill = MakeBar(world, panel, "EvolutionHpBar", HP_POSITION, HP_SIZE, "Bar_Hp");
    evolution.hpImage = &hpFill;
    evolution.hpText = &SceneText(world, panel, "EvolutionHpText", {HP_POSITION.x, HP_POSITION.y + 30}, {300, 34}, 26,
                                 Color::White(), "HP : 0");

    Button& giveUp = MakeButton(world, panel, "GiveUpButton", GIVE_UP_POSITION, GIVE_UP_SIZE, "UI_ButtonGiveUp");
    SceneText(world, giveUp.Object(), "GiveUpText", {}, {160, 40}, 28, Color::White(), "포기");
    giveUp.onClick.Subscribe(&evolution, [&evolution] { evolution.GiveUpEvolution(); });
}

void BuildResultScreen(World& world, GameObject& overlay) {
    GameObject& root = MakeRect(world, overlay, "EvolutionEffect", SCREEN_CENTRE, {});
    GameObject& panel = MakeRect(world, root, "EvolutionEffectPanel", {}, SCREEN_SIZE);
    CanvasGroup& group = panel.AddComponent<CanvasGroup>();
    SceneImage(world, panel, "EvolutionEffectDim", {}, SCREEN_SIZE, "", true, DIM_COLOR);
    GameObject& window =
        SceneImage(world, panel, "EvolutionEffectWindow", {}, {760, 460}, "UI_PopupWindow", true).Object();
    Animator& animator = root.AddComponent<Animator>();
    animator.controller = ResultController();
    EvolutionEffect& effect = root.AddComponent<EvolutionEffect>();
    effect.anim = &animator;
    effect.beforeImage = &SceneImage(world, window, "EvolutionBeforeImage", {-200, 60}, {200, 200}, "", false);
    SceneImage(world, window, "EvolutionArrow", {0, 60}, {90, 60}, "UI_EvolutionArrow", false);
    effect.afterImage = &SceneImage(world, window, "EvolutionAfterImage", {200, 60}, {200, 200}, "", false);
    effect.infoText = &SceneText(world, window, "EvolutionInfoText", {0, -90}, {720, 60}, 24, DARK_TEXT);
    Button& confirm = MakeButton(world, window, "EvolutionConfirmButton", {0, -180}, {220, 76}, "UI_ButtonOk");
    SceneText(world, confirm.Object(), "EvolutionConfirmText", {}, {200, 60}, 28, Color::White(), "확인");
    EvolutionEffectView& view = root.AddComponent<EvolutionEffectView>();
    view.animator = &animator;
    view.panel = &panel;
    view.window = &window.transform;
    view.group = &group;
    panel.SetActive(false);
}

void BuildStatusPanel(World& world, GameObject& canvas, BattleManager* battle) {
    Image& back = SceneImage(world, canvas, "MonsterStatusPanel", STATUS_POSITION, STATUS_SIZE, "UI_StatusPanel", false);
    GameObject& panel = back.Object();
    MonsterStatus& status = panel.AddComponent<MonsterStatus>();
    status.battleManager = battle;
    for (int32_t i = 0; i < DefineText::STATUS_NAME_COUNT; ++i) {
        const float y = STATUS_FIRST_ROW_Y - STATUS_ROW_STEP * static_cast<float>(i);
        const std::string n = std::to_string(i);
        if (i < MonsterStatus::VALUE_ROWS) {
            status.statusName.push_back(&SceneText(world, panel, "MonsterStatusName" + n, {-150, y}, {200, 36}, 24,
                                                  DARK_TEXT, {}, Text::Alignment::Left));
            status.status.push_back(&SceneText(world, panel, "MonsterStatusValue" + n, {100, y}, {300, 36}, 24,
                                              DARK_TEXT, {}, Text::Alignment::Left));
        } else {
            // The note on the per-monster attack bonus spans the row.
            status.statusName.push_back(
                &SceneText(world, panel, "MonsterStatusName" + n, {0, y}, {500, 36}, 20, DARK_TEXT));
        }
    }
    panel.SetActive(false);  // shown inside the upgrade screen, which adopts it
}

EvolutionPanel& BuildRow(World& world, GameObject& content, int32_t r) {
    const std::string n = std::to_string(r);
    GameObject& row = SceneImage(world, content, "EvolutionRow" + n, {}, ROW_SIZE, "UI_EvolutionRow", false).Object();
    EvolutionPanel& panel = row.AddComponent<EvolutionPanel>();
    panel.recommandText = &SceneText(world, row, "EvolutionRecommendText" + n, {0, 150}, {340, 40}, 26, DARK_TEXT);
    for (int32_t k = 0; k < EvolutionPanel::MONSTERS_PER_ROW; ++k)
        panel.monsterImages.push_back(&SceneImage(world, row, "EvolutionMonster" + n + "_" + std::to_string(k),
                                                 {MONSTER_STEP * static_cast<float>(k - 1), 40}, MONSTER_IMAGE_SIZE, "",
                                                 false, UNOWNED_TINT));
    // The go button is found by the row among its children.
    Button& go = MakeButton(world, row, "EvolutionGoButton" + n, {0, -120}, {220, 90}, "UI_EvolutionGo");
    panel.buttonImage = go.Object().GetComponent<Image>();
    SceneImage(world, go.Object(), "EvolutionCostIcon" + n, {-55, 0}, {44, 44}, "Icon_Diamond", false);
    panel.costText = &SceneText(world, go.Object(), "EvolutionCostText" + n, {25, 0}, {100, 50}, 32, Color::White(), {},
                               Text::Alignment::Left);
    return panel;
}

}  // namespace

void BuildEvolutionObjects(World& world, GameSceneRefs& refs) {
    Camera* camera = refs.camera ? refs.camera : world.MainCamera();
    // By object, not Instance(): while the scene is being built nothing has registered itself yet.
    // The places the battle objects leave are built hidden.
    SceneLookup lookup(world, "BuildEvolutionObjects");
    BattleManager* battle = lookup.Get<BattleManager>("BattleManager", "BattleManager",
                                                      "the evolution opponent is built but never fought");
    world.BeginBatch();
    constexpr std::string_view NO_BATTLE = "the evolution battle is not built (BuildBattleObjects builds its places)";
    GameObject* field = lookup.FindAny("EvolutionField", NO_BATTLE);
    GameObject* panel = field ? lookup.FindAny("EvolutionPanel", NO_BATTLE) : nullptr;
    if (field && panel) {
        EvolutionManager& evolution = BuildOpponent(world, *field, camera);
        BuildBattleWidgets(world, *panel, evolution);
        if (battle) battle->evolutionManager = &evolution;
    }
    if (refs.overlayCanvas)
        BuildResultScreen(world, *refs.overlayCanvas);
    else
        Log::Error("BuildEvolutionObjects: the game scene has no overlay canvas; the evolution result is not built");
    if (refs.mainCanvas)
        BuildStatusPanel(world, *refs.mainCanvas, battle);
    else
        Log::Error("BuildEvolutionObjects: the game scene has no main canvas; the monster status panel is not built");
    world.EndBatch();
}

Menu& BuildEvolutionMenu(World& world, GameSceneRefs& refs) {
    world.BeginBatch();
    GameObject* parent = refs.mainCanvas;
    if (!parent) {
        Log::Error("BuildEvolutionMenu: the game scene has no main canvas; the evolution menu is built where it never shows");
        parent = &world.CreateObject("EvolutionMenuRoot");
    }
    GameObject& root =
        SceneImage(world, *parent, "EvolutionMenu", WINDOW_POSITION, WINDOW_SIZE, "UI_MenuWindow", true).Object();
    CanvasGroup& group = root.AddComponent<CanvasGroup>();
    group.alpha = 0;
    group.SetBlocksRaycasts(false);
    Evolution& menu = root.AddComponent<Evolution>();
    Button& close = MakeButton(world, root, "EvolutionMenuCloseButton", CLOSE_POSITION, CLOSE_SIZE, "UI_ButtonClose");
    close.onClick.Subscribe(&menu, [&menu] { menu.CloseUI(); });
    GameObject& viewport = MakeRect(world, root, "EvolutionViewport", VIEWPORT_POSITION, VIEWPORT_SIZE);
    GameObject& content = MakeRect(world, viewport, "EvolutionContent", {}, VIEWPORT_SIZE);
    viewport.AddComponent<ScrollRect>().content = &content.transform;  // a drag brings the later rows in
    std::vector<EvolutionPanel*> rows;
    for (int32_t r = 0; r < DefineText::RECOMMEND_LEVEL_COUNT; ++r) rows.push_back(&BuildRow(world, content, r));
    menu.rect = &content.transform;
    menu.fitter.spacing = ROW_SPACING;
    menu.fitter.Rebuild(content.transform, rows);  // laid out as saved; Init lays it out again the same way
    world.EndBatch();
    return menu;
}

}  // namespace bh
