// The scripted players of the offscreen pictures and the window's own checks: the window's input
// sources that know the game's buttons. A script acts once per frame, before the world steps, only
// through a finger (real mouse events pushed into SDL's queue, which the window turns into touches
// like any click): it presses the title's start button, takes
// the offline gold, switches the automatic attack on, taps the field and the gold boxes, and then
// works towards its screen (a menu, the boss, the evolution battle, the lotto, the story). It reads
// the scene only to find where to press.
#pragma once

#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "engine/Engine.h"
#include "window/Finger.h"
#include "window/GameLink.h"

namespace bh {

struct ScriptInfo {
    std::string name;
    std::string about;
    bool firstRun = false;  // starts on a fresh player (the tutorial begins)
    int64_t diamonds = 0;   // what the returning player holds (draws and challenges cost them)
    bool lateGame = false;  // the returning player is far on: high stage, power and critical levels
};

class Script : public window::InputSource {
public:
    // One decision per frame, before the world steps.
    void Act(World& world, window::Finger& finger) override;
    const ScriptInfo& Info() const { return info; }

    static const std::vector<ScriptInfo>& All();
    // Null for an unknown name.
    static std::unique_ptr<Script> Make(std::string_view name);

protected:
    explicit Script(ScriptInfo i) : info(std::move(i)) {}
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
    void TypeText(std::string_view utf8) { finger->Type(utf8); }
    // Plays the battle: automatic attack on, taps on the field, the gold boxes picked up.
    bool Fight(World& world);
    double startedAt = -1;  // world time when the battle first ran

private:
    ScriptInfo info;
    window::Finger* finger = nullptr;
    bool held = false;
    bool backHeld = false;
    Vector2 heldAt{};
    double lastFieldTap = -1;
    double titleShownAt = -1;
};

}  // namespace bh
