#include "ads/Admob.h"

namespace bh {

Admob::Admob(AdNetwork& adNetwork, std::string rewardedUnitId, std::string bannerUnitId)
    : network(adNetwork), rewardedAdUnitId(std::move(rewardedUnitId)), bannerAdUnitId(std::move(bannerUnitId)) {}

void Admob::Awake() {
    instance = this;
    GetWorld().DontDestroyOnLoad(Object());
}

void Admob::OnDestroy() {
    if (rewardBasedVideo) {
        rewardBasedVideo->onAdLoaded.Unsubscribe(this);
        rewardBasedVideo->onAdRewarded.Unsubscribe(this);
        rewardBasedVideo->onAdClosed.Unsubscribe(this);
        rewardBasedVideo->onAdFailedToLoad.Unsubscribe(this);
    }
    if (instance == this) instance = nullptr;
}

void Admob::Start() {
    rewardBasedVideo = &network.RewardedVideo();
    rewardBasedVideo->onAdLoaded.Subscribe(this, [this] { HandleRewardBasedVideoLoaded(); });
    rewardBasedVideo->onAdRewarded.Subscribe(this, [this] { HandleRewardBasedVideoRewarded(); });
    rewardBasedVideo->onAdClosed.Subscribe(this, [this] { HandleRewardBasedVideoClosed(); });
    rewardBasedVideo->onAdFailedToLoad.Subscribe(
        this, [this](const std::string& message) { HandleRewardBasedVideoFailedToLoad(message); });
    LoadRewardAdvertise();
    RequestBanner();
    if (banner) banner->Hide();
}

void Admob::LoadRewardAdvertise() {
    if (rewardBasedVideo) rewardBasedVideo->LoadAd(AdRequest::Builder().Build(), rewardedAdUnitId);
}

void Admob::RequestBanner() {
    banner = &network.CreateBannerView(bannerAdUnitId, AdSize::Banner(), AdPosition::TopRight);
    banner->Load(AdRequest::Builder().Build());
}

void Admob::ShowBanner() {
    if (banner) banner->Show();
}

void Admob::AdmobShow(Action action) {
    if (isLoading) return;  // the waiting request keeps its action
    isLoading = true;
    if (action) callBack = std::move(action);
    StartCoroutine(WaitForVideo());
}

// Readiness is tested at once and after each second; at the end of the wait the show is asked for
// whether or not a video is ready (with none, the client shows nothing and no reward comes).
Routine Admob::WaitForVideo() {
    int32_t count = SHOW_WAIT_SECONDS;
    while (true) {
        if ((rewardBasedVideo && rewardBasedVideo->IsLoaded()) || count == 0) {
            isLoading = false;
            if (rewardBasedVideo) rewardBasedVideo->Show();
            co_return;
        }
        co_await WaitForSeconds{1};
        --count;
    }
}

void Admob::HandleRewardBasedVideoLoaded() { Log::Debug("HandleRewardBasedVideoLoaded event received"); }

void Admob::HandleRewardBasedVideoFailedToLoad(const std::string& message) {
    Log::Debug("HandleRewardBasedVideoFailedToLoad event received with message: " + message);
    LoadRewardAdvertise();
}

void Admob::HandleRewardBasedVideoRewarded() {
    StartCoroutine(AdmobReward());
    LoadRewardAdvertise();
}

void Admob::HandleRewardBasedVideoClosed() { LoadRewardAdvertise(); }

Routine Admob::AdmobReward() {
    co_await WaitForSeconds{REWARD_DELAY_SECONDS};
    // From a copy: the action may ask for another video and replace callBack.
    if (Action action = callBack) action();
}

}  // namespace bh
