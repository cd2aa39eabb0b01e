// The game in the window drivers: the program's side of the window's GameLink (a session's
// preferences lent to each world, the game's scenes, the audio folder, the save figures), the
// scripted pictures (a script run offscreen into a PNG) and the playable window with an optional
// scripted player. The window itself knows nothing of the game; this is where the two meet.
#pragma once

#include <cstdint>
#include <iosfwd>
#include <string>

#include "app/Session.h"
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

// The playable window; `script` names a scripted player (see Script::All), empty for none.
int RunGameWindow(Session& session, const window::WindowOptions& options, const std::string& script,
                  std::ostream& out, std::ostream& err);
// The offscreen picture: --screenshot FILE --seconds N --script NAME.
int RunScreenshot(Session& session, const window::WindowOptions& options, const std::string& script,
                  std::ostream& out, std::ostream& err);

// Gets a fresh player through a first start (which begins the tutorial and is then left), so the
// next start is a returning player's; gives them `diamonds`. Used by the scripted pictures.
bool PrepareReturningPlayer(Session& session, int64_t diamonds, uint64_t seed, std::string& error,
                            bool lateGame = false);

}  // namespace bh
