// The battle's part of the game scene, built as a scene file would lay it out: the backdrop, the
// attack area over the field, the player's monster on the left, the army on the right, the object
// pool with every pooled resource it instantiates ("AttackType/<kind>", "Effect/<kind>",
// "Effect/FloatingText", "Effect/GoldText"), the touch input, and the battle's widgets on the main
// canvas. The animations the battle code leaves to assets get their lengths and tracks here.
//
// Layout at 1280 x 720. The camera looks at y = -1.5 instead of the origin: projectiles fly along
// y -3.5 .. -1.5 from x -4.5 to 6, which with a centred camera would hug the bottom edge where the
// buff bar and the menu buttons go. Moved up, the field fills screen rows 150 .. 630 (world y
// -3.6 .. 1.2), the buff bar fits under it, the menu buttons along the bottom, the goods on top.
#include <memory>
#include <string>

#include "battle/ArmyManager.h"
#include "battle/Background.h"
#include "battle/BattleManager.h"
#include "battle/Box.h"
#include "battle/CAttackKinds.h"
#include "battle/Effect.h"
#include "battle/FloatingText.h"
#include "battle/GoldText.h"
#include "battle/InputManager.h"
#include "battle/MonsterManager.h"
#include "battle/ObjectPool.h"
#include "battle/Robot.h"
#include "battle/ShaderColorAnimator.h"
#include "battle/ShaderFloatAnimator.h"
#include "core/StatusManager.h"
#include "scenes/GameSceneParts.h"
#include "scenes/SceneBuild.h"
#include "ui/UIManager.h"

