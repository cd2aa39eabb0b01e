// The window's input as the world sees it: the letterbox between window and screen points, the
// mouse as finger 0, touch fingers in their own slots, Escape as the back key, and where clip
// names are on disk.
#include <gtest/gtest.h>

#include <cstdio>
#include <string>
#include <vector>

#include "engine/Engine.h"
#include "engine/TextInput.h"
#include "window/AppLifecycle.h"
#include "window/AudioPlayer.h"
#include "window/EventInput.h"

namespace bh::test {
namespace {

using window::EventInput;
using window::Letterbox;

TEST(LetterboxTest, FitsTheScreenWholeAndCentredWithBarsOnTheLongerSide) {
    struct Case {
        int w, h;
        float x, y, bw, bh;
    };
    const Case cases[] = {
        {1280, 720, 0, 0, 1280, 720},                 // exact
        {2560, 1440, 0, 0, 2560, 1440},               // twice
        {1920, 1440, 0, 180, 1920, 1080},             // taller: bars above and below
        {1000, 300, 233.33333f, 0, 533.33333f, 300},  // wider: bars left and right
    };
    for (const Case& c : cases) {
        const Letterbox box = Letterbox::Fit(c.w, c.h);
        EXPECT_NEAR(box.x, c.x, 0.01) << c.w << "x" << c.h;
        EXPECT_NEAR(box.y, c.y, 0.01) << c.w << "x" << c.h;
        EXPECT_NEAR(box.w, c.bw, 0.01) << c.w << "x" << c.h;
        EXPECT_NEAR(box.h, c.bh, 0.01) << c.w << "x" << c.h;
    }
}

TEST(LetterboxTest, WindowPointsBecomeScreenPointsFromTheBottomLeftAndBack) {
    const Letterbox box = Letterbox::Fit(1920, 1440);  // 1.5 times, 180-pixel bars above and below
    const Vector2 topLeft = box.ToScreen(0, 180);
    EXPECT_NEAR(topLeft.x, 0, 1e-3);
    EXPECT_NEAR(topLeft.y, 720, 1e-3);
    const Vector2 centre = box.ToScreen(960, 720);
    EXPECT_NEAR(centre.x, 640, 1e-3);
    EXPECT_NEAR(centre.y, 360, 1e-3);
    // A click on a bar lands on the nearest edge of the screen.
    EXPECT_NEAR(box.ToScreen(960, 10).y, 720, 1e-3);
    EXPECT_NEAR(box.ToScreen(960, 1430).y, 0, 1e-3);
    const Vector2 button{1100, 80};
    const SDL_FPoint w = box.ToWindow(button);
    const Vector2 back = box.ToScreen(w.x, w.y);
    EXPECT_NEAR(back.x, button.x, 1e-3);
    EXPECT_NEAR(back.y, button.y, 1e-3);
}

class EventInputTest : public ::testing::Test {
protected:
    SDL_Event Mouse(uint32_t type, int x, int y, uint8_t button = SDL_BUTTON_LEFT) {
        SDL_Event e{};
        e.type = type;
        if (type == SDL_MOUSEMOTION) {
            e.motion.x = x, e.motion.y = y;
        } else {
            e.button.x = x, e.button.y = y, e.button.button = button;
        }
        return e;
    }
    SDL_Event Finger(uint32_t type, SDL_FingerID id, float x, float y) {
        SDL_Event e{};
        e.type = type;
        e.tfinger.fingerId = id;
        e.tfinger.x = x, e.tfinger.y = y;
        return e;
    }
    SDL_Event Key(uint32_t type, SDL_Keycode key) {
        SDL_Event e{};
        e.type = type;
        e.key.keysym.sym = key;
        return e;
    }
    bool Feed(const SDL_Event& e) { return events.Handle(world, e, box, 1280, 720); }
    // This frame's touches, as the game reads them.
    std::vector<Touch> Frame() {
        world.TouchInput().BeginFrame();
        std::vector<Touch> out;
        for (int i = 0; i < world.TouchInput().TouchCount(); ++i)
            out.push_back(world.TouchInput().GetTouch(i));
        return out;
    }

