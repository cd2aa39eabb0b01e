// The platform games service, local edition: signs the player in to a local account on this machine
// (no network), with completions delivered on the main thread by Poll(), as the platform's own
// callbacks would arrive. A setting can make sign-in fail. The leaderboard and achievement screens are
// recorded as requests for the window to show; ID tokens arrive with the online services.
#pragma once

#include <functional>
#include <string>
#include <vector>

namespace bh {

class GamesService {
public:
    struct Config {
        bool failSignIn = false;         // every sign-in completes with failure (tests, offline play)
        std::string accountId = "local-player";
        std::string displayName = "Player";
    };

    GamesService() = default;
    explicit GamesService(Config settings) : config(std::move(settings)) {}

    // The client configuration the game asks for at start-up (the default one); the local edition
    // keeps the account settings it was made with.
    void ConfigureDefaultClient() { clientConfigured = true; }
    bool IsClientConfigured() const { return clientConfigured; }
    void EnableDebugLog(bool on) { debugLog = on; }
    void Activate() { activated = true; }
    bool IsActivated() const { return activated; }

    bool IsSignedIn() const { return signedIn; }
    const std::string& AccountId() const { return config.accountId; }
    // Starts a sign-in; `completion(success)` runs in a later Poll, never inside this call.
    void SignIn(std::function<void(bool)> completion);
    void SignOut() { signedIn = false; }

    void ShowLeaderboardUI() { screenRequests.emplace_back("leaderboard"); }
    void ShowAchievementsUI() { screenRequests.emplace_back("achievements"); }
    void ReportProgress(std::string achievementId, double percent);

    // Delivers finished requests; the owner calls it once per frame on the main thread.
    void Poll();

    const std::vector<std::string>& ScreenRequests() const { return screenRequests; }
    const std::vector<std::pair<std::string, double>>& ReportedProgress() const { return progress; }

private:
    Config config;
    bool clientConfigured = false;
    bool debugLog = false;
    bool activated = false;
    bool signedIn = false;
    std::vector<std::function<void(bool)>> pending;
    std::vector<std::string> screenRequests;
    std::vector<std::pair<std::string, double>> progress;
};

}  // namespace bh
