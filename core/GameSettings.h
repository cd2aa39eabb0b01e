// The settings the game takes from the program that runs it: the store pages that the review flow
// and sharing open, and the folder of the sound clips. The program reads them once at start (from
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
};

}  // namespace bh
