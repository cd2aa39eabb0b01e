#include "app/Settings.h"

#include <string>

namespace bh {

ProgramSettings ReadProgramSettings(const EnvironmentLookup& lookup) {
    ProgramSettings settings;
    const auto take = [&lookup](const char* name, auto& into) {
        if (const char* value = lookup(name); value && *value) into = value;
    };
    take("BRINEHULK_STORE_URL", settings.game.storeUrl);
    take("BRINEHULK_STORE_WEB_URL", settings.game.storeWebUrl);
    take("BRINEHULK_AUDIO", settings.game.audioDir);
    take("BRINEHULK_SCRIPT_NICKNAME", settings.scenario.nickname);
    return settings;
}

}  // namespace bh
