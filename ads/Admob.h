// The game's wrapper of the ad client, alive across scene changes: it keeps one rewarded video
// loaded (reloading after every reward, close and failed load), shows a video on request (waiting
// up to 3 s for one to be ready) and runs the requester's reward action half a second after the
// client reports that the reward was earned. It also owns the banner: created hidden at start-up,
// shown once the game scene has started. What a reward pays is the requester's business.
#pragma once

#include <functional>
#include <string>

#include "platform/AdNetwork.h"
#include "engine/Engine.h"

namespace bh {

class Admob : public Behaviour {
public:
    using Action = std::function<void()>;
    static Admob* Instance() { return instance; }
    static constexpr int32_t SHOW_WAIT_SECONDS = 3;
    static constexpr float REWARD_DELAY_SECONDS = 0.5f;

    Admob(AdNetwork& adNetwork, std::string rewardedUnitId, std::string bannerUnitId);

    Action callBack;  // the reward action of the latest request that passed one; never cleared
    bool isLoading = false;
    RewardBasedVideoAd* rewardBasedVideo = nullptr;
    BannerView* banner = nullptr;

    void ShowBanner();
    // Shows a rewarded video and runs `action` (or, when empty, the previous request's action)
    // after the reward. Ignored while an earlier request is still waiting for its video.
    void AdmobShow(Action action);
    void LoadRewardAdvertise();
    void RequestBanner();

    void HandleRewardBasedVideoLoaded();
    void HandleRewardBasedVideoFailedToLoad(const std::string& message);
    void HandleRewardBasedVideoRewarded();
    void HandleRewardBasedVideoClosed();

    const std::string& RewardedUnitId() const { return rewardedAdUnitId; }
    const std::string& BannerUnitId() const { return bannerAdUnitId; }

protected:
    void Awake() override;
    void Start() override;
    void OnDestroy() override;

private:
    Routine WaitForVideo();
    Routine AdmobReward();

    static inline Admob* instance = nullptr;
    AdNetwork& network;
    std::string rewardedAdUnitId;
    std::string bannerAdUnitId;
};

}  // namespace bh
