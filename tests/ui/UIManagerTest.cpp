// The UI manager's own screen: the scene wiring, the goods and wave labels, the start-up Init, the
// fades (flags, duration, follow-up, touch catching) and the small show/hide controls.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "UiFixture.h"
#include "ui/Alarm.h"
#include "ui/BossClearRewardPopup.h"
#include "ui/Menu.h"
#include "ui/RewardPopup.h"
#include "ui/TwoButtonPopup.h"
#include "ui/WarningMessage.h"

namespace bh::test {
namespace {

// Drives the UI manager through the shared UiTest fixture: a test changes balances, panels or
// fades, steps the world's clock, then reads the result back from scene objects found by name or
// from the controller's flags. The creation tests build a world of their own instead, because they
// check what BuildUiObjects leaves behind. FadeTest runs one body over a table of fades. FadeIn
// means towards black here and FadeOut towards clear. Widgets the fixture leaves null are created
// and wired by the tests that need them.
class UIManagerTest : public UiTest {};

// References are compared by address, so a second object or component of the right type but under
// another name would fail.
TEST_F(UIManagerTest, SceneWiresEveryReferenceToItsNamedObject) {
    EXPECT_EQ(&ui->Object(), &Obj("UIManager"));
    EXPECT_EQ(ui->goldText, Obj("GoldText").GetComponent<Text>());
    EXPECT_EQ(ui->diamondText, Obj("DiamondText").GetComponent<Text>());
    EXPECT_EQ(ui->stageText, Obj("WaveText").GetComponent<Text>());
    EXPECT_EQ(ui->fadeInOut, Obj("FadeCurtain").GetComponent<Image>());
    EXPECT_EQ(ui->twoButtonPopup, Obj("TwoButtonPopup").GetComponent<TwoButtonPopup>());
    EXPECT_EQ(ui->twoButtonPopup->yesBtn, Obj("YesButton").GetComponent<Button>());
    EXPECT_EQ(ui->twoButtonPopup->noBtn, Obj("NoButton").GetComponent<Button>());
    EXPECT_EQ(ui->rewardPopup, Obj("RewardPopup").GetComponent<RewardPopup>());
    EXPECT_EQ(ui->rewardPopup->button, Obj("RewardButton").GetComponent<Button>());
    EXPECT_EQ(ui->bossClearRewardPopup, Obj("BossClearRewardPopup").GetComponent<BossClearRewardPopup>());
    EXPECT_EQ(ui->bossClearRewardPopup->button, Obj("BossRewardButton").GetComponent<Button>());
    EXPECT_EQ(ui->warningMessage, Obj("WarningMessage").GetComponent<bh::WarningMessage>());
    EXPECT_EQ(ui->alarm, Obj("Alarm").GetComponent<Alarm>());
    EXPECT_EQ(ui->alarm->message, Obj("AlarmText").GetComponent<Text>());
    EXPECT_EQ(ui->criticalRectAnim, Obj("CriticalRect").GetComponent<Animator>());
    EXPECT_EQ(ui->loadingMessagePanel, &Obj("LoadingMessagePanel"));
    // The battle's builder and the lead wire these.
    EXPECT_EQ(ui->autoAttackCanvasGroup, nullptr);
    EXPECT_EQ(ui->buffPanel, nullptr);
}

// Uses no fixture, so the curtain is seen just as it was built, before Init or a frame can touch
// it. Opaque black hides the scene, yet touches go through because only a running fade turns its
// raycast target on.
TEST(UIManagerCreationTest, SceneStartsBehindAnOpaqueCurtainThatLetsTouchesThrough) {
    World world;
    GameSceneRefs refs;
    refs.mainCanvas = &world.CreateObject("MainCanvas");
    refs.mainCanvas->AddComponent<Canvas>();
    refs.overlayCanvas = &world.CreateObject("OverlayCanvas");
    refs.overlayCanvas->AddComponent<Canvas>().SetSortingOrder(10);
    BuildUiObjects(world, refs);
    ASSERT_NE(UIManager::Instance(), nullptr);
    const Image& curtain = *UIManager::Instance()->fadeInOut;
    EXPECT_EQ(curtain.color, Color::Black());
    EXPECT_FALSE(curtain.RaycastTarget());
    // A 1280 by 720 rectangle centred on (640, 360) spans 0 to 1280 and 0 to 720, the whole
    // screen.
    EXPECT_EQ(curtain.GetTransform().RectSize(), (Vector2{1280, 720}));
    EXPECT_EQ(curtain.GetTransform().Position(), (Vector3{640, 360, 0}));
}

// Only the main canvas is given. The absence of a UIManager object shows that the builder stops
// before creating it, not halfway through. Quiet mode is global to the log, so it is switched back
// at the end for the tests that follow.
TEST(UIManagerCreationTest, MissingCanvasIsReportedAndNothingIsBuilt) {
    Log::SetQuiet(true);
    World world;
    GameSceneRefs refs;
    refs.mainCanvas = &world.CreateObject("MainCanvas");
    BuildUiObjects(world, refs);
    EXPECT_EQ(world.Find("UIManager"), nullptr);
    EXPECT_TRUE(Log::Contains("overlay canvas"));
    Log::SetQuiet(false);
}

// Each setter must refresh the labels by itself, with no frame stepped in between. Gold is read
// again after the diamond change to show that one currency's update leaves the other's label
// intact.
TEST_F(UIManagerTest, GoodsFollowTheCurrencyEventWithGroupedThousands) {
    data->SetGold(1234567);
    EXPECT_EQ(TextOf("GoldText"), "1,234,567");
    data->SetDiamond(99999);
    EXPECT_EQ(TextOf("DiamondText"), "99,999");
    EXPECT_EQ(TextOf("GoldText"), "1,234,567");
}

TEST_F(UIManagerTest, WaveLabelShowsStageAndStepOneBased) {
    const int32_t waveIndex = 9;
    // The caller turns the zero-based index into one-based numbers: 9 / 10 + 1 = 1 and 9 % 10 + 1
    // = 10, so index 9 is the last step of stage 1 and index 10 would be "2 - 1". UpdateWaveUI
    // prints what it gets.
    ui->UpdateWaveUI(waveIndex / 10 + 1, waveIndex % 10 + 1);
    EXPECT_EQ(TextOf("WaveText"), "Wave  1 - 10");
    ui->UpdateWaveUI(500, 1);
    EXPECT_EQ(TextOf("WaveText"), "Wave  500 - 1");
}

// Records its Init into a shared log, to show the order in which the UI manager calls them.
class RecordingMenu : public Menu {
public:
    // The log is held by reference, and the menus belong to the fixture's world, which outlives a
    // vector local to a test. Init may therefore run only while that vector exists.
    RecordingMenu(std::vector<std::string>& log, std::string menuName)
        : calls(log), name(std::move(menuName)) {}
    void Init() override { calls.push_back(name); }

private:
    std::vector<std::string>& calls;
    std::string name;
};

TEST_F(UIManagerTest, InitShowsBalancesInitialisesMenusInOrderThenFadesInAndStartsPlay) {
    // The fields are written directly, not through SetGold and SetDiamond, so the labels can only
    // get these amounts from Init.
    data->dataInfo.gold = 5000;
    data->dataInfo.diamond = 1200;
    std::vector<std::string> calls;
    for (int32_t index : {4, 0, 2}) {  // created out of order; the rest stay empty
        GameObject& o = world.CreateObject("Menu" + std::to_string(index), refs.mainCanvas);
        o.AddComponent<CanvasGroup>();
        ui->menuPanels[static_cast<std::size_t>(index)] =
            &o.AddComponent<RecordingMenu>(calls, std::to_string(index));
    }
    ui->Init();
    EXPECT_EQ(TextOf("GoldText"), "5,000");
    EXPECT_EQ(TextOf("DiamondText"), "1,200");
    // Slots 4, 0 and 2 were filled in that order but report as 0, 2, 4: Init walks the array by
    // index and skips the null slots.
    EXPECT_EQ(calls, (std::vector<std::string>{"0", "2", "4"}));
    EXPECT_TRUE(ui->fadeInOut->RaycastTarget()) << "the start-up fade runs";
    RunFor(2.1);
    EXPECT_EQ(ui->fadeInOut->color.a, 0);
    EXPECT_TRUE(controller->IsGamePlaying);
    EXPECT_FALSE(controller->isGameStop);
}

struct FadeCase {
    const char* name;
    bool toBlack;  // FadeIn; otherwise FadeOut
    float duration;
    // Expected IsGamePlaying and isGameStop, first while the fade runs and then once it has ended.
    bool playingDuring, stoppedDuring;
    bool playingAfter, stoppedAfter;
};
// GoogleTest finds this overload by argument type and prints the case name in failure messages
// instead of raw bytes.
void PrintTo(const FadeCase& c, std::ostream* os) {
    *os << c.name;
}

class FadeTest : public UiTest, public ::testing::WithParamInterface<FadeCase> {
protected:
    // A button on the main canvas, under the curtain, that counts its presses.
    Button& Probe() {
        GameObject& o = world.CreateObject("Probe", refs.mainCanvas);
        // The tests tap at this same point, so a touch that gets past the curtain lands on the
        // button.
        o.transform.SetLocalPosition({200, 300, 0});
        o.transform.SetRectSize({120, 80});
        o.AddComponent<Image>();
        Button& button = o.AddComponent<Button>();
        button.onClick.Subscribe(this, [this] { ++probePresses; });
        return button;
    }
    int probePresses = 0;
};

TEST_P(FadeTest, FlagsDurationFollowUpAndTouchCatching) {
    const FadeCase& c = GetParam();
    Probe();
    const float from = c.toBlack ? 0.0f : 1.0f, to = c.toBlack ? 1.0f : 0.0f;
    // The unusual red, green and blue values would reveal a fade that overwrites the whole colour
    // instead of the alpha.
    ui->fadeInOut->color = {0.1f, 0.2f, 0.3f, from};
    // Both flags start as the opposite of what is expected, so the checks after the call pass only
    // if the fade itself sets them.
    controller->IsGamePlaying = !c.playingDuring;
    controller->isGameStop = !c.stoppedDuring;
    int followUps = 0;
    auto next = [&] { ++followUps; };
    if (c.toBlack)
        ui->FadeIn(c.duration, next);
    else
        ui->FadeOut(c.duration, next);
    EXPECT_EQ(controller->IsGamePlaying, c.playingDuring);
    EXPECT_EQ(controller->isGameStop, c.stoppedDuring);
    EXPECT_TRUE(ui->fadeInOut->RaycastTarget());

    RunFor(c.duration / 2);
    EXPECT_NEAR(ui->fadeInOut->color.a, 0.5f, 0.03f);
    EXPECT_EQ(ui->fadeInOut->color.r, 0.1f) << "only the alpha moves";
    EXPECT_EQ(world.RaycastUI({200, 300}), &ui->fadeInOut->Object());
    TapAt({200, 300});
    EXPECT_EQ(probePresses, 0) << "the curtain catches touches while it fades";

    // For a 1.5 s fade: 0.75 s to the middle, about 0.05 s for the tap and 0.625 s here make about
    // 1.425 s, or 95 percent. The next run adds 0.125 s and passes the end.
    RunFor(c.duration * 0.45 - 0.05);  // the tap took two frames
    EXPECT_EQ(followUps, 0) << "still fading at 95 percent of the time";
    EXPECT_TRUE(ui->fadeInOut->RaycastTarget());

    RunFor(c.duration * 0.05 + 0.05);
    EXPECT_EQ(followUps, 1);
    EXPECT_EQ(ui->fadeInOut->color.a, to);
    EXPECT_FALSE(ui->fadeInOut->RaycastTarget());
    EXPECT_EQ(controller->IsGamePlaying, c.playingAfter);
    EXPECT_EQ(controller->isGameStop, c.stoppedAfter);
    // After a fade to black the curtain is still opaque, yet the tap reaches the button, because
    // touch catching depends on the raycast target and not on the alpha.
    TapAt({200, 300});
    EXPECT_EQ(probePresses, 1) << "touches pass once the fade is over";
    RunFor(1);
    EXPECT_EQ(followUps, 1) << "the follow-up runs once";
}

// Fading to black leaves the game stopped even after it ends, while fading out releases it at the
// start. The names become part of the test names, so they must be unique and hold only letters,
// digits or underscores.
INSTANTIATE_TEST_SUITE_P(Fades, FadeTest,
                         ::testing::Values(FadeCase{"FadeInToBlack", true, 1.5f, false, true, true, true},
                                           FadeCase{"FadeOutFromBlack", false, 1.5f, true, false, true,
                                                    false},
                                           FadeCase{"StartUpFadeOut", false, 2.0f, true, false, true, false}),
                         [](const auto& p) { return std::string(p.param.name); });

TEST_F(UIManagerTest, FadeWithoutFollowUpOrWithZeroDurationEnds) {
    ui->FadeOut(1.5f);
    RunFor(1.6);
    EXPECT_EQ(ui->fadeInOut->color.a, 0);
    int followUps = 0;
    // With no time to interpolate over, one step must still set the final alpha, run the follow-up
    // and release touches.
    ui->FadeIn(0, [&] { ++followUps; });
    Step();
    EXPECT_EQ(ui->fadeInOut->color.a, 1);
    EXPECT_EQ(followUps, 1);
    EXPECT_FALSE(ui->fadeInOut->RaycastTarget());
}

// Alpha and raycast blocking must change together, or an invisible button would go on catching
// touches meant for the battle.
TEST_F(UIManagerTest, AutoAttackButtonShowsAndBlocksOnlyWhenActive) {
    GameObject& o = world.CreateObject("AutoAttack", refs.mainCanvas);
    ui->autoAttackCanvasGroup = &o.AddComponent<CanvasGroup>();
    ui->ActiveAutoAttackButton(false);
    EXPECT_EQ(ui->autoAttackCanvasGroup->alpha, 0);
    EXPECT_FALSE(ui->autoAttackCanvasGroup->BlocksRaycasts());
    ui->ActiveAutoAttackButton(true);
    EXPECT_EQ(ui->autoAttackCanvasGroup->alpha, 1);
    EXPECT_TRUE(ui->autoAttackCanvasGroup->BlocksRaycasts());
}

TEST_F(UIManagerTest, BuffBarIsShownOrHiddenOnlyWhileItExists) {
    ui->ActiveBuffPanel(true);  // no bar wired: nothing happens
    GameObject& bar = world.CreateObject("BuffBar", refs.mainCanvas);
    ui->buffPanel = &bar;
    ui->ActiveBuffPanel(false);
    EXPECT_FALSE(bar.ActiveSelf());
    ui->ActiveBuffPanel(true);
    EXPECT_TRUE(bar.ActiveSelf());
    world.Destroy(bar);
    // Called straight after Destroy, with no frame in between.
    ui->ActiveBuffPanel(false);  // the bar is gone; its pointer must not be touched
    Step();
}

TEST_F(UIManagerTest, PanelsOpenAndToggle) {
    ui->OpenLotto();  // no lotto screen yet: nothing happens
    GameObject& lotto = world.CreateObject("LottoPanel", refs.overlayCanvas);
    lotto.SetActive(false);
    ui->lottoPanel = &lotto;
    ui->OpenLotto();
    EXPECT_TRUE(lotto.ActiveSelf());

    ui->LoadingAdMessage(true);
    EXPECT_TRUE(Shown("LoadingMessagePanel"));
    ui->LoadingAdMessage(false);
    EXPECT_FALSE(Shown("LoadingMessagePanel"));

    ui->ShowChatUI();  // no chat window yet: nothing happens
    GameObject& chat = world.CreateObject("ChatPanel", refs.overlayCanvas);
    chat.SetActive(false);
    ui->chatPanel = &chat;
    ui->ShowChatUI();
    EXPECT_TRUE(chat.ActiveSelf());
    // ShowChatUI is a toggle, so a second call hides the window.
    ui->ShowChatUI();
    EXPECT_FALSE(chat.ActiveSelf());
}

TEST_F(UIManagerTest, CriticalHitFlashesTheRedFrameWithoutCatchingTouches) {
    EXPECT_FALSE(Shown("CriticalFrame"));
    ui->EnableCriticalLect();
    EXPECT_EQ(ui->criticalRectAnim->LastTrigger(), "Critical");
    // The trigger is recorded at once, but the frame is checked only after a step, which lets the
    // animator act on it.
    Step();
    EXPECT_TRUE(Shown("CriticalFrame"));
    EXPECT_FALSE(Obj("CriticalFrame").GetComponent<Image>()->RaycastTarget());
    EXPECT_EQ(world.RaycastUI({640, 360}), nullptr);
    RunFor(0.35);
    EXPECT_FALSE(Shown("CriticalFrame"));
}

TEST_F(UIManagerTest, AlarmShowsItsTextForAboutTwoSeconds) {
    ui->ShowAlarm("보스\n등! 장!");
    EXPECT_EQ(TextOf("AlarmText"), "보스\n등! 장!");
    Step();
    EXPECT_TRUE(Shown("AlarmBanner"));
    EXPECT_EQ(world.RaycastUI({640, 360}), nullptr) << "the banner lets taps through to the battle";
    // The two runs bracket the banner's life: still up after 1.9 s, gone after 2.1 s.
    RunFor(1.9);
    EXPECT_TRUE(Shown("AlarmBanner"));
    RunFor(0.2);
    EXPECT_FALSE(Shown("AlarmBanner"));
}

}  // namespace
}  // namespace bh::test
