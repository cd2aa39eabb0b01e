#include "online/GoogleManager.h"

#include "core/GameSettings.h"
#include "platform/GamesService.h"
#include "ui/UIManager.h"

namespace bh {

void GoogleManager::Awake() {
    instance = this;
    World& world = GetWorld();
    DeviceSettings& device = world.Device();
    device.multiTouchEnabled = true;
    device.targetFrameRate = 40;
    device.neverSleep = true;
    device.screenWidth = 1280;
    device.screenHeight = 720;
    device.fullScreen = true;
    world.DontDestroyOnLoad(Object());
    games.ConfigureDefaultClient();
    games.EnableDebugLog(true);
    games.Activate();
}

void GoogleManager::OnDestroy() {
    if (instance == this) instance = nullptr;
}

void GoogleManager::Update() { games.Poll(); }

void GoogleManager::LoginGPGS() {
    if (!present || games.IsSignedIn()) return;
    games.SignIn([this](bool success) {
        isLogin = success;
        Log::Debug(success ? "Login" : "Can Not Login");
    });
}

// Asks the service for its present state instead of using isLogin, so the token depends on the
// session at this moment.
std::optional<std::string> GoogleManager::GetTokens() const {
    if (games.IsSignedIn()) return games.GetIdToken();
    Log::Debug("GetTokens: the games service user is not signed in");
    return std::nullopt;
}

void GoogleManager::SayAbsent() {
    if (UIManager* ui = UIManager::Instance()) ui->WarningMessage(GAMES_SERVICE_ABSENT_TEXT);
}

void GoogleManager::ShowLeaderBoard() {
    if (!present)
        SayAbsent();
    else if (isLogin)
        games.ShowLeaderboardUI();
    else
        LoginGPGS();
}

void GoogleManager::ShowAchievement() {
    if (!present)
        SayAbsent();
    else if (isLogin)
        games.ShowAchievementsUI();
    else
        LoginGPGS();
}

// Reports 100 percent at once, so an achievement has no partial steps here.
void GoogleManager::SendAchivement(std::string_view name) { games.ReportProgress(std::string(name), 100.0); }

}  // namespace bh
