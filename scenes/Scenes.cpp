#include "scenes/Scenes.h"

#include <cstdio>
#include <string>
#include <vector>

#include "battle/BattleManager.h"
#include "core/DefineConst.h"
#include "core/GameController.h"
#include "core/GameDataManager.h"
#include "core/MonsterTable.h"
#include "core/SpriteManager.h"
#include "core/StartScene.h"
#include "core/StatusManager.h"
#include "online/CloudManager.h"
#include "online/GoogleManager.h"
#include "scenes/AdObjects.h"
#include "scenes/BuffObjects.h"
#include "scenes/DocumentObjects.h"
#include "scenes/TutorialObjects.h"
#include "scenes/UpgradeObjects.h"
#include "scenes/EvolutionObjects.h"
#include "scenes/GameSceneParts.h"
#include "scenes/MenuObjects.h"
#include "scenes/OnlineObjects.h"
#include "scenes/QuestObjects.h"
#include "scenes/SceneBuild.h"
#include "ui/Menu.h"
#include "ui/MonsterStatus.h"
#include "ui/Upgrade.h"
#include "ui/UIManager.h"
#include "ui/AudioManager.h"

namespace bh {
namespace {

// Set back at z = -10 so that the scene, such as the title backdrop at z = 5, lies in front of the
// camera.
GameObject& MakeCamera(World& world) {
    GameObject& camera = world.CreateObject("Main Camera");
    camera.transform.SetLocalPosition({0, 0, -10});
    camera.AddComponent<Camera>();
    return camera;
}

// The UI layer set here reaches the widgets because the image helpers copy the layer of their
// parent. A higher sorting order draws on top: the game scene uses 0 for the main canvas and 10
// for the overlay.
GameObject& MakeCanvas(World& world, std::string name, int32_t sortingOrder) {
    GameObject& canvas = world.CreateObject(std::move(name));
    canvas.layer = world.NameToLayer("UI");
    canvas.AddComponent<Canvas>().SetSortingOrder(sortingOrder);
    return canvas;
}

// Unlike SceneImage, this returns the object rather than the image, and leaves colour and touch
// catching at the component's defaults. A caller that needs either one different sets it
// afterwards.
GameObject& MakeImage(World& world, GameObject& parent, std::string name, std::string_view sprite, Vector3 position,
                      Vector2 size) {
    GameObject& o = world.CreateObject(std::move(name), &parent);
    o.layer = parent.layer;
    o.transform.SetLocalPosition(position);
    o.transform.SetRectSize(size);
    o.AddComponent<Image>().sprite = world.GetSprite(sprite);
    return o;
}

// The format must take exactly one int: "Army%02d" with 7 gives "Army07". A result over 47
// characters is cut to fit the buffer, which would ask for a wrong asset name.
std::string Numbered(const char* format, int32_t n) {
    char buffer[48];
    std::snprintf(buffer, sizeof buffer, format, n);
    return buffer;
}


// The monster status panel lives on the upgrade screen: a tab button in the window's top-left corner
// shows it over the rows and hides it again.
void AdoptStatusPanel(World& world, SceneLookup& lookup, Menu& upgradeMenu) {
    // The status fields belong to Upgrade, not to the Menu base, so the cast must succeed before
    // anything is moved. FindAny is used because the panel may be hidden at this point, and Find
    // sees active objects only.
    auto* upgrade = dynamic_cast<Upgrade*>(&upgradeMenu);
    GameObject* panel = lookup.FindAny("MonsterStatusPanel", "the upgrade screen has no status tab");
    if (!upgrade || !panel) return;
    GameObject& window = upgrade->Object();
    panel->transform.SetParent(&window.transform, false);
    panel->transform.SetLocalPosition({0, -10, 0});
    if (auto* back = panel->GetComponent<Image>()) back->SetRaycastTarget(true);  // the rows beneath take no taps
    upgrade->monsterStatus = panel->GetComponent<MonsterStatus>();
    GameObject& tab = MakeImage(world, window, "UpgradeStatusButton", "UI_TabButton", {-520, 195, 0}, {150, 56});
    GameObject& label = world.CreateObject("UpgradeStatusButtonText", &tab);
    label.transform.SetRectSize(tab.transform.RectSize());
    Text& text = label.AddComponent<Text>();
    text.text = "능력치";
    text.fontSize = 26;
    text.SetRaycastTarget(false);
    // The handler keeps raw pointers to the menu and the panel, so both must live as long as the
    // button can be clicked.
    tab.AddComponent<Button>().onClick.Subscribe(upgrade, [upgrade, panel] {
        panel->SetActive(!panel->ActiveSelf());
        // The state is read again after the toggle, so the figures are refreshed on showing and
        // not on hiding.
        if (panel->ActiveSelf() && upgrade->monsterStatus) upgrade->monsterStatus->UpdateMonsterStatus();
    });
}

// The menu buttons along the bottom edge, one slot per menu in UIMenuType order; a slot stays empty
// while its menu does not exist.
void BuildMenuButtons(World& world, SceneLookup& lookup, UIManager& ui) {
    GameObject* panel = lookup.Find("MenuButtonPanel", "the menus have no buttons");
    if (!panel) return;
    constexpr std::string_view LABELS[UI_MENU_TYPE_COUNT] = {"강화", "진화", "도감", "상점", "설정", "퀘스트"};
    constexpr std::string_view NAMES[UI_MENU_TYPE_COUNT] = {"UpgradeButton", "EvolutionButton", "DocumentButton",
                                                            "ShopButton",    "OptionButton",    "QuestButton"};
    constexpr float SLOT_WIDTH = 1280.0f / UI_MENU_TYPE_COUNT;
    for (int32_t i = 0; i < UI_MENU_TYPE_COUNT; ++i) {
        // The panels must be in the UI manager's list before this runs; a menu added later gets no
        // button.
        Menu* menu = ui.menuPanels[static_cast<std::size_t>(i)];
        if (!menu) continue;
        // Positions are relative to the centre of the button panel. With six slots each is about
        // 213.3 wide, so slot 0 is centred at -533.3 and slot 5 at 533.3, and together they span
        // the 1280 pixels. Taking 12 off the width leaves a gap between neighbours. The 2.5 is
        // half of the last index, so a change in the number of menus must change it too.
        GameObject& button = MakeImage(world, *panel, std::string(NAMES[i]), "UI_MenuButton",
                                       {SLOT_WIDTH * (static_cast<float>(i) - 2.5f), 0, 0}, {SLOT_WIDTH - 12, 68});
        GameObject& label = world.CreateObject(std::string(NAMES[i]) + "Text", &button);
        label.transform.SetRectSize(button.transform.RectSize());
        Text& text = label.AddComponent<Text>();
        text.text = LABELS[i];
        text.fontSize = 30;
        text.SetRaycastTarget(false);
        button.AddComponent<Button>().onClick.Subscribe(menu, [menu] { menu->OpenUI(); });
        // A badge is built with its menu, before any button exists, so it can only be moved onto
        // its button here.
        if (i == ToIndex(UIMenuType::Quest)) PlaceQuestBadge(*menu, button);
        if (i == ToIndex(UIMenuType::Upgrade)) PlaceUpgradeBadge(*menu, button);
    }
}

}  // namespace

// Most lists are appended to, so the sprite manager should come in with empty lists: a second call
// would double them. Position in a list is the only key, so the order of the pushes must be kept.
void FillSpriteLists(World& world, SpriteManager& sprites, const GameAssets& assets) {
    // Monster sprites by the names the monster table uses.
    if (auto it = assets.textResources.find("MonsterInfo"); it != assets.textResources.end()) {
        std::vector<MonsterRow> rows;
        std::string error;
        if (ParseMonsterTable(it->second, "MonsterInfo", rows, error))
            for (const MonsterRow& r : rows) {
                // Both lists get one entry per row, so the same index gives the idle and the hit
                // sprite of one monster. If the table is absent or does not parse, both stay empty
                // and the other lists are still filled.
                sprites.monsterIdleSprites.push_back(world.GetSprite(r.idleSprite));
                sprites.monsterHitSprites.push_back(world.GetSprite(r.hitSprite));
            }
    }
    for (int32_t i = 0; i < DefineConst::MAX_ARMY; ++i) sprites.armySprites.push_back(world.GetSprite(Numbered("Army%02d", i)));
    for (const char* icon : {"Icon_Gold", "Icon_Diamond", "Icon_DamageBuff", "Icon_GoldBuff", "Icon_SpeedBuff"})
        sprites.itemDropIcon.push_back(world.GetSprite(icon));
    // The evolution backdrop takes index 0, which shifts the numbered ones by one: "Back_02" is at
    // index 3.
    sprites.backSprites.push_back(world.GetSprite("Back_Evolution"));
    for (int32_t i = 0; i < 5; ++i) sprites.backSprites.push_back(world.GetSprite(Numbered("Back_%02d", i)));
    for (int32_t grade = 0; grade < 4; ++grade) {
        sprites.documentGradeBackImage.push_back(world.GetSprite(Numbered("DocumentGradeBack_%d", grade)));
        sprites.documentButtonImage.push_back(world.GetSprite(Numbered("DocumentGradeButton_%d", grade)));
    }
    // Goes in after the four grades, so it sits at index 4, while the grade backs end at index 3.
    sprites.documentButtonImage.push_back(world.GetSprite("DocumentGradeButton_Off"));  // the tabs not chosen
    sprites.uiSprites = {world.GetSprite("Slot_Select"), world.GetSprite("Slot_DeSelect")};
    sprites.etcSprites = {world.GetSprite("Toggle_On"), world.GetSprite("Toggle_Off")};
    sprites.shopSprite = {world.GetSprite("Shop_Stone"), world.GetSprite("Icon_Diamond")};
}

// The lambdas hold a reference to `env`, not a copy, so a change made to it before a scene is
// built is seen by the builder.
void RegisterScenes(World& world, GameEnvironment& env) {
    world.RegisterScene(TITLE_SCENE_INDEX, "Title", [&env](World& w) { BuildTitleScene(w, env); });
    world.RegisterScene(GAME_SCENE_INDEX, "Game", [&env](World& w) { BuildGameScene(w, env); });
}

void BuildTitleScene(World& world, GameEnvironment& env) {
    MakeCamera(world);
    GameObject& canvas = MakeCanvas(world, "Canvas", 0);
    // The painted dawn sea behind the title, as the game's backdrops are drawn: a world sprite.
    GameObject& back = world.CreateObject("TitleBack");
    back.transform.SetLocalPosition({0, 0, 5});
    SpriteRenderer& backSprite = back.AddComponent<SpriteRenderer>();
    backSprite.sprite = world.GetSprite("Back_Title");
    backSprite.sortingOrder = -100;
    GameObject& title = MakeImage(world, canvas, "Title", "Title", {640, 460, 0}, {900, 320});
    GameObject& button = MakeImage(world, canvas, "StartButton", "StartButton", {640, 150, 0}, {360, 110});
    button.GetComponent<Image>()->color = {0.4f, 0.4f, 0.4f, 1};  // brightens to white as it appears
    Button& start = button.AddComponent<Button>();

    CreateAdmob(world);
    GameObject& google = world.CreateObject("GoogleManager");
    google.AddComponent<GoogleManager>(*env.games).present = env.settings.gamesService;
    world.CreateObject("CloudManager").AddComponent<CloudManager>(*env.games).present = env.settings.gamesService;

    GameObject& controller = world.CreateObject("StartScene");
    StartScene& scene = controller.AddComponent<StartScene>();
    scene.title = &title;
    scene.button = &button;
    start.onClick.Subscribe(&scene, [&scene] { scene.StartGameScene(); });
}

void BuildGameScene(World& world, GameEnvironment& env) {
    GameSceneRefs refs;
    refs.camera = MakeCamera(world).GetComponent<Camera>();
    GameObject& mainCanvas = MakeCanvas(world, "MainCanvas", 0);
    refs.mainCanvas = &mainCanvas;
    refs.overlayCanvas = &MakeCanvas(world, "OverlayCanvas", 10);

    GameObject& spriteObject = world.CreateObject("SpriteManager");
    FillSpriteLists(world, spriteObject.AddComponent<SpriteManager>(), *env.assets);
    world.CreateObject("GameDataManager").AddComponent<GameDataManager>(*env.save, *env.assets);
    world.CreateObject("StatusManager").AddComponent<StatusManager>();
    GameObject& audioObject = world.CreateObject("AudioManager");
    AudioManager& audio = audioObject.AddComponent<AudioManager>();
    audio.audioDir = env.settings.audioDir;
    audio.mainBgmSource = &world.CreateObject("MainBgm", &audioObject).AddComponent<AudioSource>();
    audio.mainBgmSource->volume = 0;  // the music fades in
    audio.successBgmSource = &world.CreateObject("EvolutionFanfare", &audioObject).AddComponent<AudioSource>();
    audio.successBgmSource->clip = world.GetClip("Audio/BGM/EvolutionFanfare");
    BuildUiObjects(world, refs);
    BuildBattleObjects(world, refs);
    BuildEvolutionObjects(world, refs);  // fills the battle's evolution field and panel
    BuildAdObjects(world, refs);
    BuildGameScreens(world, refs, env);
}

void BuildGameScreens(World& world, GameSceneRefs& refs, GameEnvironment& env) {
    SceneLookup lookup(world, "BuildGameScene");
    UIManager* uiManager = lookup.Get<UIManager>("UIManager", "UIManager", "the menus and the controller are not built");
    BattleManager* battle =
        lookup.Get<BattleManager>("BattleManager", "BattleManager", "the menus and the controller are not built");
    if (!uiManager || !battle || !refs.mainCanvas) {
        if (!refs.mainCanvas) Log::Error("BuildGameScene: no main canvas; the menus and the controller are not built");
        return;
    }
    GameObject& mainCanvas = *refs.mainCanvas;
    // The menus, above the battle and the labels; the UI manager lists them by UIMenuType.
    UIManager& ui = *uiManager;
    ui.menuPanels[ToIndex(UIMenuType::Upgrade)] = &BuildUpgradeMenu(world, refs);
    ui.menuPanels[ToIndex(UIMenuType::Eveolution)] = &BuildEvolutionMenu(world, refs);
    ui.menuPanels[ToIndex(UIMenuType::Document)] = &BuildDocumentMenu(world, refs);
    ui.menuPanels[ToIndex(UIMenuType::Shop)] = &BuildShopMenu(world, refs);
    ui.menuPanels[ToIndex(UIMenuType::Option)] = &BuildOptionMenu(world, refs, env.settings);
    ui.storeUrl = env.settings.storeUrl;
    ui.menuPanels[ToIndex(UIMenuType::Quest)] = &BuildQuestMenu(world, refs);
    BuildBuffObjects(world, refs);  // after the shop, which shows its auto-skill toggle
    // The buff bar with its toggle belongs to the battle screen: under the menus, not over them.
    const int firstMenu = ui.menuPanels[ToIndex(UIMenuType::Upgrade)]->GetTransform().SiblingIndex();
    if (GameObject* widget = lookup.Find("BuffBar", "it may cover the menus"))
        widget->transform.SetSiblingIndex(firstMenu);
    ui.buffPanel = lookup.Optional("BuffBar");  // its miss is reported just above
    ui.lottoPanel = &BuildLottoPanel(world, refs);  // above the menus that open it
    battle->upgradeCasting = &BuildUpgradeCasting(world, refs);
    AdoptStatusPanel(world, lookup, *ui.menuPanels[ToIndex(UIMenuType::Upgrade)]);
    BuildMenuButtons(world, lookup, ui);
    BuildOnlineObjects(world, refs, env);  // the backend managers, their panels and the online buttons
    // The online button sits on the battle screen too; its windows stay above everything. Offline
    // there is none.
    const int underMenus = ui.menuPanels[ToIndex(UIMenuType::Upgrade)]->GetTransform().SiblingIndex();
    if (GameObject* online = lookup.Optional("OnlineButton")) online->transform.SetSiblingIndex(underMenus);
    // The goods counters stay in sight above the menus (the quest window reaches up to them), so a
    // claim shows its effect; the popups still cover them.
    const int last = static_cast<int>(mainCanvas.transform.Children().size()) - 1;
    for (const char* goods : {"GoldIcon", "GoldText", "DiamondIcon", "DiamondText"})
        if (GameObject* widget = lookup.Find(goods, "the menus may cover it")) widget->transform.SetSiblingIndex(last);

    GameController& controller = world.CreateObject("GameController").AddComponent<GameController>();
    controller.mainCanvas = mainCanvas.GetComponent<Canvas>();
    controller.Tutorial = &BuildTutorial(world, refs);  // last on the overlay: its dialogue covers everything
}

}  // namespace bh
