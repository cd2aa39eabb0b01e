// The headless driver: steps the world with fixed 1/40 s frames for a number of simulated seconds,
// with the simulator's idle player, which acts only through touches on the scene's buttons: it
// presses the title's start button, plays the tutorial on a first start, then keeps the automatic
// attack on and takes the offline gold plainly. Without a server named it plays offline; with one it
// plays through it as the window does. It saves at the end as a closing application does, and
// reports what happened.
#pragma once

#include <cstdint>
#include <filesystem>
#include <iosfwd>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "platform/Preferences.h"
#include "scenes/Scenes.h"

namespace bh {

struct HeadlessReport {
    double startButtonShownAt = -1;
    double startButtonPressedAt = -1;
    bool gameSceneStarted = false;
    bool loadedFromSave = false;
    std::optional<int64_t> offlineGoldOffer;
    int32_t savesWritten = 0;
    bool offlineGoldTaken = false;
    bool autoAttackOn = false;
    double tutorialFinishedAt = -1;  // simulated seconds; -1 when it did not end in this run
    bool tutorialRunning = false;    // still on screen at the end
    int32_t waveIndex = -1;      // where the battle stands at the end
    int32_t armiesBeaten = 0;    // this run
    int64_t gold = 0;
    int64_t diamond = 0;
    int32_t saveFailures = 0;
    std::string error;  // a problem that stopped the game
    double simulatedSeconds = 0;
    std::string server;         // the server played through; empty: offline
    bool serverReached = false;  // its start-up call was answered
    bool loggedIn = false;       // a session at the end
};

// The preferences are lent to the world and handed back at the end. `serverUrl` empty: the run plays
// offline (the environment's backend is dropped); else it plays through that server.
HeadlessReport RunHeadless(std::unique_ptr<PreferenceStore>& prefs, GameEnvironment& env, double seconds, uint64_t seed,
                           const std::string& serverUrl = {});
// `notes`: what the player should hear about from the opening of the save.
void PrintReport(const HeadlessReport& report, const std::filesystem::path& saveFile,
                 const std::vector<std::string>& notes, std::ostream& out);

}  // namespace bh