    World world;
    EventInput events;
    Letterbox box;  // a 1280 x 720 window
};

TEST_F(EventInputTest, TheLeftMouseButtonIsFingerZeroWithItsPhases) {
    EXPECT_FALSE(Feed(Mouse(SDL_MOUSEMOTION, 10, 10)));  // moving without a press is no touch
    EXPECT_TRUE(Frame().empty());
    EXPECT_TRUE(Feed(Mouse(SDL_MOUSEBUTTONDOWN, 100, 620)));
    auto t = Frame();
    ASSERT_EQ(t.size(), 1u);
    EXPECT_EQ(t[0].fingerId, 0);
    EXPECT_EQ(t[0].phase, TouchPhase::Began);
    EXPECT_EQ(t[0].position, (Vector2{100, 100}));
    t = Frame();
    ASSERT_EQ(t.size(), 1u);
    EXPECT_EQ(t[0].phase, TouchPhase::Stationary);
    EXPECT_TRUE(Feed(Mouse(SDL_MOUSEMOTION, 300, 420)));
    t = Frame();
    ASSERT_EQ(t.size(), 1u);
    EXPECT_EQ(t[0].phase, TouchPhase::Moved);
    EXPECT_EQ(t[0].position, (Vector2{300, 300}));
    EXPECT_TRUE(Feed(Mouse(SDL_MOUSEBUTTONUP, 300, 420)));
    t = Frame();
    ASSERT_EQ(t.size(), 1u);
    EXPECT_EQ(t[0].phase, TouchPhase::Ended);
    EXPECT_TRUE(Frame().empty());
    // The other buttons are no finger.
    EXPECT_FALSE(Feed(Mouse(SDL_MOUSEBUTTONDOWN, 5, 5, SDL_BUTTON_RIGHT)));
    EXPECT_TRUE(Frame().empty());
}

TEST_F(EventInputTest, TouchFingersKeepTheirOwnSlotsAndFreeThemWhenLifted) {
    Feed(Finger(SDL_FINGERDOWN, 7001, 0.25f, 0.5f));
    Feed(Finger(SDL_FINGERDOWN, 42, 0.75f, 0.25f));
    auto t = Frame();
    ASSERT_EQ(t.size(), 2u);
    EXPECT_NE(t[0].fingerId, t[1].fingerId);
    EXPECT_NE(t[0].fingerId, 0);  // slot 0 is the mouse's
    EXPECT_EQ(t[0].position, (Vector2{320, 360}));
    EXPECT_EQ(t[1].position, (Vector2{960, 540}));
    const int32_t second = t[1].fingerId;
    Feed(Finger(SDL_FINGERMOTION, 42, 0.5f, 0.5f));
    Feed(Finger(SDL_FINGERUP, 7001, 0.25f, 0.5f));
    t = Frame();
    ASSERT_EQ(t.size(), 2u);
    for (const Touch& touch : t)
        EXPECT_EQ(touch.phase, touch.fingerId == second ? TouchPhase::Moved : TouchPhase::Ended);
    // A lifted finger's slot is taken by the next one; an unknown finger's motion is ignored.
    EXPECT_FALSE(Feed(Finger(SDL_FINGERMOTION, 999, 0.1f, 0.1f)));
    Feed(Finger(SDL_FINGERDOWN, 5, 0.5f, 0.5f));
    t = Frame();
    ASSERT_EQ(t.size(), 2u);
}

TEST_F(EventInputTest, EscapeIsTheBackKeyWhileItIsHeld) {
    EXPECT_TRUE(Feed(Key(SDL_KEYDOWN, SDLK_ESCAPE)));
    EXPECT_TRUE(world.TouchInput().BackKeyHeld());
    EXPECT_TRUE(Feed(Key(SDL_KEYUP, SDLK_ESCAPE)));
    EXPECT_FALSE(world.TouchInput().BackKeyHeld());
    EXPECT_FALSE(Feed(Key(SDL_KEYDOWN, SDLK_a)));
}

// Korean typed through the IME reaches the focused field: the composition shows without being
// committed, the commit replaces it, Backspace and Return act on the field, and Escape while typing
// only ends the typing instead of asking to quit.
TEST_F(EventInputTest, TypedTextAndTheImesCompositionReachTheFocusedField) {
    world.BeginBatch();
    GameObject& o = world.CreateObject("NickNameInput");
    Text& shown = world.CreateObject("NickNameInputText", &o).AddComponent<Text>();
    InputField& field = o.AddComponent<InputField>();
    field.textComponent = &shown;
    std::vector<std::string> ended;
    field.onEndEdit.Subscribe(this, [&ended](const std::string& t) { ended.push_back(t); });
    world.EndBatch();
    const auto text = [](uint32_t type, const char* utf8) {
        SDL_Event e{};
        e.type = type;
        if (type == SDL_TEXTINPUT) std::snprintf(e.text.text, sizeof e.text.text, "%s", utf8);
        else std::snprintf(e.edit.text, sizeof e.edit.text, "%s", utf8);
        return e;
    };

    EXPECT_TRUE(Feed(text(SDL_TEXTINPUT, "x"))) << "an event for no field is still the keyboard's";
    EXPECT_EQ(field.GetText(), "");
    field.ActivateInputField();
    Feed(text(SDL_TEXTEDITING, "ㅎ"));
    Feed(text(SDL_TEXTEDITING, "하"));
    EXPECT_EQ(field.GetText(), "");
    EXPECT_EQ(field.Composition(), "하");
    Feed(Key(SDL_KEYDOWN, SDLK_BACKSPACE));
    EXPECT_EQ(field.Composition(), "하") << "the IME takes Backspace while it composes";
    Feed(text(SDL_TEXTINPUT, "한"));
    Feed(text(SDL_TEXTEDITING, ""));
    Feed(text(SDL_TEXTINPUT, "글a"));
    EXPECT_EQ(field.GetText(), "한글a");
    Feed(Key(SDL_KEYDOWN, SDLK_BACKSPACE));
    EXPECT_EQ(field.GetText(), "한글");
    Feed(Key(SDL_KEYDOWN, SDLK_RETURN));
    EXPECT_EQ(ended, std::vector<std::string>{"한글"});
    EXPECT_FALSE(field.IsFocused());

    field.ActivateInputField();
    Feed(Key(SDL_KEYDOWN, SDLK_ESCAPE));
    EXPECT_FALSE(field.IsFocused());
    EXPECT_FALSE(world.TouchInput().BackKeyHeld()) << "Escape while typing does not ask to quit";
}

// Minimising, hiding or sending the app to the background pauses the world; restoring, showing,
// focusing or coming to the foreground resumes it; losing focus alone and other events leave it.
TEST(AppLifecycleTest, WindowAndAppEventsPauseAndResumeTheWorld) {
    const auto window = [](uint8_t event) {
        SDL_Event e{};
        e.type = SDL_WINDOWEVENT;
        e.window.event = event;
        return e;
    };
    const auto app = [](uint32_t type) {
        SDL_Event e{};
        e.type = type;
        return e;
    };
    struct Case {
        const char* name;
        SDL_Event event;
        bool handled;
        bool pausedAfter;  // from a running world; from a paused one, `handled` events set it the same way
    };
    const Case cases[] = {
        {"minimised", window(SDL_WINDOWEVENT_MINIMIZED), true, true},
        {"hidden", window(SDL_WINDOWEVENT_HIDDEN), true, true},
        {"app will go to the background", app(SDL_APP_WILLENTERBACKGROUND), true, true},
        {"app in the background", app(SDL_APP_DIDENTERBACKGROUND), true, true},
        {"restored", window(SDL_WINDOWEVENT_RESTORED), true, false},
        {"shown", window(SDL_WINDOWEVENT_SHOWN), true, false},
        {"maximised", window(SDL_WINDOWEVENT_MAXIMIZED), true, false},
        {"focused", window(SDL_WINDOWEVENT_FOCUS_GAINED), true, false},
        {"app in the foreground", app(SDL_APP_DIDENTERFOREGROUND), true, false},
        {"focus lost", window(SDL_WINDOWEVENT_FOCUS_LOST), false, false},
        {"resized", window(SDL_WINDOWEVENT_RESIZED), false, false},
        {"a key", app(SDL_KEYDOWN), false, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        for (const bool pausedBefore : {false, true}) {
            World world;
            world.SetApplicationPaused(pausedBefore);
            EXPECT_EQ(window::HandleAppEvent(world, c.event), c.handled);
            EXPECT_EQ(world.ApplicationPaused(), c.handled ? c.pausedAfter : pausedBefore);
        }
    }
}

TEST(AppLifecycleTest, NoSleepIsSeenBetweenTwoCloseCalls) {
    window::SleepWatch watch;
    EXPECT_EQ(watch.SleptSinceLastCall(), 0) << "the first call only starts the watch";
    EXPECT_EQ(watch.SleptSinceLastCall(), 0);
}

TEST(AudioClipFileTest, ClipNamesFindTheirFilesInTheAudioFolder) {
    const std::filesystem::path dir = "/assets/Audio";
    EXPECT_EQ(window::AudioPlayer::ClipFile(dir, "UIClick"), "/assets/Audio/UIClick.wav");
    EXPECT_EQ(window::AudioPlayer::ClipFile(dir, "Audio/BGM/EvolutionFanfare"), "/assets/Audio/BGM/EvolutionFanfare.wav");
    EXPECT_EQ(window::AudioPlayer::MusicFile(dir, "Audio/BGM/ManiBGM"), "/assets/Audio/BGM/ManiBGM.ogg");
}

}  // namespace
}  // namespace bh::test
