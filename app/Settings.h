// The program's settings from its environment, read once at start and handed on, so that nothing
// below the program reads the environment: the game's (BRINEHULK_STORE_URL, the store page the
// review opens; BRINEHULK_STORE_WEB_URL, the page sharing sends; BRINEHULK_AUDIO, the folder of the
// sound clips) and the scenarios' (BRINEHULK_SCRIPT_NICKNAME, the nickname the online scripts type:
// two games on one server need two names). A variable set to the empty text counts as unset. The
// backend's address and the data directory are the session's (app/Session.h).
#pragma once

#include <functional>

#include "core/GameSettings.h"
#include "play/Scenarios.h"

namespace bh {

struct ProgramSettings {
    GameSettings game;
    ScenarioSettings scenario;
};

// `lookup` answers a variable's value or null (std::getenv in the program, a table in tests).
using EnvironmentLookup = std::function<const char*(const char*)>;
ProgramSettings ReadProgramSettings(const EnvironmentLookup& lookup);

}  // namespace bh
