// Fixtures for the ad tests. AdWorld: a bare world holding only the Admob and its house-ad
// network, for the client-side timing. AdTest: the UI test scene plus the Admob (as the title
// scene makes it) and the game scene's ad button, so flows are driven by real touches. Both run
// one frame at creation, which is the Admob's first run (its first load starts then).
#pragma once

#include <gtest/gtest.h>

#include <string_view>

#include "ads/Admob.h"
#include "ads/AdvertiseManager.h"
#include "platform/AdNetwork.h"
#include "scenes/AdObjects.h"
#include "ui/UiFixture.h"

namespace bh::test {

inline void StepUntil(World& world, double time) {
    while (world.Time() < time - 1e-9) world.Step(World::FIXED_FRAME_TIME);
}

inline void TapPoint(World& world, Vector2 point) {
    world.TouchInput().PointerDown(0, point);
    world.Step(World::FIXED_FRAME_TIME);
    world.TouchInput().PointerUp(0, point);
    world.Step(World::FIXED_FRAME_TIME);
}

inline Vector2 CloseButtonCentre(const Admob& admob) {
    const GameObject* close = admob.Object().FindChild("AdVideoCanvas/AdCloseButton");
    return close ? close->transform.Position().XY() : Vector2{};
}

struct AdWorld {
    explicit AdWorld(const AdSettings& settings = AdSettings{}) : world(7) {
        GameObject& object = CreateAdmob(world, settings);
        admob = object.GetComponent<Admob>();
        network = object.GetComponent<AdNetwork>();
        world.Step(World::FIXED_FRAME_TIME);
    }
    RewardBasedVideoAd& Video() { return network->RewardedVideo(); }
    void RunFor(double seconds) { world.RunFor(seconds); }
    void TapClose() { TapPoint(world, CloseButtonCentre(*admob)); }

    World world;
    Admob* admob = nullptr;
    AdNetwork* network = nullptr;
};

class AdTest : public UiTest {
protected:
    explicit AdTest(const AdSettings& adSettings = AdSettings{}) : settings(adSettings) {}

    void SetUp() override {
        sprites->shopSprite = {world.GetSprite("Shop_Stone"), world.GetSprite("Icon_Diamond")};
        admob = CreateAdmob(world, settings).GetComponent<Admob>();
        network = admob->Object().GetComponent<AdNetwork>();
        BuildAdObjects(world, refs);
        manager = AdvertiseManager::Instance();
        ASSERT_NE(manager, nullptr);
        UiTest::SetUp();
    }

    RewardBasedVideoAd& Video() { return network->RewardedVideo(); }
    void RunUntil(double time) { StepUntil(world, time); }
    bool VideoShown() { return Shown("AdVideoCanvas"); }
    int32_t ViewAdCount() const { return data->dataInfo.questCount[ToIndex(QuestType::ViewAd)]; }

    AdSettings settings;
    Admob* admob = nullptr;
    AdNetwork* network = nullptr;
    AdvertiseManager* manager = nullptr;
};

}  // namespace bh::test
