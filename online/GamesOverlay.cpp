/*
 * Turns the games service's growing list of screen requests into open panels. seenRequests is the
 * read position in that list: Update handles what lies beyond it, and the position only moves
 * forward. Opening one panel closes the other, and the text is rebuilt at each opening.
 */
#include "online/GamesOverlay.h"

#include <cstdio>

#include "platform/GamesService.h"

namespace bh {

void GamesOverlay::Start() {
    seenRequests = games.ScreenRequests().size();  // screens asked for before this scene are not shown
    CloseAll();
}

void GamesOverlay::Update() {
    const auto& requests = games.ScreenRequests();
    // Several requests in one frame are handled in order, so the last known name decides which
    // panel stays open. Unknown names are passed over.
    for (; seenRequests < requests.size(); ++seenRequests) {
        if (requests[seenRequests] == "leaderboard") ShowLeaderboard();
        if (requests[seenRequests] == "achievements") ShowAchievements();
    }
}

void GamesOverlay::ShowLeaderboard() {
    if (achievementPanel) achievementPanel->SetActive(false);
    if (leaderboardText) {
        std::string lines;
        int32_t place = 0;
        // Places are counted in the order the service returns, with no sorting here; equal scores
        // still get different numbers.
        for (const LeaderboardEntry& entry : games.LeaderboardScores(std::string(LEADERBOARD_ID))) {
            if (!lines.empty()) lines += '\n';
            lines += std::to_string(++place) + ". " + entry.displayName + "  " + std::to_string(entry.score);
        }
        leaderboardText->text = lines.empty() ? std::string(NO_SCORES_TEXT) : lines;
    }
    if (leaderboardPanel) leaderboardPanel->SetActive(true);
}

void GamesOverlay::ShowAchievements() {
    if (leaderboardPanel) leaderboardPanel->SetActive(false);
    if (achievementText) {
        std::string lines;
        for (const auto& [id, state] : games.Achievements()) {
            if (!lines.empty()) lines += '\n';
            char percent[16];
            // Rounds to a whole number: 45.2 gives "45%", and 99.6 gives "100%" even while the
            // achievement is still locked.
            std::snprintf(percent, sizeof percent, "%.0f%%", state.percent);
            lines += id + "  " + (state.unlocked ? std::string("달성") : std::string(percent));
        }
        achievementText->text = lines.empty() ? std::string(NO_ACHIEVEMENTS_TEXT) : lines;
    }
    if (achievementPanel) achievementPanel->SetActive(true);
}

void GamesOverlay::CloseAll() {
    if (leaderboardPanel) leaderboardPanel->SetActive(false);
    if (achievementPanel) achievementPanel->SetActive(false);
}

}  // namespace bh
