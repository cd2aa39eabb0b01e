// The game in the window drivers: the program's side of the window's GameLink (a session's
// preferences lent to each world, the game's scenes, the audio folder, the save figures), the
// scripted pictures (a scenario played offscreen into a PNG) and the playable window with an
// optional scenario playing it. The window itself knows nothing of the game; this is where the two
// meet. What a scenario presses is the scenario's (play/); this only chooses it and its driver.
#pragma once

#include <cstdint>
#include <iosfwd>
#include <string>

#include "app/Session.h"
#include "play/Scenarios.h"
#include "window/Window.h"

namespace bh {

class SessionLink final : public window::GameLink {
public:
    explicit SessionLink(Session& s) : session(s) {}
    // Lends the session's preferences, registers the game's scenes and loads the title.
    void Begin(World& world) override;
    void End(World& world) override;
    std::filesystem::path AudioDir() const override;
    int32_t SavesWritten() const override;
    void PrintSaves(std::ostream& out) const override;

private:
    Session& session;
};

// The playable window; `script` names a scenario playing it (see Scenario::All), empty for none.
int RunGameWindow(Session& session, const window::WindowOptions& options, const std::string& script,
                  const ScenarioSettings& settings, std::ostream& out, std::ostream& err);
// The offscreen picture: --screenshot FILE --seconds N --script NAME.
int RunScreenshot(Session& session, const window::WindowOptions& options, const std::string& script,
                  const ScenarioSettings& settings, std::ostream& out, std::ostream& err);

}  // namespace bh
