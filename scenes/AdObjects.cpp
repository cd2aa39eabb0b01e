// Layout in canvas pixels of the 1280 x 720 screen, origin bottom-left, positions are rectangle
// centres. The diamond-ad button sits at the right edge just below the banner (the banner takes
// the top 50 pixels of the right 320).
#include "scenes/AdObjects.h"
#include "scenes/SceneBuild.h"

#include <string>

#include "ads/Admob.h"
#include "ads/AdvertiseManager.h"

namespace bh {
namespace {

constexpr Vector2 GROUP_POSITION{1226, 612};
constexpr Vector2 AD_BUTTON_SIZE{92, 92};

}  // namespace

GameObject& CreateAdmob(World& world, const AdSettings& settings) {
    if (Admob* existing = Admob::Instance()) return existing->Object();
    world.BeginBatch();
    GameObject& object = world.CreateObject("Admob");
    AdNetwork& network = object.AddComponent<AdNetwork>(settings);
    object.AddComponent<Admob>(network, settings.rewardedUnitId, settings.bannerUnitId);
    world.EndBatch();
    return object;
}

void BuildAdObjects(World& world, GameSceneRefs& refs) {
    if (!refs.mainCanvas) {
        Log::Error("BuildAdObjects: the game scene has no main canvas; the ad button is not built");
        return;
    }
    world.BeginBatch();
    GameObject& root = MakeRect(world, *refs.mainCanvas, "AdvertiseManager", {}, {});
    AdvertiseManager& manager = root.AddComponent<AdvertiseManager>();
    GameObject& group =
        MakeRect(world, root, std::string(AdvertiseManager::AD_BUTTON_NAME), GROUP_POSITION, AD_BUTTON_SIZE);
    GameObject& button = MakeRect(world, group, "DiamondAdButton", {}, AD_BUTTON_SIZE);
    button.AddComponent<Image>().sprite = world.GetSprite("UI_AdDiamondButton");
    Image& icon = MakeRect(world, button, "DiamondAdIcon", {0, 8}, {56, 56}).AddComponent<Image>();
    icon.sprite = world.GetSprite("Icon_Diamond");
    icon.SetRaycastTarget(false);
    Text& label = MakeRect(world, button, "DiamondAdText", {0, -30}, {88, 28}).AddComponent<Text>();
    label.text = "+30";
    label.fontSize = 22;
    label.SetRaycastTarget(false);
    button.AddComponent<Button>().onClick.Subscribe(&manager, [&manager] { manager.ButtonClickDiamond(); });
    world.EndBatch();
}

}  // namespace bh
