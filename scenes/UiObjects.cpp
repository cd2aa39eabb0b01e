// The UI manager's part of the game scene, as a scene file would hold it: the goods and wave labels
// and the critical-hit frame on the main canvas; the popups, the loading notice, the fade curtain,
// the warning toast and the alarm banner on the overlay canvas, in that drawing order (the curtain
// covers the popups, so a fade also keeps their buttons from being pressed; the toast and the
// banner stay readable above it and never catch touches). A front canvas above every other one
// (the online windows, the tutorial, the ad banner and video) holds the quit question while it shows. Layout is in canvas pixels of the
// 1280 x 720 landscape screen, origin bottom-left, positions are rectangle centres.
//
// Animations: each animated object's root holds its Animator and an AnimatorView, and its visuals
// live in one child panel. The view plays the animator's current state onto that panel the way a
// clip would: whether it shows, its scale and its alpha over the state's length. The popups' states
// are Hidden → Popup (0.25 s, grows in) → Opened, and Close (0.2 s, shrinks and fades) → Hidden, so
// a closed popup really is inactive once its Close state ends; the alarm's Show lasts 2 s and ends
// in Hidden; the critical frame's Critical flashes for 0.3 s and ends in Idle.
#include <memory>
#include <string>
#include <vector>

#include "engine/Log.h"
#include "scenes/GameSceneParts.h"
#include "scenes/SceneBuild.h"
#include "ui/Alarm.h"
#include "ui/BossClearRewardPopup.h"
#include "ui/RewardPopup.h"
#include "ui/TwoButtonPopup.h"
#include "ui/UIManager.h"
#include "ui/WarningMessage.h"

