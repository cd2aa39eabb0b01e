// The ad client layer: one rewarded-video object with its four events, ad requests, and banner
// views. It is served by our house-ad network, which advertises the game itself: loads complete
// after a short delay of world time (or fail with "no fill" when the settings say so), a rewarded
// "video" is a full-screen overlay on its own top canvas with a countdown and a close button, and a
// banner is a small panel at its screen position. Every event is delivered from the network's own
// per-frame tick on the main thread, never inside the call that caused it. The network knows
// nothing of the game: it does not pause anything, it only catches every touch while a video shows.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "engine/Engine.h"

namespace bh {

inline constexpr std::string_view DEFAULT_REWARDED_UNIT_ID = "house-rewarded-1";
inline constexpr std::string_view DEFAULT_BANNER_UNIT_ID = "house-banner-1";

struct AdSettings {
    std::string rewardedUnitId = std::string(DEFAULT_REWARDED_UNIT_ID);
    std::string bannerUnitId = std::string(DEFAULT_BANNER_UNIT_ID);
    bool failLoads = false;       // every load fails with "no fill"
    float loadSeconds = 0.5f;     // world time from a load request to its outcome
    float videoSeconds = 5;       // a rewarded video must be watched this long to earn the reward
    float autoCloseSeconds = 3;   // a finished video closes itself this long after its end

    // $BRINEHULK_AD_REWARDED_UNIT and $BRINEHULK_AD_BANNER_UNIT (when set and not empty) and
    // $BRINEHULK_ADS_FAIL ("1" fails every load, "0" or empty does not; anything else is reported
    // with the variable's name and ignored).
    static AdSettings FromEnvironment();
};

// Targeting of a request. House ads target nobody, so the default request is the only one.
class AdRequest {
public:
    class Builder {
    public:
        AdRequest Build() const { return AdRequest{}; }
    };
};

struct AdSize {
    int32_t width = 0;
    int32_t height = 0;
    // The network's standard banner, in canvas pixels.
    static constexpr AdSize Banner() { return {320, 50}; }
};

enum class AdPosition { Top, Bottom, TopLeft, TopRight, BottomLeft, BottomRight, Center };

class AdNetwork;

// The single rewarded-video object. Life of one video: LoadAd → (loaded | failed to load) →
// Show → (rewarded, after the whole countdown) → closed. A load while one is loading or loaded
// is merged with it; a Show with nothing loaded, or while a video shows, shows nothing.
class RewardBasedVideoAd {
public:
    Event<> onAdLoaded;
    Event<std::string> onAdFailedToLoad;  // the network's message
    Event<> onAdRewarded;
    Event<> onAdClosed;

    RewardBasedVideoAd(const RewardBasedVideoAd&) = delete;
    RewardBasedVideoAd& operator=(const RewardBasedVideoAd&) = delete;

    void LoadAd(const AdRequest& request, std::string_view adUnitId);
    bool IsLoaded() const { return state == LoadState::Loaded; }
    void Show();

    bool IsShowing() const { return showing; }
    // What the client was asked for, for tests and the headless report.
    int32_t LoadRequests() const { return loadRequests; }
    int32_t ShowRequests() const { return showRequests; }
    const std::string& LastAdUnitId() const { return lastAdUnitId; }

private:
    friend class AdNetwork;
    enum class LoadState { None, Loading, Loaded };

    explicit RewardBasedVideoAd(AdNetwork& owner) : network(owner) {}
    void BuildOverlay(World& world, GameObject& parent);
    void Tick(double now);
    void Close();
    void ShowCountdown(int32_t secondsLeft);

    AdNetwork& network;
    LoadState state = LoadState::None;
    bool showing = false;
    uint64_t showSerial = 0;  // a show's timed reward and auto-close act only for that show
    double showStart = 0;
    int32_t countdownShown = -1;
    int32_t loadRequests = 0;
    int32_t showRequests = 0;
    std::string lastAdUnitId;
    GameObject* overlay = nullptr;
    Text* countdownText = nullptr;
};

// A banner: created with its ad unit, size and position; shows its panel once it is both shown
// and loaded. A failed load leaves it empty.
class BannerView {
public:
    Event<> onAdLoaded;
    Event<std::string> onAdFailedToLoad;

    BannerView(const BannerView&) = delete;
    BannerView& operator=(const BannerView&) = delete;

    void Load(const AdRequest& request);
    void Show();
    void Hide();

    bool IsLoaded() const { return loaded; }
    bool IsShown() const { return shown; }
    const std::string& AdUnitId() const { return adUnitId; }
    AdSize Size() const { return size; }
    AdPosition Position() const { return position; }
    GameObject& Panel() const { return *panel; }

    // The centre of a banner of `size` at `position` on the 1280 x 720 canvas.
    static Vector2 Placement(AdSize size, AdPosition position);

private:
    friend class AdNetwork;
    BannerView(AdNetwork& owner, std::string unitId, AdSize bannerSize, AdPosition bannerPosition);
    void Refresh();

    AdNetwork& network;
    std::string adUnitId;
    AdSize size;
    AdPosition position;
    bool loaded = false;
    bool loading = false;
    bool shown = false;
    GameObject* panel = nullptr;
};

// The network client living in the world: a behaviour whose object holds the overlay and banner
// canvases as children, so they share its lifetime (an object kept across scene loads keeps them).
class AdNetwork : public Behaviour {
public:
    static constexpr int32_t VIDEO_SORTING_ORDER = 100;
    static constexpr int32_t BANNER_SORTING_ORDER = 50;
    static constexpr std::string_view NO_FILL = "no fill";

    explicit AdNetwork(AdSettings adSettings = {});

    const AdSettings& Settings() const { return settings; }
    RewardBasedVideoAd& RewardedVideo() { return rewardedVideo; }
    BannerView& CreateBannerView(std::string adUnitId, AdSize size, AdPosition position);

protected:
    void Awake() override;
    void Update() override;

private:
    friend class RewardBasedVideoAd;
    friend class BannerView;

    struct Delivery {
        double due;
        std::function<void()> deliver;
    };
    // Runs `deliver` from the first tick at least `delay` seconds of world time from now.
    void Schedule(float delay, std::function<void()> deliver);

    AdSettings settings;
    RewardBasedVideoAd rewardedVideo{*this};
    std::vector<std::unique_ptr<BannerView>> banners;
    std::vector<Delivery> pending;
    std::vector<Delivery> delivering;  // scratch of Update: only what was due when the tick began
};

}  // namespace bh
