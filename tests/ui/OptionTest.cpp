// The options screen in the real game scene: the settings come from the save at launch and steer
// the labels and the volumes, the toggles switch them (and the next save keeps them), the link
// buttons open the store page, share the store's web page and reach the games service. Every
// control is pressed with a real touch on the open menu.
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "core/GameFixture.h"
#include "online/GoogleManager.h"
#include "engine/Share.h"
#include "scenes/MenuObjects.h"
#include "ui/AudioManager.h"
#include "ui/Option.h"
#include "ui/UIManager.h"
#include "ui/Upgrade.h"
#include "ui/UpgradePanel.h"
#include "platform/Preferences.h"

namespace bh::test {
namespace {

// Plays whole game runs on one simulated installation and checks what the options controls change.
// A test usually stores settings in a first short run, launches a second run that reads them,
// opens the menu and taps controls by object name. Effects are then read from the label texts, the
// recorded audio events, the opened addresses, the share requests and the games service. The
// installation outlives the runs, so a further launch shows what was kept. Pointers into a run's
// world hold only until the next launch.
constexpr std::string_view MAIN_MUSIC = "Audio/BGM/ManiBGM";

struct Settings {
    bool effectOn;
    bool bgmOn;
};

class OptionTest : public ::testing::Test {
protected:
    // A finished first run (the tutorial's) that stored these settings.
    void StoreSettings(Settings settings) {
        // A local run, gone when this function returns, so it has ended before Launch starts the
        // next one on the same installation.
        GameRun first(inst);
        first.StartGame();
        first.Data().dataInfo.isEffectOn = settings.effectOn;
        first.Data().dataInfo.isBgmOn = settings.bgmOn;
        first.Data().SaveData();
    }

    // Launches the game scene (which puts the options and shop menus in their slots of the UI
    // manager), lets the start-up fade end and takes the offline gold plainly, so the main canvas is
    // free for touches.
    void Launch() {
        run.reset();  // the previous run quits (and saves) first
        // The reset above cannot be folded into this assignment: make_unique would build the new
        // run while the old one was still alive, before its quit had saved.
        run = std::make_unique<GameRun>(inst);
        World& w = run->world;
        w.CreateObject("GoogleManager").AddComponent<GoogleManager>(inst.games);  // as the title scene leaves it
        run->StartGame();
        // The waits follow the start-up order: the fade, then the offer declined with its No
        // button, then the reward popup. A tap sent too early would not reach its button.
        w.RunFor(2.1);
        Tap("NoButton");
        w.RunFor(0.3);
        Tap("RewardButton");
        w.RunFor(0.3);
        // Looked up anew at each launch, since the previous option object went with its world. The
        // cast gives null for an empty slot or another kind of menu.
        option = dynamic_cast<Option*>(UIManager::Instance()->menuPanels[ToIndex(UIMenuType::Option)]);
        ASSERT_NE(option, nullptr);
        // Tests count sounds from here on, without those of the launch.
        w.ClearAudioEvents();
    }

    World& W() { return run->world; }
    DataInfo& Info() { return run->Data().dataInfo; }
    AudioSource& Music() { return *AudioManager::Instance()->mainBgmSource; }

    GameObject& Obj(std::string_view name) {
        GameObject* found = W().Find(name);
        // Records the failure but lets the test go on; the option object stands in because a
        // reference has to be returned. This needs option to be set already.
        if (!found) ADD_FAILURE() << "no active object named " << name;
        return found ? *found : option->Object();
    }
    std::string& TextOf(std::string_view name) { return Obj(name).GetComponent<Text>()->text; }
    // Touches the screen at the object's position, with one frame for the press and one for the
    // release. The touch is not handed to the object itself, so a control that takes no touches
    // stays unpressed, which the closed-menu test relies on.
    void Tap(std::string_view target) {
        const Vector2 point = Obj(target).transform.Position().XY();
        W().TouchInput().PointerDown(0, point);
        W().Step(World::FIXED_FRAME_TIME);
        W().TouchInput().PointerUp(0, point);
        W().Step(World::FIXED_FRAME_TIME);
    }

    // The volumes an effect clip was played at since the last clear.
    std::vector<float> Volumes(std::string_view clip) const {
        // One entry per play, in order. A muted effect still appears, with volume 0, so an empty
        // list means that the clip was not played at all.
        std::vector<float> volumes;
        for (const AudioEvent& e : run->world.AudioEvents())
            if (e.clip && e.clip->name == clip) volumes.push_back(e.volume);
        return volumes;
    }

