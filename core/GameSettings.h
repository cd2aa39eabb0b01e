// The settings the game takes from the program that runs it: the store pages that the review flow
// and sharing open, the folder of the sound clips, and whether the platform's games service is there. The program reads them once at start (from
// its environment) and hands them in with the scenes' GameEnvironment; the game reads no
// environment itself. The defaults are the game's own.
#pragma once

#include <filesystem>
#include <string>
#include <string_view>

namespace bh {

// The store page the review flow opens.
inline constexpr std::string_view DEFAULT_STORE_URL =
    "https://play.google.com/store/apps/details?id=com.brinehulk.game";
// The store web page that sharing sends.
inline constexpr std::string_view DEFAULT_STORE_WEB_URL =
    "https://play.google.com/store/apps/details?id=com.brinehulk.game";

struct GameSettings {
    std::string storeUrl{DEFAULT_STORE_URL};
    std::string storeWebUrl{DEFAULT_STORE_WEB_URL};
    std::filesystem::path audioDir;  // the sound clips; empty: Audio/ in the game's data directory
    // The platform's games service (the games-account sign-in, its leaderboard and achievement
    // screens, its saved games). Without it (a browser page) the backend account is the device's
    // alone, opened at its first contact, and the service's controls say it is not there.
    bool gamesService = true;
};

// What those controls say without the games service.
inline constexpr std::string_view DEVICE_LOGIN_ONLY_TEXT = "브라우저에서는 기기 로그인만 됩니다";
inline constexpr std::string_view GAMES_SERVICE_ABSENT_TEXT = "브라우저에서는 게임 서비스를 쓸 수 없습니다";

}  // namespace bh