namespace bh {
namespace {

constexpr Vector2 SCREEN_SIZE{1280, 720};
constexpr Vector2 SCREEN_CENTRE{640, 360};
constexpr Color DIM_COLOR{0, 0, 0, 0.6f};
constexpr Color DARK_TEXT{0.16f, 0.12f, 0.1f, 1};
constexpr Color ALARM_TEXT{1, 0.85f, 0.2f, 1};
constexpr int32_t FRONT_SORTING_ORDER = 200;

// --- animator states ---

constexpr std::string_view HIDDEN = "Hidden";
constexpr std::string_view OPENED = RewardPopup::OPENED_STATE;
constexpr std::string_view IDLE = "Idle";
constexpr float POPUP_SECONDS = 0.25f;
constexpr float CLOSE_SECONDS = 0.2f;
constexpr float ALARM_SECONDS = 2;
constexpr float CRITICAL_SECONDS = 0.3f;

AnimatorState State(std::string_view name, float length, std::string_view next = {}) {
    return AnimatorState{std::string(name), length, false, std::string(next), {}, {}};
}

AnimatorTransition On(std::string_view trigger, std::string_view to, std::string_view from = {}) {
    return AnimatorTransition{std::string(trigger), std::string(to), std::string(from)};
}

std::shared_ptr<const AnimatorController> MakeController(std::vector<AnimatorState> states,
                                                         std::vector<AnimatorTransition> transitions,
                                                         std::string_view defaultState) {
    return std::make_shared<const AnimatorController>(
        AnimatorController{std::move(states), std::move(transitions), std::string(defaultState)});
}

std::shared_ptr<const AnimatorController> PopupController() {
    constexpr std::string_view POPUP = RewardPopup::POPUP_TRIGGER, CLOSE = RewardPopup::CLOSE_TRIGGER;
    static const auto controller =
        MakeController({State(HIDDEN, 1), State(POPUP, POPUP_SECONDS, OPENED), State(OPENED, 1),
                        State(CLOSE, CLOSE_SECONDS, HIDDEN)},
                       // Closing a hidden popup only uses up the trigger; it must not flash the popup.
                       {On(POPUP, POPUP), On(CLOSE, HIDDEN, HIDDEN), On(CLOSE, CLOSE)}, HIDDEN);
    return controller;
}

std::shared_ptr<const AnimatorController> AlarmController() {
    static const auto controller =
        MakeController({State(HIDDEN, 1), State(Alarm::SHOW_TRIGGER, ALARM_SECONDS, HIDDEN)},
                       {On(Alarm::SHOW_TRIGGER, Alarm::SHOW_TRIGGER)}, HIDDEN);
    return controller;
}

std::shared_ptr<const AnimatorController> CriticalController() {
    constexpr std::string_view CRITICAL = UIManager::CRITICAL_TRIGGER;
    static const auto controller = MakeController({State(IDLE, 1), State(CRITICAL, CRITICAL_SECONDS, IDLE)},
                                                  {On(CRITICAL, CRITICAL)}, IDLE);
    return controller;
}

// How one animator state shows the panel: hidden, or shown with scale and alpha moving from their
// start to their end values (eased out) over the state's length.
struct StateLook {
    std::string_view state;
    bool visible = false;
    float scaleFrom = 1, scaleTo = 1;
    float alphaFrom = 1, alphaTo = 1;
};

const std::vector<StateLook> POPUP_LOOKS{{HIDDEN, false},
                                         {RewardPopup::POPUP_TRIGGER, true, 0.6f, 1, 0, 1},
                                         {OPENED, true},
                                         {RewardPopup::CLOSE_TRIGGER, true, 1, 0.8f, 1, 0}};
const std::vector<StateLook> ALARM_LOOKS{{HIDDEN, false}, {Alarm::SHOW_TRIGGER, true, 1.15f, 1, 1, 1}};
const std::vector<StateLook> CRITICAL_LOOKS{{IDLE, false}, {UIManager::CRITICAL_TRIGGER, true, 1, 1, 1, 0}};

// Plays an animator's current state onto the panel it animates, after every behaviour has updated.
// The panel must not be the animator's own object (hiding it would stop the animator).
class AnimatorView : public Behaviour {
public:
    Animator* animator = nullptr;
    GameObject* panel = nullptr;
    Transform* scaled = nullptr;   // optional
    CanvasGroup* group = nullptr;  // optional, on the panel
    const std::vector<StateLook>* looks = nullptr;

protected:
    void LateUpdate() override {
        if (!animator || !panel || !looks) return;
        const StateLook* look = nullptr;
        for (const StateLook& l : *looks)
            if (animator->IsInState(l.state)) {
                look = &l;
                break;
            }
        const bool visible = look && look->visible;
        if (panel->ActiveSelf() != visible) panel->SetActive(visible);
        if (!visible) return;
        const float t = Clamp01(animator->NormalizedTime());
        const float eased = 1 - (1 - t) * (1 - t);
        if (scaled) {
            const float s = Lerp(look->scaleFrom, look->scaleTo, eased);
            scaled->SetLocalScale({s, s, 1});
        }
        if (group) group->alpha = Lerp(look->alphaFrom, look->alphaTo, eased);
    }
};

// --- building blocks ---

Image& MakeImage(World& world, GameObject& parent, std::string name, Vector2 position, Vector2 size,
                 std::string_view sprite, Color color, bool catchesTouches) {
    Image& image = MakeRect(world, parent, std::move(name), position, size).AddComponent<Image>();
    image.sprite = world.GetSprite(sprite);
    image.color = color;
    image.SetRaycastTarget(catchesTouches);
    return image;
}

Text& MakeText(World& world, GameObject& parent, std::string name, Vector2 position, Vector2 size,
               int32_t fontSize, Color color, Text::Alignment alignment = Text::Alignment::Center) {
    Text& text = MakeRect(world, parent, std::move(name), position, size).AddComponent<Text>();
    text.fontSize = fontSize;
    text.color = color;
    text.alignment = alignment;
    text.SetRaycastTarget(false);  // labels never take a touch from what lies beneath
    return text;
}

Button& MakeButton(World& world, GameObject& parent, std::string name, Vector2 position, Vector2 size,
                   std::string_view sprite) {
    Image& image = MakeImage(world, parent, std::move(name), position, size, sprite, Color::White(), true);
    return image.Object().AddComponent<Button>();
}

struct AnimatedRoot {
    GameObject& root;
    GameObject& panel;
    Animator& animator;
    AnimatorView& view;
};

// A root that holds the animator (and the component that drives it) over one hidden panel.
AnimatedRoot MakeAnimated(World& world, GameObject& parent, std::string name, std::string panelName,
                          Vector2 position, Vector2 panelSize,
                          std::shared_ptr<const AnimatorController> controller,
                          const std::vector<StateLook>& looks) {
    GameObject& root = MakeRect(world, parent, std::move(name), position, {});
    GameObject& panel = MakeRect(world, root, std::move(panelName), {}, panelSize);
    CanvasGroup& group = panel.AddComponent<CanvasGroup>();
    Animator& animator = root.AddComponent<Animator>();
    animator.controller = std::move(controller);
    AnimatorView& view = root.AddComponent<AnimatorView>();
    view.animator = &animator;
    view.panel = &panel;
    view.group = &group;
    view.looks = &looks;
    panel.SetActive(false);
    return {root, panel, animator, view};
}

// --- the pieces ---

void BuildLabels(World& world, GameObject& canvas, UIManager& ui) {
    MakeImage(world, canvas, "GoldIcon", {36, 688}, {44, 44}, "Icon_Gold", Color::White(), false);
    ui.goldText = &MakeText(world, canvas, "GoldText", {176, 688}, {220, 48}, 32, Color::White(),
                            Text::Alignment::Left);
    MakeImage(world, canvas, "DiamondIcon", {36, 636}, {44, 44}, "Icon_Diamond", Color::White(), false);
    ui.diamondText = &MakeText(world, canvas, "DiamondText", {176, 636}, {220, 48}, 32, Color::White(),
                               Text::Alignment::Left);
    ui.stageText = &MakeText(world, canvas, "WaveText", {640, 684}, {360, 56}, 40, Color::White());
}

void BuildCriticalRect(World& world, GameObject& canvas, UIManager& ui) {
    AnimatedRoot critical = MakeAnimated(world, canvas, "CriticalRect", "CriticalFrame", SCREEN_CENTRE,
                                         SCREEN_SIZE, CriticalController(), CRITICAL_LOOKS);
    Image& frame = critical.panel.AddComponent<Image>();
    frame.sprite = world.GetSprite("UI_CriticalFrame");
    frame.color = Color::Red();
    frame.SetRaycastTarget(false);  // a flash over the battlefield must not eat the next tap
    ui.criticalRectAnim = &critical.animator;
}

void BuildTwoButtonPopup(World& world, GameObject& canvas, UIManager& ui) {
    GameObject& root = MakeRect(world, canvas, "TwoButtonPopup", SCREEN_CENTRE, {});
    TwoButtonPopup& popup = root.AddComponent<TwoButtonPopup>();
    Image& dim = MakeImage(world, root, "TwoButtonDim", {}, SCREEN_SIZE, "", DIM_COLOR, true);
    Image& window =
        MakeImage(world, root, "TwoButtonWindow", {}, {640, 360}, "UI_PopupWindow", Color::White(), true);
    GameObject& w = window.Object();
    popup.visibleBlack = &dim.Object();
    popup.visible = &w;
    popup.messageText = &MakeText(world, w, "MessageText", {0, 50}, {580, 180}, 32, DARK_TEXT);
    popup.yesBtn = &MakeButton(world, w, "YesButton", {-140, -110}, {220, 76}, "UI_ButtonYes");
    popup.lText = &MakeText(world, popup.yesBtn->Object(), "YesText", {}, {200, 60}, 28, Color::White());
    popup.noBtn = &MakeButton(world, w, "NoButton", {140, -110}, {220, 76}, "UI_ButtonNo");
    popup.rText = &MakeText(world, popup.noBtn->Object(), "NoText", {}, {200, 60}, 28, Color::White());
    GameObject& front = world.CreateObject("FrontCanvas");
    front.layer = canvas.layer;
    front.AddComponent<Canvas>().SetSortingOrder(FRONT_SORTING_ORDER);
    popup.frontLayer = &front;
    ui.twoButtonPopup = &popup;
}

void BuildRewardPopup(World& world, GameObject& canvas, UIManager& ui) {
    AnimatedRoot made = MakeAnimated(world, canvas, "RewardPopup", "RewardPanel", SCREEN_CENTRE, SCREEN_SIZE,
                                     PopupController(), POPUP_LOOKS);
    MakeImage(world, made.panel, "RewardDim", {}, SCREEN_SIZE, "", DIM_COLOR, true);
    Image& window =
        MakeImage(world, made.panel, "RewardWindow", {}, {480, 380}, "UI_PopupWindow", Color::White(), true);
    GameObject& w = window.Object();
    made.view.scaled = &w.transform;
    RewardPopup& popup = made.root.AddComponent<RewardPopup>();
    popup.goodsImage = &MakeImage(world, w, "RewardIcon", {0, 70}, {120, 120}, "", Color::White(), false);
    popup.amountText = &MakeText(world, w, "RewardAmountText", {0, -30}, {440, 60}, 40, DARK_TEXT);
    Button& take = MakeButton(world, w, "RewardButton", {0, -130}, {220, 76}, "UI_ButtonOk");  // found by the popup
    MakeText(world, take.Object(), "RewardButtonText", {}, {200, 60}, 30, Color::White()).text = "받기";
    popup.anim = &made.animator;
    ui.rewardPopup = &popup;
}

void BuildBossClearRewardPopup(World& world, GameObject& canvas, UIManager& ui) {
    AnimatedRoot made = MakeAnimated(world, canvas, "BossClearRewardPopup", "BossClearRewardPanel",
                                     SCREEN_CENTRE, SCREEN_SIZE, PopupController(), POPUP_LOOKS);
    MakeImage(world, made.panel, "BossClearRewardDim", {}, SCREEN_SIZE, "", DIM_COLOR, true);
    Image& window = MakeImage(world, made.panel, "BossClearRewardWindow", {}, {640, 400}, "UI_PopupWindow",
                              Color::White(), true);
    GameObject& w = window.Object();
    made.view.scaled = &w.transform;
    BossClearRewardPopup& popup = made.root.AddComponent<BossClearRewardPopup>();
    popup.goodsImage_1 =
        &MakeImage(world, w, "BossRewardIcon1", {-140, 70}, {120, 120}, "", Color::White(), false);
    popup.amountText1 = &MakeText(world, w, "BossRewardAmountText1", {-140, -25}, {270, 56}, 36, DARK_TEXT);
    popup.goodsImage_2 =
        &MakeImage(world, w, "BossRewardIcon2", {140, 70}, {120, 120}, "", Color::White(), false);
    popup.amountText2 = &MakeText(world, w, "BossRewardAmountText2", {140, -25}, {270, 56}, 36, DARK_TEXT);
    Button& take = MakeButton(world, w, "BossRewardButton", {0, -135}, {220, 76}, "UI_ButtonOk");  // found by the popup
    MakeText(world, take.Object(), "BossRewardButtonText", {}, {200, 60}, 30, Color::White()).text = "받기";
    popup.anim = &made.animator;
    ui.bossClearRewardPopup = &popup;
}

void BuildLoadingNotice(World& world, GameObject& canvas, UIManager& ui) {
    Image& panel =
        MakeImage(world, canvas, "LoadingMessagePanel", SCREEN_CENTRE, SCREEN_SIZE, "", DIM_COLOR, true);
    MakeImage(world, panel.Object(), "LoadingIcon", {}, {120, 120}, "UI_Loading", Color::White(), false);
    panel.Object().SetActive(false);
    ui.loadingMessagePanel = &panel.Object();
}

void BuildFadeCurtain(World& world, GameObject& canvas, UIManager& ui) {
    // Opaque black from creation (the UI manager sets it); catches touches only while a fade runs.
    ui.fadeInOut =
        &MakeImage(world, canvas, "FadeCurtain", SCREEN_CENTRE, SCREEN_SIZE, "", Color::Black(), false);
}

void BuildWarningMessage(World& world, GameObject& canvas, UIManager& ui) {
    GameObject& root = MakeRect(world, canvas, "WarningMessage", {640, 480}, {});
    bh::WarningMessage& toast = root.AddComponent<bh::WarningMessage>();
    Image& yellow =
        MakeImage(world, root, "WarningYellow", {}, {820, 84}, "UI_ToastYellow", Color::White(), false);
    toast.yellowPopup = &yellow.Object();
    toast.messageYellow =
        &MakeText(world, yellow.Object(), "WarningYellowText", {}, {780, 60}, 26, DARK_TEXT);
    Image& red = MakeImage(world, root, "WarningRed", {}, {820, 84}, "UI_ToastRed", Color::White(), false);
    toast.redPopup = &red.Object();
    toast.messageRed = &MakeText(world, red.Object(), "WarningRedText", {}, {780, 60}, 26, Color::White());
    ui.warningMessage = &toast;
}

void BuildAlarm(World& world, GameObject& canvas, UIManager& ui) {
    AnimatedRoot made = MakeAnimated(world, canvas, "Alarm", "AlarmBanner", SCREEN_CENTRE, {1280, 220},
                                     AlarmController(), ALARM_LOOKS);
    made.view.scaled = &made.panel.transform;
    made.panel.GetComponent<CanvasGroup>()->SetBlocksRaycasts(false);
    Image& band = made.panel.AddComponent<Image>();
    band.sprite = world.GetSprite("UI_AlarmBand");
    band.color = {0, 0, 0, 0.55f};
    band.SetRaycastTarget(false);
    MakeText(world, made.panel, "AlarmText", {}, {1200, 180}, 64, ALARM_TEXT);  // found by the alarm
    ui.alarm = &made.root.AddComponent<Alarm>();
}

}  // namespace

void BuildUiObjects(World& world, GameSceneRefs& refs) {
    if (!refs.mainCanvas || !refs.overlayCanvas) {
        Log::Error(std::string("BuildUiObjects: the game scene has no ") +
                   (!refs.mainCanvas ? "main canvas" : "overlay canvas") + "; the UI is not built");
        return;
    }
    // Every reference is set before any of these objects wakes.
    world.BeginBatch();
    UIManager& ui = world.CreateObject("UIManager").AddComponent<UIManager>();
    BuildLabels(world, *refs.mainCanvas, ui);
    BuildCriticalRect(world, *refs.mainCanvas, ui);
    GameObject& overlay = *refs.overlayCanvas;
    BuildTwoButtonPopup(world, overlay, ui);
    BuildRewardPopup(world, overlay, ui);
    BuildBossClearRewardPopup(world, overlay, ui);
    BuildLoadingNotice(world, overlay, ui);
    BuildFadeCurtain(world, overlay, ui);
    BuildWarningMessage(world, overlay, ui);
    BuildAlarm(world, overlay, ui);
    world.EndBatch();
}

}  // namespace bh
