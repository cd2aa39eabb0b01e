// The in-game ad offer of the game scene: the button group through which the player asks for a
// rewarded video paying 30 diamonds, and the steps of that flow (the question, the video, the
// reward popup, the payment with its quest count, sound and save). Showing the video is the
// Admob's; the offline-gold ad is the UI manager's own flow and does not pass through here.
#pragma once

#include <cstdint>
#include <string_view>

#include "engine/Engine.h"

namespace bh {

class AdvertiseManager : public Behaviour {
public:
    static AdvertiseManager* Instance() { return instance; }
    static constexpr int64_t REWARD_DIAMOND = 30;
    static constexpr std::string_view AD_BUTTON_NAME = "Group";
    static constexpr std::string_view DIAMOND_AD_MESSAGE = "광고 후 다이아30개";
    static constexpr std::string_view DIAMOND_AD_YES = "광고 보기";
    static constexpr std::string_view DIAMOND_AD_NO = "안 보기";

    int64_t amount = 0;  // the diamonds the pending ad reward pays

    // The ad button group: the child of this object named "Group"; null when it has none.
    GameObject* AdButton() const;
    void SetAdButtonVisible(bool active);
    void ButtonClickDiamond();
    void ShowDiamondAd();
    void GetRewardDiamond();
    void SaveDiamondData();

protected:
    void Awake() override { instance = this; }
    void OnDestroy() override {
        if (instance == this) instance = nullptr;
    }

private:
    static inline AdvertiseManager* instance = nullptr;
};

}  // namespace bh
