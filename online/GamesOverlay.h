// The games service's leaderboard and achievement screens as overlays of the scene: when the games
// service is asked to show one, the matching panel opens with what the service keeps locally (the
// board's scores, the achievements and their progress). It owns the two panels' texts; the data
// belongs to the games service.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

#include "engine/Engine.h"

namespace bh {

class GamesService;

class GamesOverlay : public Behaviour {
public:
    static constexpr std::string_view LEADERBOARD_ID = "BrinehulkScore";
    static constexpr std::string_view NO_SCORES_TEXT = "아직 기록이 없습니다.";
    static constexpr std::string_view NO_ACHIEVEMENTS_TEXT = "아직 달성한 업적이 없습니다.";

    explicit GamesOverlay(GamesService& service) : games(service) {}

    GameObject* leaderboardPanel = nullptr;
    Text* leaderboardText = nullptr;
    GameObject* achievementPanel = nullptr;
    Text* achievementText = nullptr;

    void ShowLeaderboard();
    void ShowAchievements();
    void CloseAll();

protected:
    void Start() override;
    void Update() override;

private:
    GamesService& games;
    std::size_t seenRequests = 0;
};

}  // namespace bh