    // Declared before run so that it is destroyed after it: the run works on this installation up
    // to its end.
    Installation inst;
    std::unique_ptr<GameRun> run;
    Option* option = nullptr;
};

// --- settings at launch ---

TEST_F(OptionTest, EffectsOffAtLaunchPlaySilentlyUntilSwitchedOn) {
    StoreSettings({false, true});
    Launch();
    EXPECT_EQ(TextOf("EffectText"), "효과음 OFF");
    EXPECT_EQ(TextOf("BgmText"), "배경음 ON");
    EXPECT_FALSE(option->effectOn);

    option->OpenUI();
    EXPECT_EQ(Volumes("UIClick"), std::vector<float>{0.0f}) << "played, at volume 0";

    Tap("EffectToggle");
    EXPECT_EQ(TextOf("EffectText"), "효과음 ON");
    EXPECT_TRUE(Info().isEffectOn);
    EXPECT_TRUE(option->effectOn);
    Tap("OptionMenuCloseButton");
    EXPECT_EQ(Volumes("CloseUI"), std::vector<float>{1.0f});
    EXPECT_FALSE(option->IsOpen());
}

TEST_F(OptionTest, MusicOffAtLaunchStartsSilentAndSwitchingOnFadesToFullVolume) {
    StoreSettings({true, false});
    Launch();
    EXPECT_EQ(TextOf("BgmText"), "배경음 OFF");
    EXPECT_EQ(TextOf("EffectText"), "효과음 ON");
    ASSERT_NE(Music().clip, nullptr);
    EXPECT_EQ(Music().clip->name, MAIN_MUSIC);
    EXPECT_TRUE(Music().IsPlaying()) << "the main music runs, silently";
    EXPECT_EQ(Music().volume, 0);

    option->OpenUI();
    Tap("BgmToggle");
    EXPECT_EQ(TextOf("BgmText"), "배경음 ON");
    EXPECT_TRUE(Info().isBgmOn);
    // Launch cleared the events, so this single entry is the restart made by the toggle.
    ASSERT_EQ(Volumes(MAIN_MUSIC).size(), 1u) << "the main music starts again";
    // Samples a 1.5 s fade at about 0.7 s, 1.4 s and 1.55 s: partly up, still below full, then
    // done.
    W().RunFor(0.7);
    EXPECT_GT(Music().volume, 0);
    EXPECT_LT(Music().volume, 1);
    W().RunFor(0.7);
    EXPECT_LT(Music().volume, 1) << "still fading before 1.5 s";
    W().RunFor(0.15);
    EXPECT_FLOAT_EQ(Music().volume, 1) << "1, not the 0.7 of a launch with music on";
}

TEST_F(OptionTest, SwitchingOffMutesAndTheNextLaunchKeepsTheSettings) {
    StoreSettings({true, true});
    Launch();
    EXPECT_EQ(TextOf("EffectText"), "효과음 ON");
    EXPECT_EQ(TextOf("BgmText"), "배경음 ON");
    // A launch with music on settles at 0.7, unlike the full volume reached by the toggle.
    EXPECT_FLOAT_EQ(Music().volume, 0.7f);

    option->OpenUI();
    Tap("BgmToggle");
    Tap("EffectToggle");
    EXPECT_EQ(TextOf("BgmText"), "배경음 OFF");
    EXPECT_EQ(TextOf("EffectText"), "효과음 OFF");
    EXPECT_FALSE(Info().isBgmOn);
    EXPECT_FALSE(Info().isEffectOn);
    // Long enough for the whole fade-out; the source must still be playing afterwards.
    W().RunFor(1.5);
    EXPECT_EQ(Music().volume, 0);
    EXPECT_TRUE(Music().IsPlaying()) << "muting fades the music out, it does not stop it";
    // Leaves only the gold sound played next to be examined.
    W().ClearAudioEvents();
    PlayEffect(EffectSoundType::Gold);
    EXPECT_EQ(Volumes("Gold"), std::vector<float>{0.0f});

    Launch();  // the quit saves the settings
    EXPECT_EQ(TextOf("EffectText"), "효과음 OFF");
    EXPECT_EQ(TextOf("BgmText"), "배경음 OFF");
    EXPECT_EQ(Music().volume, 0);

    // Back on again, in the other order.
    option->OpenUI();
    // Effects first this time, while they were switched off last above: neither toggle may depend
    // on the other's state.
    Tap("EffectToggle");
    Tap("BgmToggle");
    EXPECT_TRUE(Info().isEffectOn);
    EXPECT_TRUE(Info().isBgmOn);
    EXPECT_EQ(TextOf("EffectText"), "효과음 ON");
    EXPECT_EQ(TextOf("BgmText"), "배경음 ON");
}

// --- links ---

// --- large numbers ---

// Off for a new installation, the counters and prices keep their grouped digits; the toggle writes
// them in Korean units at once, stores the choice with the installation's preferences, and the next
// launch starts with it; switched off, the texts are as they were.
TEST_F(OptionTest, KoreanUnitsAreOffByDefaultSwitchAtOnceAndOutliveTheRun) {
    {
        // The inner block ends this run before Launch opens its own.
        GameRun first(inst);
        first.StartGame();
        first.Data().dataInfo.gold = 12'345'678;
        // A high level makes the price reach 10,000, below which both number styles give the same
        // text.
        first.Data().dataInfo.upgradeLevel[ToIndex(UpgradeType::Power)] = 400;
        first.Data().SaveData();
    }
    Launch();
    // Finds the panel again at each call, because the second Launch builds a new scene and a kept
    // pointer would dangle.
    const auto power = [] {
        auto* upgrade = dynamic_cast<Upgrade*>(UIManager::Instance()->menuPanels[ToIndex(UIMenuType::Upgrade)]);
        return upgrade->upgradePanelList[static_cast<std::size_t>(ToIndex(UpgradeType::Power))];
    };
    const int64_t gold = run->Data().GetHaveGold();
    // At least, not exactly: the offline gold taken during Launch comes on top of the saved
    // amount.
    ASSERT_GE(gold, 12'345'678);
    ASSERT_GE(power()->cost, 10'000) << "a price long enough to show the units";
    EXPECT_EQ(UIManager::LargeNumbers(), NumberStyle::Grouped);
    // Off by default means that nothing is stored yet, which differs from the 0 written when the
    // player switches it off.
    EXPECT_FALSE(W().Prefs().HasKey(UIManager::NUMBER_UNITS_KEY));
    EXPECT_EQ(TextOf("GoldText"), FormatGrouped(gold));
    EXPECT_EQ(power()->costText->text, FormatGrouped(power()->cost));

    option->OpenUI();
    EXPECT_EQ(TextOf("OptionNumberUnitsText"), Option::NUMBER_UNITS_OFF_TEXT);
    Tap("OptionNumberUnitsButton");
    EXPECT_EQ(TextOf("OptionNumberUnitsText"), Option::NUMBER_UNITS_ON_TEXT);
    EXPECT_EQ(W().Prefs().GetInt(UIManager::NUMBER_UNITS_KEY), 1);
    EXPECT_EQ(TextOf("GoldText"), FormatKoreanUnits(run->Data().GetHaveGold()));
    // Guards against both sides of the comparison above being wrong together: 12,345,678 is 1234
    // units of 10,000. The four characters are plain digits, so cutting by bytes does not split
    // the Korean unit.
    EXPECT_EQ(TextOf("GoldText").substr(0, 4), "1234") << TextOf("GoldText");
    EXPECT_EQ(power()->costText->text, FormatKoreanUnits(power()->cost));
    const int64_t damage = run->Data().LoadUpgradeDamage();
    EXPECT_TRUE(power()->statusText->text.starts_with(FormatKoreanUnits(damage))) << "the damage it gives: " << damage;
    // SetGold adds its argument to what is held, so the difference brings the total to exactly
    // 1,000,000,000,000. Were it to replace the amount, the label would stay in the 억 range.
    run->Data().SetGold(1'000'000'000'000 - run->Data().GetHaveGold());
    EXPECT_EQ(TextOf("GoldText"), "1조") << "new amounts too";

    Launch();
    EXPECT_EQ(UIManager::LargeNumbers(), NumberStyle::KoreanUnits) << "kept for the next launch";
    EXPECT_EQ(TextOf("GoldText"), FormatKoreanUnits(run->Data().GetHaveGold()));
    option->OpenUI();
    EXPECT_EQ(TextOf("OptionNumberUnitsText"), Option::NUMBER_UNITS_ON_TEXT);
    Tap("OptionNumberUnitsButton");
    // Switching off stores 0 and keeps the key.
    EXPECT_EQ(W().Prefs().GetInt(UIManager::NUMBER_UNITS_KEY), 0);
    EXPECT_EQ(TextOf("GoldText"), FormatGrouped(run->Data().GetHaveGold()));
    EXPECT_EQ(power()->costText->text, FormatGrouped(power()->cost));
    // Compared with to_string and not FormatGrouped: with units off, the status text starts with
    // the damage in ungrouped digits, unlike the gold and the price.
    EXPECT_TRUE(power()->statusText->text.starts_with(std::to_string(run->Data().LoadUpgradeDamage())));
}

TEST_F(OptionTest, ReviewOpensTheStorePageOfTheSettings) {
    StoreSettings({true, true});
    Launch();
    option->OpenUI();
    Tap("OptionReviewButton");
    EXPECT_EQ(W().OpenedUrls(), std::vector<std::string>{std::string(DEFAULT_STORE_URL)});

    inst.env.settings.storeUrl = "https://store.example/brinehulk";
    Launch();
    option->OpenUI();
    Tap("OptionReviewButton");
    EXPECT_EQ(W().OpenedUrls(), std::vector<std::string>{"https://store.example/brinehulk"});
    EXPECT_TRUE(ShareRequests(W()).empty());
}

TEST_F(OptionTest, ShareAndFollowShareTheStoreWebPageOfTheSettingsViaTheChooser) {
    StoreSettings({true, true});
    for (const char* setting : {static_cast<const char*>(nullptr), "https://web.example/brinehulk"}) {
        SCOPED_TRACE(setting ? setting : "(the default)");
        if (setting) inst.env.settings.storeWebUrl = setting;
        Launch();
        option->OpenUI();
        const std::string expected = setting ? setting : std::string(DEFAULT_STORE_WEB_URL);
        for (const char* button : {"OptionShareButton", "OptionFollowButton"}) {
            SCOPED_TRACE(button);
            const std::size_t before = ShareRequests(W()).size();
            Tap(button);
            const std::vector<ShareRequest>& shared = ShareRequests(W());
            ASSERT_EQ(shared.size(), before + 1);
            EXPECT_EQ(shared.back().text, expected);
            EXPECT_EQ(shared.back().chooserTitle, "Share Via");
        }
        EXPECT_TRUE(W().OpenedUrls().empty());
    }
}

TEST_F(OptionTest, AchievementsSignInFirstThenOpenTheirScreenAndLeaderboardDoesNothing) {
    StoreSettings({true, true});
    Launch();
    option->OpenUI();
    // Tried signed out here and signed in at the end; it must neither sign in nor ask for a
    // screen.
    Tap("OptionLeaderBoardButton");
    W().RunFor(0.1);
    EXPECT_TRUE(inst.games.ScreenRequests().empty());
    EXPECT_FALSE(inst.games.IsSignedIn());

    Tap("OptionAchievementButton");
    // Gives the sign-in time to finish. The press that starts it does not go on to open the
    // screen; that takes a second press.
    W().RunFor(0.1);
    EXPECT_TRUE(inst.games.IsSignedIn()) << "not signed in: a sign-in attempt";
    EXPECT_TRUE(inst.games.ScreenRequests().empty());

    Tap("OptionAchievementButton");
    EXPECT_EQ(inst.games.ScreenRequests(), std::vector<std::string>{"achievements"});
    // The list still holds the single achievements entry, so this press added nothing.
    Tap("OptionLeaderBoardButton");
    EXPECT_EQ(inst.games.ScreenRequests(), std::vector<std::string>{"achievements"});
    EXPECT_TRUE(W().OpenedUrls().empty());
    EXPECT_TRUE(ShareRequests(W()).empty());
}

TEST_F(OptionTest, ClosedMenuTakesNoTouches) {
    StoreSettings({true, true});
    Launch();
    ASSERT_FALSE(option->IsOpen()) << "built closed";
    EXPECT_EQ(option->canvasGroup->alpha, 0);
    // The controls of a closed menu can still be found by name and have positions, so these
    // touches land where the buttons would be.
    for (const char* control : {"EffectToggle", "BgmToggle", "OptionReviewButton", "OptionShareButton"})
        Tap(control);
    EXPECT_TRUE(Info().isEffectOn);
    EXPECT_TRUE(Info().isBgmOn);
    EXPECT_EQ(TextOf("EffectText"), "효과음 ON");
    EXPECT_TRUE(W().OpenedUrls().empty());
    EXPECT_TRUE(ShareRequests(W()).empty());

    option->OpenUI();
    Tap("OptionMenuCloseButton");
    // Same spot as the review button that works while the menu is open, so an empty address list
    // shows that the close took effect.
    Tap("OptionReviewButton");
    EXPECT_TRUE(W().OpenedUrls().empty()) << "closed again by its close button";
}

}  // namespace
}  // namespace bh::test
