#include "platform/AdNetwork.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <iterator>

namespace bh {
namespace {

// Slack in seconds for sums of world times: a delivery due at 2.5 still runs in a tick whose time
// came out a hair below 2.5.
constexpr double TIME_EPSILON = 1e-6;
constexpr Vector2 SCREEN_SIZE{Camera::SCREEN_WIDTH, Camera::SCREEN_HEIGHT};
constexpr Vector2 SCREEN_CENTRE{Camera::SCREEN_WIDTH / 2, Camera::SCREEN_HEIGHT / 2};

constexpr std::string_view HOUSE_TITLE = "Brinehulk";
constexpr std::string_view HOUSE_LINE = "거대한 바다 괴수를 키워 군대를 물리치세요!";
constexpr std::string_view HOUSE_BANNER_LINE = "바다 괴수 탭 배틀";
constexpr std::string_view AD_MARK = "광고";  // every ad says what it is
constexpr std::string_view COUNTDOWN_PREFIX = "보상까지 ";
constexpr std::string_view COUNTDOWN_SUFFIX = "초";
constexpr std::string_view REWARD_EARNED = "보상 획득!";
constexpr std::string_view CLOSE_MARK = "X";
constexpr std::string_view EMPTY_UNIT_MESSAGE = "invalid request: the ad unit id is empty";

constexpr Color BACKDROP_COLOR{0, 0, 0, 0.85f};
constexpr Color PANEL_COLOR{0.05f, 0.2f, 0.35f, 1};
constexpr Color BANNER_COLOR{1, 0.97f, 0.86f, 1};  // a light card: an ad, not a title bar
constexpr Color BANNER_TEXT_COLOR{0.1f, 0.22f, 0.4f, 1};
constexpr Color AD_MARK_COLOR{1, 0.78f, 0.1f, 1};
constexpr Color AD_MARK_TEXT_COLOR{0.2f, 0.12f, 0, 1};
constexpr Color COUNTDOWN_COLOR{1, 0.85f, 0.2f, 1};

// The position is local to the parent. Children of a canvas, which MakeCanvas puts at {0, 0},
// therefore use canvas coordinates, while the texts of a panel are placed relative to that panel.
GameObject& MakeRect(World& world, GameObject& parent, std::string name, Vector2 position, Vector2 size) {
    GameObject& o = world.CreateObject(std::move(name), &parent);
    o.layer = world.NameToLayer("UI");
    o.transform.SetLocalPosition({position.x, position.y, 0});
    o.transform.SetRectSize(size);
    return o;
}

GameObject& MakeCanvas(World& world, GameObject& parent, std::string name, int32_t sortingOrder) {
    GameObject& canvas = MakeRect(world, parent, std::move(name), {}, {});
    canvas.AddComponent<Canvas>().SetSortingOrder(sortingOrder);
    return canvas;
}

Image& MakeImage(World& world, GameObject& parent, std::string name, Vector2 position, Vector2 size,
                 std::string_view sprite, Color color) {
    Image& image = MakeRect(world, parent, std::move(name), position, size).AddComponent<Image>();
    image.sprite = world.GetSprite(sprite);
    image.color = color;
    image.SetRaycastTarget(true);  // an ad's surface takes the touches that land on it
    return image;
}

Text& MakeText(World& world, GameObject& parent, std::string name, Vector2 position, Vector2 size,
               std::string_view content, int32_t fontSize, Color color) {
    Text& text = MakeRect(world, parent, std::move(name), position, size).AddComponent<Text>();
    text.text.assign(content);
    text.fontSize = fontSize;
    text.color = color;
    // Labels let touches through, so the mark on the close button does not take the tap meant for
    // the button beneath it.
    text.SetRaycastTarget(false);
    return text;
}

// "1" is on, "0" or empty off; anything else is reported and counts as off.
bool ReadFlag(const char* name) {
    const char* value = std::getenv(name);
    // The null test has to come first, because a string_view cannot be built from a null pointer.
    if (!value || !*value || std::string_view(value) == "0") return false;
    if (std::string_view(value) == "1") return true;
    Log::Warning(std::string("environment variable ") + name + " has the value '" + value +
                 "'; expected 1 or 0, so it is ignored");
    return false;
}

// Leaves `into` alone when the variable is unset or empty, so the default unit ids of AdSettings
// survive.
void ReadText(const char* name, std::string& into) {
    if (const char* value = std::getenv(name); value && *value) into = value;
}

}  // namespace

AdSettings AdSettings::FromEnvironment() {
    AdSettings settings;
    ReadText("BRINEHULK_AD_REWARDED_UNIT", settings.rewardedUnitId);
    ReadText("BRINEHULK_AD_BANNER_UNIT", settings.bannerUnitId);
    settings.failLoads = ReadFlag("BRINEHULK_ADS_FAIL");
    return settings;
}

// --- network ---

AdNetwork::AdNetwork(AdSettings adSettings) : settings(std::move(adSettings)) {}

// Until this has run, the video's `overlay` and `countdownText` are null, which Show, Close and
// ShowCountdown test for.
void AdNetwork::Awake() { rewardedVideo.BuildOverlay(GetWorld(), Object()); }

// The queue stays in due order (equal times in scheduling order), so what is due is a prefix.
void AdNetwork::Schedule(float delay, std::function<void()> deliver) {
    const double due = GetWorld().Time() + static_cast<double>(delay);
    // upper_bound finds the first entry due strictly later. With dues 1.0, 1.5 and 2.0 waiting, a
    // new 1.5 goes in at index 2, behind the 1.5 already there.
    const auto at = std::upper_bound(pending.begin(), pending.end(), due,
                                     [](double time, const Delivery& d) { return time < d.due; });
    pending.insert(at, Delivery{due, std::move(deliver)});
}

void AdNetwork::Update() {
    const double now = GetWorld().Time();
    // Take out only what is due now: what the handlers schedule waits for a later tick, so a
    // handler that reloads at once after a failure cannot run into itself.
    std::size_t due = 0;
    while (due < pending.size() && pending[due].due <= now + TIME_EPSILON) ++due;
    if (due > 0) {
        const auto end = pending.begin() + static_cast<std::ptrdiff_t>(due);
        // Moving leaves emptied entries at the front of `pending`; the erase drops them and the
        // later deliveries keep their order.
        std::move(pending.begin(), end, std::back_inserter(delivering));
        pending.erase(pending.begin(), end);
    }
    // A handler may call Schedule during this loop. That changes `pending` only, so walking
    // `delivering` stays valid.
    for (Delivery& d : delivering) {
        const std::function<void()> deliver = std::move(d.deliver);
        deliver();
    }
    // Clearing keeps the capacity, so later ticks can reuse the storage.
    delivering.clear();
    // Runs after the deliveries, so a video that a handler has just shown or closed is seen in its
    // new state.
    rewardedVideo.Tick(now);
}

// Holding the banner through a pointer keeps the returned reference, and the `this` in its
// callbacks, valid when the vector grows. The constructor is private to BannerView and its friend,
// so make_unique could not call it.
BannerView& AdNetwork::CreateBannerView(std::string adUnitId, AdSize size, AdPosition position) {
    banners.push_back(std::unique_ptr<BannerView>(new BannerView(*this, std::move(adUnitId), size, position)));
    return *banners.back();
}

// --- rewarded video ---

void RewardBasedVideoAd::BuildOverlay(World& world, GameObject& parent) {
    GameObject& canvas = MakeCanvas(world, parent, "AdVideoCanvas", AdNetwork::VIDEO_SORTING_ORDER);
    MakeImage(world, canvas, "AdVideoBackdrop", SCREEN_CENTRE, SCREEN_SIZE, "", BACKDROP_COLOR);
    GameObject& panel =
        MakeImage(world, canvas, "AdVideoPanel", {640, 380}, {900, 440}, "Ad_HousePanel", PANEL_COLOR).Object();
    MakeText(world, panel, "AdVideoTitle", {0, 120}, {860, 100}, HOUSE_TITLE, 72, Color::White());
    MakeText(world, panel, "AdVideoLine", {0, 10}, {860, 60}, HOUSE_LINE, 34, Color::White());
    countdownText = &MakeText(world, panel, "AdVideoCountdown", {0, -130}, {600, 56}, "", 36, COUNTDOWN_COLOR);
    Button& close =
        MakeImage(world, canvas, "AdCloseButton", {1226, 666}, {84, 84}, "Ad_Close", Color::White())
            .Object()
            .AddComponent<Button>();
    MakeText(world, close.Object(), "AdCloseText", {}, {84, 84}, CLOSE_MARK, 48, Color::White());
    // The button takes the same path as the automatic close, so a tap before the countdown ends
    // gives no reward.
    close.onClick.Subscribe(this, [this] { Close(); });
    canvas.SetActive(false);
    overlay = &canvas;
}

// Every request is counted and its unit id recorded, even one that is then merged. A load starts
// only from None, and its outcome arrives after loadSeconds as either onAdLoaded or
// onAdFailedToLoad.
void RewardBasedVideoAd::LoadAd(const AdRequest& /*request*/, std::string_view adUnitId) {
    ++loadRequests;
    lastAdUnitId.assign(adUnitId);
    if (state != LoadState::None) return;  // merged with the load in flight or the video ready
    state = LoadState::Loading;
    // An empty id also passes through Loading and the delay, so its failure reaches the listener
    // in the same way as a missing fill.
    if (adUnitId.empty()) {
        network.Schedule(network.settings.loadSeconds, [this] {
            // The state is reset before the event, so a listener that calls LoadAd from its
            // handler starts a new load instead of being merged with the failed one.
            state = LoadState::None;
            onAdFailedToLoad.Raise(std::string(EMPTY_UNIT_MESSAGE));
        });
        return;
    }
    const bool fail = network.settings.failLoads;
    network.Schedule(network.settings.loadSeconds, [this, fail] {
        if (fail) {
            state = LoadState::None;
            onAdFailedToLoad.Raise(std::string(AdNetwork::NO_FILL));
        } else {
            state = LoadState::Loaded;
            onAdLoaded.Raise();
        }
    });
}

void RewardBasedVideoAd::Show() {
    ++showRequests;
    if (showing) {
        Log::Warning("rewarded video: a video is already showing");
        return;
    }
    if (state != LoadState::Loaded) {
        Log::Warning("rewarded video: nothing is loaded, so nothing is shown");
        return;
    }
    // Showing uses up the loaded video at once, so the next one can be loaded while this one
    // plays.
    state = LoadState::None;
    showing = true;
    // Ties the two timers below to this show. The first show takes 1, its close raises the number
    // to 2 and the next show takes 3, so timers left over from the first find a mismatch and do
    // nothing.
    const uint64_t serial = ++showSerial;
    showStart = network.GetWorld().Time();
    // No real count equals -1, so the call below writes the text even if the previous show ended
    // on the same number.
    countdownShown = -1;
    ShowCountdown(static_cast<int32_t>(std::ceil(network.settings.videoSeconds)));
    if (overlay) overlay->SetActive(true);
    const float length = network.settings.videoSeconds;
    // The reward leaves the video open. With the default times it comes 5 seconds after the start
    // and the automatic close at 8.
    network.Schedule(length, [this, serial] {
        if (showing && showSerial == serial) onAdRewarded.Raise();
    });
    network.Schedule(length + network.settings.autoCloseSeconds, [this, serial] {
        if (showing && showSerial == serial) Close();
    });
}

// Serves both the button and the automatic close. A second call finds `showing` false and returns,
// so one show raises onAdClosed once.
void RewardBasedVideoAd::Close() {
    if (!showing) return;
    showing = false;
    ++showSerial;  // a close before the end cancels that show's reward
    if (overlay) overlay->SetActive(false);
    // A zero delay still goes through the queue, and when Close itself runs from a delivery, the
    // event waits for a later tick.
    network.Schedule(0, [this] { onAdClosed.Raise(); });
}

void RewardBasedVideoAd::Tick(double now) {
    if (!showing) return;
    const double left = static_cast<double>(network.settings.videoSeconds) - (now - showStart);
    // Rounds up, so 3.8 seconds left show as 4. Taking off the epsilon first keeps a rounding
    // error from adding a second: 3.0000005 gives 3 and not 4.
    ShowCountdown(left <= TIME_EPSILON ? 0 : static_cast<int32_t>(std::ceil(left - TIME_EPSILON)));
}

// Tick calls this each frame, but the text is rebuilt only when the number changes. Zero or less
// shows the line for the earned reward.
void RewardBasedVideoAd::ShowCountdown(int32_t secondsLeft) {
    if (secondsLeft == countdownShown || !countdownText) return;
    countdownShown = secondsLeft;
    std::string& text = countdownText->text;
    if (secondsLeft > 0) {
        text.assign(COUNTDOWN_PREFIX);
        text += std::to_string(secondsLeft);
        text += COUNTDOWN_SUFFIX;
    } else {
        text.assign(REWARD_EARNED);
    }
}

// --- banner ---

Vector2 BannerView::Placement(AdSize size, AdPosition position) {
    const float halfWidth = static_cast<float>(size.width) / 2, halfHeight = static_cast<float>(size.height) / 2;
    const float left = halfWidth, right = SCREEN_SIZE.x - halfWidth;
    const float bottom = halfHeight, top = SCREEN_SIZE.y - halfHeight;
    switch (position) {
        case AdPosition::Top: return {SCREEN_CENTRE.x, top};
        case AdPosition::Bottom: return {SCREEN_CENTRE.x, bottom};
        case AdPosition::TopLeft: return {left, top};
        case AdPosition::TopRight: return {right, top};
        case AdPosition::BottomLeft: return {left, bottom};
        case AdPosition::BottomRight: return {right, bottom};
        case AdPosition::Center: break;
    }
    return SCREEN_CENTRE;
}

BannerView::BannerView(AdNetwork& owner, std::string unitId, AdSize bannerSize, AdPosition bannerPosition)
    : network(owner), adUnitId(std::move(unitId)), size(bannerSize), position(bannerPosition) {
    World& world = network.GetWorld();
    GameObject& canvas = MakeCanvas(world, network.Object(), "AdBannerCanvas", AdNetwork::BANNER_SORTING_ORDER);
    const Vector2 extent{static_cast<float>(size.width), static_cast<float>(size.height)};
    panel = &MakeImage(world, canvas, "AdBanner", Placement(size, position), extent, "Ad_HouseBanner", BANNER_COLOR)
                 .Object();
    // The house ad's own card: the mark at its left, the game's icon and its line.
    constexpr Vector2 MARK_SIZE{44, 22}, ICON_SIZE{36, 36};
    const float left = -extent.x / 2;
    Image& mark = MakeImage(world, *panel, "AdBannerMark", {left + 6 + MARK_SIZE.x / 2, extent.y / 2 - 4 - MARK_SIZE.y / 2},
                            MARK_SIZE, "Ad_HouseBanner", AD_MARK_COLOR);
    mark.SetRaycastTarget(false);
    MakeText(world, mark.Object(), "AdBannerMarkText", {}, MARK_SIZE, AD_MARK, 15, AD_MARK_TEXT_COLOR);
    MakeImage(world, *panel, "AdBannerIcon", {left + 6 + MARK_SIZE.x + 8 + ICON_SIZE.x / 2, 0}, ICON_SIZE, "Monster00_Idle",
              Color::White())
        .SetRaycastTarget(false);
    const float textLeft = left + 6 + MARK_SIZE.x + 8 + ICON_SIZE.x + 8;
    MakeText(world, *panel, "AdBannerText", {(textLeft + extent.x / 2 - 6) / 2, 0}, {extent.x / 2 - 6 - textLeft, extent.y},
             HOUSE_BANNER_LINE, 20, BANNER_TEXT_COLOR);
    panel->SetActive(false);
}

// A request during a load is dropped. One made after a successful load starts another, and the
// banner already on screen stays up meanwhile.
void BannerView::Load(const AdRequest& /*request*/) {
    if (loading) return;
    loading = true;
    const bool fail = network.settings.failLoads || adUnitId.empty();
    network.Schedule(network.settings.loadSeconds, [this, fail] {
        // Cleared before either event, so a listener can call Load again from its handler.
        loading = false;
        if (fail) {
            onAdFailedToLoad.Raise(std::string(adUnitId.empty() ? EMPTY_UNIT_MESSAGE : AdNetwork::NO_FILL));
            return;
        }
        loaded = true;
        // Comes before the event, so the panel is already in its new state when the listener looks
        // at it.
        Refresh();
        onAdLoaded.Raise();
    });
}

void BannerView::Show() {
    shown = true;
    Refresh();
}

void BannerView::Hide() {
    shown = false;
    Refresh();
}

// The one place that decides visibility, so Show may come before the load has finished or after
// it.
void BannerView::Refresh() { panel->SetActive(shown && loaded); }

}  // namespace bh