namespace bh {
namespace {

constexpr float CAMERA_Y = -1.5f;
constexpr Vector3 MONSTER_POSITION{-4.5f, -2, 0};
constexpr Vector3 ARMY_POSITION{4.2f, -1.0f, 0};
constexpr float HIT_CLIP_SECONDS = 0.15f;
constexpr float HIT_FLASH_SECONDS = 0.05f;  // two frames at 40 fps

using Property = AnimationTrack::Property;

std::shared_ptr<const AnimatorController> ArmyController() {
    auto c = std::make_shared<AnimatorController>();
    AnimatorState idle{"Idle", 1, true, "", {}, {}};
    AnimatorState spawn{"Spawn", 0.3f, false, "Idle", {{Property::Scale, {{0, 0.2f}, {1, 1}}}}, {}};
    // The hit shakes the soldiers and flashes them white for its first two frames (the army keeps
    // rapid flashes apart, so under quick taps the soldiers mostly show their own colours).
    AnimatorState hit{"Hit", HIT_CLIP_SECONDS, false, "Idle",
                      {{Property::OffsetX, {{0, 0}, {0.3f, 0.12f}, {0.7f, -0.08f}, {1, 0}}}},
                      {{0, "SpriteHit"}, {HIT_FLASH_SECONDS / HIT_CLIP_SECONDS, "ReturnColor"}}};
    AnimatorState die{"Die", 0.4f, false, "", {{Property::Scale, {{0, 1}, {1, 0}}}}, {{0, "ReturnColor"}}};
    c->states = {idle, spawn, hit, die};
    c->transitions = {{"Spawn", "Spawn", ""}, {"ArmyHit", "Hit", ""}, {"Die", "Die", ""}};
    c->defaultState = "Idle";
    return c;
}

std::shared_ptr<const AnimatorController> MonsterController() {
    auto c = std::make_shared<AnimatorController>();
    AnimatorState idle{"Idle", 1, true, "", {}, {}};
    AnimatorState attack{"Attack", 0.15f, false, "Idle", {{Property::OffsetX, {{0, 0}, {0.4f, 0.25f}, {1, 0}}}}, {}};
    c->states = {idle, attack};
    c->transitions = {{"Attack", "Attack", ""}};
    c->defaultState = "Idle";
    return c;
}

// A one-shot effect clip: grows from `fromScale` to `toScale` and fades out over its last 40 %.
std::shared_ptr<const AnimatorController> EffectController(float length, float fromScale, float toScale) {
    auto c = std::make_shared<AnimatorController>();
    AnimatorState play{"Play", length, false, "",
                       {{Property::Scale, {{0, fromScale}, {1, toScale}}}, {Property::Alpha, {{0, 1}, {0.6f, 1}, {1, 0}}}},
                       {}};
    c->states = {play};
    c->defaultState = "Play";
    return c;
}

// The damage number rises 150 pixels and fades out over 0.8 s, with a small pop as it appears.
// Material properties the window's sprite shader reads: a tint multiplied into the sprite's colour,
// and a blend toward white (the flash).
constexpr const char* TINT_PROPERTY = "_TintColor";
constexpr const char* FLASH_PROPERTY = "_FlashAmount";

// A gold box breathes and glints now and then; each box starts at its own phase ("Offset", set by
// its Robot), so a row of five does not pulse in step.
std::shared_ptr<const AnimatorController> GoldBoxController() {
    auto c = std::make_shared<AnimatorController>();
    AnimatorState shine{"Shine", 1.6f, true, "",
                        {{Property::Scale, {{0, 1}, {0.5f, 1.08f}, {1, 1}}},
                         {Property::Field, {{0, 0}, {0.75f, 0}, {0.85f, 0.55f}, {1, 0}}, "_value"}},
                        {}, Robot::OFFSET_PARAMETER};
    c->states = {shine};
    c->defaultState = "Shine";
    return c;
}

// The boost backdrop glows, its tint swinging between amber and a hot red.
std::shared_ptr<const AnimatorController> BoostGlowController() {
    auto c = std::make_shared<AnimatorController>();
    AnimatorState pulse{"Pulse", 1.2f, true, "", {}, {}};
    const auto channel = [](const char* name, float from, float to) {
        return AnimationTrack{Property::Field, {{0, from}, {0.5f, to}, {1, from}}, name};
    };
    pulse.tracks = {channel("_value.r", 1, 1), channel("_value.g", 0.85f, 0.45f), channel("_value.b", 0.55f, 0.3f),
                    channel("_value.a", 1, 1)};
    c->states = {pulse};
    c->defaultState = "Pulse";
    return c;
}

std::shared_ptr<const AnimatorController> FloatingTextController() {
    auto c = std::make_shared<AnimatorController>();
    AnimatorState rise{"Rise", 0.8f, false, "",
                       {{Property::OffsetY, {{0, 0}, {1, 150}}},
                        {Property::Scale, {{0, 1.3f}, {0.15f, 1}, {1, 1}}},
                        {Property::Alpha, {{0, 1}, {0.6f, 1}, {1, 0}}}},
                       {}};
    c->states = {rise};
    c->defaultState = "Rise";
    return c;
}

GameObject& MakeUi(World& world, GameObject& parent, std::string name, Vector3 position, Vector2 size) {
    GameObject& o = world.CreateObject(std::move(name), &parent);
    o.layer = world.NameToLayer("UI");
    o.transform.SetLocalPosition(position);
    o.transform.SetRectSize(size);
    return o;
}

Image& AddImage(World& world, GameObject& o, std::string_view sprite, bool catchesTouches = false) {
    Image& image = o.AddComponent<Image>();
    image.sprite = world.GetSprite(sprite);
    image.SetRaycastTarget(catchesTouches);
    return image;
}

Text& AddText(GameObject& o, std::string text, int32_t fontSize, Color color = Color::White()) {
    Text& t = o.AddComponent<Text>();
    t.text = std::move(text);
    t.fontSize = fontSize;
    t.color = color;
    t.SetRaycastTarget(false);  // labels never keep a touch from the field
    return t;
}

SpriteRenderer& AddSprite(World& world, GameObject& o, std::string_view sprite, int32_t order) {
    SpriteRenderer& s = o.AddComponent<SpriteRenderer>();
    s.sprite = world.GetSprite(sprite);
    s.sortingOrder = order;
    return s;
}

// --- pooled resources ---

struct ProjectileLook {
    const char* kind;
    Vector3 sprite0, sprite1;
    float sprite1Angle;
    float radius;
};

template <typename Move>
void RegisterProjectile(World& world, const ProjectileLook& look) {
    world.RegisterResource(std::string("AttackType/") + look.kind, [look](World& w, GameObject* parent) -> GameObject& {
        GameObject& o = w.CreateObject(look.kind, parent);
        o.layer = w.NameToLayer("Projectile");
        auto& collider = o.AddComponent<CircleCollider2D>();
        collider.isTrigger = true;
        collider.radius = look.radius;
        GameObject& s0 = w.CreateObject("Sprite0", &o);
        s0.transform.SetLocalPosition(look.sprite0);
        s0.AddComponent<SpriteRenderer>();
        GameObject& s1 = w.CreateObject("Sprite1", &o);
        s1.transform.SetLocalPosition(look.sprite1);
        s1.transform.SetLocalAngle(look.sprite1Angle);
        s1.AddComponent<SpriteRenderer>();
        Move& move = o.AddComponent<Move>();
        move.additive = w.GetMaterial("Additive");
        return o;
    });
}

void RegisterEffect(World& world, const char* kind, const char* sprite, int32_t order,
                    std::shared_ptr<const AnimatorController> clip) {
    world.RegisterResource(std::string("Effect/") + kind, [=](World& w, GameObject* parent) -> GameObject& {
        GameObject& o = w.CreateObject(kind, parent);
        AddSprite(w, o, sprite, order);
        o.AddComponent<Animator>().controller = clip;
        o.AddComponent<Effect>();
        return o;
    });
}

void RegisterResources(World& world) {
    RegisterProjectile<CZigzagMove>(world, {"Zigzag", {0, 0.2f, 0}, {0, -0.2f, 0}, 0, 0.35f});
    RegisterProjectile<CBothSidesMove>(world, {"BothSides", {0.25f, 0, 0}, {-0.25f, 0, 0}, 0, 0.4f});
    RegisterProjectile<CCycloneMove>(world, {"Cyclone", {0, 0, 0}, {0, 0, 0}, 180, 0.45f});
    RegisterProjectile<CFragmentationMove>(world, {"Fragmentation", {0.15f, 0.15f, 0}, {-0.15f, -0.15f, 0}, 0, 0.35f});
    RegisterProjectile<CShellingMove>(world, {"Shelling", {0, 0.3f, 0}, {0, 0, 0}, 0, 0.4f});
    RegisterProjectile<CStrongPushMove>(world, {"StrongPush", {0, 0, 0}, {-0.3f, 0, 0}, 0, 0.4f});

    RegisterEffect(world, "Fire", "Effect_Fire", 55, EffectController(0.4f, 0.8f, 1.2f));
    RegisterEffect(world, "Hit", "Effect_Hit", 60, EffectController(0.25f, 0.6f, 1.2f));
    RegisterEffect(world, "Destroy", "Effect_Destroy", 58, EffectController(0.5f, 0.5f, 1.6f));

    auto boxClip = GoldBoxController();
    world.RegisterResource("Effect/Gold", [boxClip](World& w, GameObject* parent) -> GameObject& {
        GameObject& o = w.CreateObject("Gold", parent);
        o.tag = "Gold";
        o.layer = w.NameToLayer("Item");
        AddSprite(w, o, "GoldBox", 20);
        auto& body = o.AddComponent<Rigidbody2D>();
        body.gravityScale = 0;
        o.AddComponent<BoxCollider2D>().size = {0.6f, 0.5f};
        o.AddComponent<Box>().itemType = DropItemType::Gold;
        o.AddComponent<Animator>().controller = boxClip;
        o.AddComponent<ShaderFloatAnimator>()._shaderVariable = FLASH_PROPERTY;
        o.AddComponent<Robot>();
        return o;
    });

    auto numberClip = FloatingTextController();
    world.RegisterResource("Effect/FloatingText", [numberClip](World& w, GameObject* parent) -> GameObject& {
        GameObject& o = w.CreateObject("FloatingText", parent);
        o.layer = w.NameToLayer("UI");
        o.transform.SetRectSize({200, 80});
        GameObject& value = w.CreateObject("Value", &o);
        value.layer = o.layer;
        value.transform.SetRectSize({200, 80});
        Text& text = AddText(value, "0", 70, Color::Black());
        value.AddComponent<Animator>().controller = numberClip;
        o.AddComponent<FloatingText>().valueText = &text;
        return o;
    });

    world.RegisterResource("Effect/GoldText", [](World& w, GameObject* parent) -> GameObject& {
        GameObject& o = w.CreateObject("GoldLabel", parent);  // "GoldText" names the goods counter
        o.layer = w.NameToLayer("UI");
        o.transform.SetRectSize({220, 50});
        AddText(o, "+0", 36, Color::Yellow());
        o.AddComponent<GoldText>();
        return o;
    });
}

void SetCollisionMatrix(World& world) {
    // Projectiles meet only the enemies' layer (Default); boxes and the attack area meet nothing.
    const int32_t projectile = world.NameToLayer("Projectile");
    const int32_t item = world.NameToLayer("Item");
    const int32_t touch = world.NameToLayer("Touch");
    for (int32_t layer = 0; layer < 32; ++layer)
        if (layer != 0) world.IgnoreLayerCollision(projectile, layer);
    world.IgnoreLayerCollision(item, item);
    world.IgnoreLayerCollision(item, touch);
    world.IgnoreLayerCollision(touch, touch);
}

}  // namespace

void BuildBattleObjects(World& world, GameSceneRefs& refs) {
    Camera* camera = refs.camera ? refs.camera : world.MainCamera();
    if (camera) camera->GetTransform().SetLocalY(CAMERA_Y);
    GameObject& canvas = *refs.mainCanvas;
    SetCollisionMatrix(world);
    RegisterResources(world);

    // --- the field ---
    GameObject& backObject = world.CreateObject("Background");
    backObject.transform.SetLocalPosition({0, CAMERA_Y, 5});
    Background& background = backObject.AddComponent<Background>();
    background.spriteRenderer = &AddSprite(world, backObject, "Back_01", -100);
    GameObject& boost = world.CreateObject("BoostBack", &backObject);
    // The glow writes into the backdrop's own material: made here with the property it writes, so
    // the first boost of a run allocates nothing.
    AddSprite(world, boost, "Back_Boost", -99).OwnMaterial().SetColor(TINT_PROPERTY, Color::White());
    boost.AddComponent<Animator>().controller = BoostGlowController();
    boost.AddComponent<ShaderColorAnimator>()._shaderVariable = TINT_PROPERTY;
    boost.SetActive(false);
    background.boost = &boost;

    // Behind everything (z 1), so a box lying over it is found first by a tap.
    GameObject& area = world.CreateObject("AttackArea");
    area.tag = "Touch";
    area.layer = world.NameToLayer("Touch");
    area.transform.SetLocalPosition({0, -1.2f, 1});
    area.AddComponent<BoxCollider2D>().size = {12.8f, 4.8f};

    GameObject& monsterObject = world.CreateObject("Monster");
    monsterObject.transform.SetLocalPosition(MONSTER_POSITION);
    GameObject& monsterScale = world.CreateObject("MonsterScale", &monsterObject);
    GameObject& monsterSprite = world.CreateObject("MonsterSprite", &monsterScale);
    monsterObject.AddComponent<Animator>().controller = MonsterController();
    MonsterManager& monster = monsterObject.AddComponent<MonsterManager>();
    monster.spriteRen = &AddSprite(world, monsterSprite, "", 5);
    monster.monsterScale = &monsterScale.transform;

    GameObject& armyField = world.CreateObject("ArmyField");
    GameObject& armyObject = world.CreateObject("Army", &armyField);
    armyObject.tag = "Army";
    armyObject.transform.SetLocalPosition(ARMY_POSITION);
    auto& armyCollider = armyObject.AddComponent<BoxCollider2D>();
    armyCollider.isTrigger = true;
    armyCollider.size = {2.6f, 2.2f};
    armyCollider.offset = {0.2f, -1.3f};
    armyObject.AddComponent<Rigidbody2D>().bodyType = Rigidbody2D::BodyType::Kinematic;
    // Three soldiers; the boss wears the third, in the middle.
    for (const auto& [name, at] : {std::pair<const char*, Vector3>{"Soldier0", {-0.6f, -1.6f, 0}},
                                   {"Soldier1", {0.9f, -1.6f, 0}},
                                   {"Soldier2", {0.2f, -1.3f, 0}}}) {
        GameObject& soldier = world.CreateObject(name, &armyObject);
        soldier.transform.SetLocalPosition(at);
        AddSprite(world, soldier, "Army00", 4);
    }
    armyObject.AddComponent<Animator>().controller = ArmyController();
    ArmyManager& army = armyObject.AddComponent<ArmyManager>();
    army.mainCamera = camera;

    GameObject& evolutionField = world.CreateObject("EvolutionField");
    evolutionField.SetActive(false);

    // --- the battle's widgets ---
    GameObject& battlePanel = MakeUi(world, canvas, "BattlePanel", {640, 360, 0}, {1280, 720});
    GameObject& hpBar = MakeUi(world, battlePanel, "ArmyHpBar", {420, 70, 0}, {240, 22});
    AddImage(world, hpBar, "Bar_Back");
    GameObject& hpFill = MakeUi(world, hpBar, "ArmyHpFill", {}, {236, 18});
    Image& hpImage = AddImage(world, hpFill, "Bar_Hp");
    hpImage.type = Image::ImageType::Filled;
    army.hpImage = &hpImage;

    GameObject& bossTimer = MakeUi(world, battlePanel, "BossTimer", {0, 230, 0}, {420, 26});
    AddImage(world, bossTimer, "Bar_Back");
    GameObject& bossBar = MakeUi(world, bossTimer, "BossTimerBar", {}, {416, 22});
    Image& bossTimerImage = AddImage(world, bossBar, "Bar_BossTime");
    bossTimerImage.type = Image::ImageType::Filled;
    GameObject& bossTimerLabel = MakeUi(world, bossTimer, "BossTimerText", {}, {160, 26});
    Text& bossTimerText = AddText(bossTimerLabel, "20.0", 24);

    // Above the army's health, below the diamond-ad button and clear of it and of the banner.
    GameObject& challenge = MakeUi(world, battlePanel, "ChallengeBossButton", {510, 140, 0}, {170, 64});
    AddImage(world, challenge, "Button_ChallengeBoss", true);
    Button& challengeButton = challenge.AddComponent<Button>();
    AddText(MakeUi(world, challenge, "ChallengeBossText", {}, {160, 40}), "보스 도전", 28);

    GameObject& gauge = MakeUi(world, battlePanel, "BoostGauge", {-440, 110, 0}, {260, 26});
    AddImage(world, gauge, "Bar_Back");
    GameObject& gaugeFill = MakeUi(world, gauge, "BoostFill", {}, {256, 22});
    Image& boostFill = AddImage(world, gaugeFill, "Bar_Boost");
    boostFill.type = Image::ImageType::Filled;
    boostFill.fillAmount = 0;
    GameObject& gaugeLabel = MakeUi(world, gauge, "BoostText", {}, {250, 26});
    monster.hpText = &AddText(gaugeLabel, "0 / 800 ", 22);
    monster.imageFill = &boostFill;

    // Outside the battle panel: automatic attack works in either battle mode.
    // With its caption wholly under every menu window but the shop's, and wholly below the shop's;
    // the caption stands beside it, below the player's monster.
    GameObject& autoButton = MakeUi(world, canvas, "AutoAttackButton", {100, 175, 0}, {110, 56});
    autoButton.AddComponent<CanvasGroup>();
    Image& autoImage = AddImage(world, autoButton, "Toggle_Off", true);
    Button& autoAttack = autoButton.AddComponent<Button>();
    Text& autoText = AddText(MakeUi(world, autoButton, "AutoAttackText", {}, {100, 40}), "OFF", 28);
    CaptionAbove(world, autoButton, "자동 공격", 104).GetTransform().Parent()->SetLocalPosition({110, 0, 0});
    CaptionAbove(world, gauge, "광기", 64, -98);
    SceneLookup lookup(world, "BuildBattleObjects");
    if (auto* ui = lookup.Get<UIManager>("UIManager", "UIManager", "the auto-attack button does not fade with the UI"))
        ui->autoAttackCanvasGroup = autoButton.GetComponent<CanvasGroup>();

    GameObject& evolutionPanel = MakeUi(world, canvas, "EvolutionPanel", {640, 360, 0}, {1280, 720});
    evolutionPanel.SetActive(false);
    GameObject& menuButtons = MakeUi(world, canvas, "MenuButtonPanel", {640, 40, 0}, {1280, 80});

    // --- the pools, above the widgets ---
    GameObject& poolObject = world.CreateObject("ObjectPool");
    ObjectPool& pool = poolObject.AddComponent<ObjectPool>();
    // At the root: every world position below them is one step shorter to compute.
    pool.attackTypeParent = &world.CreateObject("AttackTypeParent");
    pool.effectParent = &world.CreateObject("EffectParent");
    pool.goodsTextParent = &MakeUi(world, canvas, "GoodsTextParent", {}, {});
    pool.textParent = &MakeUi(world, canvas, "TextParent", {}, {});
    pool.goldTextParent = &MakeUi(world, canvas, "GoldTextParent", {}, {});

    GameObject& inputObject = world.CreateObject("InputManager");
    inputObject.AddComponent<InputManager>().cam = camera;

    GameObject& battleObject = world.CreateObject("BattleManager");
    BattleManager& battle = battleObject.AddComponent<BattleManager>();
    battle.monsterManager = &monster;
    battle.armyManager = &army;
    battle.statusManager = StatusManager::Instance();
    battle.armyField = &armyField;
    battle.evolutionField = &evolutionField;
    battle.evolutionPanel = &evolutionPanel;
    battle.battlePanel = &battlePanel;
    battle.menuButtonPanel = &menuButtons;
    battle.bossTimerUI = &bossTimer;
    battle.challengeBossButton = &challenge;
    battle.autoAttackImage = &autoImage;
    battle.bossTimerImage = &bossTimerImage;
    battle.autoAttackOnOffText = &autoText;
    battle.bossTimerText = &bossTimerText;
    battle.mainCamera = camera;
    challengeButton.onClick.Subscribe(&battle, [&battle] { battle.ClickBattleBoss(); });
    autoAttack.onClick.Subscribe(&battle, [&battle] { battle.AutoAttack(); });
    challenge.SetActive(false);
    bossTimer.SetActive(false);
}

}  // namespace bh
