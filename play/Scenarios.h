// The scenarios: the scripted players of the offscreen pictures and the window's own checks, by name
// (title, story, tutorial, first-play, battle, boss, the menus, the online panels...). A scenario
// decides once per frame, before the world steps, and acts only through a hand (the window's driver
// pushes its presses into SDL's queue as mouse events; the engine's driver feeds them to the world's
// touches): it presses the title's start button, takes the offline gold, switches the automatic
// attack on, taps the field and the gold boxes, and then works towards its screen (a menu, the
// boss, the evolution battle, the lotto, the story). It reads the scene only to find where to press
// and what the player sees. What a scenario's player holds before it starts (a returning player,
// diamonds, a late game) is made by PrepareScenarioPlayer.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "engine/Engine.h"
#include "play/Hand.h"

namespace bh {

struct ScenarioInfo {
    std::string name;
    std::string about;
    bool firstRun = false;  // starts on a fresh player (the tutorial begins)
    int64_t diamonds = 0;   // what the returning player holds (draws and challenges cost them)
    bool lateGame = false;  // the returning player is far on: high stage, power and critical levels
};

// What the program hands a scenario from outside.
struct ScenarioSettings {
    std::string nickname = "바다왕";  // typed as the nickname: two games on one server need two names
};

class Scenario {
public:
    virtual ~Scenario() = default;
    // One decision per frame, before the world steps, acted through `hand`.
    void Act(World& world, Hand& hand);
    const ScenarioInfo& Info() const { return info; }

    static const std::vector<ScenarioInfo>& All();
    // Null for an unknown name.
    static std::unique_ptr<Scenario> Make(std::string_view name, const ScenarioSettings& settings = {});

protected:
    explicit Scenario(ScenarioInfo i) : info(std::move(i)) {}
    // The script's own goal once the battle runs; true when it acted (pressed something).
    virtual bool Goal(World& world) = 0;
    virtual bool PressesStart() const { return true; }
    virtual void BattleStarted(double /*at*/) {}
    // Acts while the battle has not started yet (the tutorial's story); true when it acted.
    virtual bool BeforeBattle(World& /*world*/) { return false; }
    // True while the script's own next step answers the yes/no popup.
    virtual bool AnswersPopup() const { return false; }
    // Presses the active object of that name at its centre (released next frame); false when absent.
    bool Press(World& world, std::string_view name);
    void TapAt(Vector2 screen);
    // The back key, pressed now and released next frame.
    void PressBack();
    void TypeText(std::string_view utf8) { hand->Type(utf8); }
    // Plays the battle: automatic attack on, taps on the field, the gold boxes picked up.
    bool Fight(World& world);
    double startedAt = -1;  // world time when the battle first ran

private:
    ScenarioInfo info;
    Hand* hand = nullptr;
    bool held = false;
    bool backHeld = false;
    Vector2 heldAt{};
    double lastFieldTap = -1;
    double titleShownAt = -1;
};

class PreferenceStore;
struct GameEnvironment;

// Gets the scenario's player ready on the save before it plays: nothing for a first start; else a
// fresh player is taken through a first start (which begins the tutorial and is then left), so the
// next start is a returning player's, given the scenario's diamonds (and, for a late game, top
// power and critical levels at a late stage). The preferences are lent to the world and handed
// back. False with `error` when the game could not start.
bool PrepareScenarioPlayer(const ScenarioInfo& info, std::unique_ptr<PreferenceStore>& prefs, GameEnvironment& env,
                           uint64_t seed, std::string& error);

}  // namespace bh
