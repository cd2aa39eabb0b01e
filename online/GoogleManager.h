// The games-service manager: survives scene changes, applies the game's device settings at creation
// (multi-touch, 40 frames per second, never sleep, 1280 x 720 full screen), signs the player in to the
// platform games service and opens its leaderboard and achievement screens. It owns the sign-in flag;
// the account and its tokens belong to the games service.
#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "engine/Engine.h"

namespace bh {

class GamesService;

class GoogleManager : public Behaviour {
public:
    static GoogleManager* Instance() { return instance; }

    explicit GoogleManager(GamesService& service) : games(service) {}

    bool isLogin = false;
    // False when the program has no games service (GameSettings): nothing signs in, and the
    // screens' controls say it is not there.
    bool present = true;

    void LoginGPGS();
    // The signed-in account's ID token for the backend's federated login; none when signed out.
    std::optional<std::string> GetTokens() const;
    void ShowLeaderBoard();
    void ShowAchievement();
    void SendAchivement(std::string_view name);
    GamesService& Service() const { return games; }
    // The refusal toast of a control of the games service when there is none.
    static void SayAbsent();

protected:
    void Awake() override;
    void Update() override;
    void OnDestroy() override;

private:
    static inline GoogleManager* instance = nullptr;
    GamesService& games;
};

}  // namespace bh
