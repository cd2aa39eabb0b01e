// The options screen: switches the music and the sound effects on and off (the player's stored
// settings, applied through the audio manager), and links out: the store page, sharing the store's
// web page, the platform's achievements screen. It owns the two toggle labels and their mirrors of
// the settings; the volumes belong to the audio manager, the settings to the player state. A third
// toggle writes large amounts in Korean units (만, 억, 조, 경); that choice is the UI manager's, kept
// in the preference store, off for a new installation.
#pragma once

#include <string>
#include <string_view>

#include "core/GameSettings.h"
#include "ui/Menu.h"

namespace bh {

class Option : public Menu {
public:
    static constexpr std::string_view EFFECT_ON_TEXT = "효과음 ON";
    static constexpr std::string_view EFFECT_OFF_TEXT = "효과음 OFF";
    static constexpr std::string_view BGM_ON_TEXT = "배경음 ON";
    static constexpr std::string_view BGM_OFF_TEXT = "배경음 OFF";
    static constexpr std::string_view SHARE_CHOOSER_TITLE = "Share Via";
    static constexpr std::string_view CLOUD_SAVE_TEXT = "클라우드 저장";
    static constexpr std::string_view CLOUD_LOAD_TEXT = "클라우드 불러오기";
    static constexpr std::string_view NUMBER_UNITS_ON_TEXT = "큰 숫자 만/억/조 단위 ON";
    static constexpr std::string_view NUMBER_UNITS_OFF_TEXT = "큰 숫자 만/억/조 단위 OFF";
    static constexpr std::string_view CLOUD_RESTART_TEXT = "클라우드 데이터를 불러왔습니다.\n다시 시작할까요?";

    bool effectOn = true;
    bool bgmOn = true;
    Text* effectText = nullptr;
    Text* bgmText = nullptr;
    bool numberUnitsOn = false;
    Text* numberUnitsText = nullptr;
    std::string storeUrl{DEFAULT_STORE_URL};         // the review opens it (the game's settings)
    std::string storeWebUrl{DEFAULT_STORE_WEB_URL};  // sharing and following send it

    void Init() override;

    void EfxOnOff();
    void BgmOnOff();
    void NumberUnitsOnOff();
    void Achivement();
    void LeaderBoard() {}  // the ranking has its own screen
    void Review();
    void Share();
    void Follow();
    // The cloud copy: write the current state to it; load it, and once it is the player state offer
    // the restart that makes every part start from it.
    void SaveToCloud();
    void LoadFromCloud();
};

}  // namespace bh
