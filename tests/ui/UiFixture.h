// A small game scene for the UI tests: the core managers the UI manager talks to (sprites, player
// state, controller, audio) and the UI objects as the game scene builds them, on a fixed clock.
// The controller is disabled so its start-up never runs: each test drives the UI manager itself.
// Buttons are pressed through real touches (down, one frame, up, one frame) at their centres.
#pragma once

#include <gtest/gtest.h>

#include <string>
#include <string_view>

#include "core/GameController.h"
#include "core/GameDataManager.h"
#include "core/GameFixture.h"
#include "core/SpriteManager.h"
#include "scenes/GameSceneParts.h"
#include "ui/AudioManager.h"
#include "ui/PopupArming.h"
#include "ui/UIManager.h"

namespace bh::test {

class UiTest : public ::testing::Test {
protected:
    UiTest() : world(7) {
        world.Clock().UseSimulated(FixedStart());
        world.BeginBatch();
        world.CreateObject("Main Camera").AddComponent<Camera>();
        refs.mainCanvas = &MakeCanvas("MainCanvas", 0);
        refs.overlayCanvas = &MakeCanvas("OverlayCanvas", 10);
        sprites = &world.CreateObject("SpriteManager").AddComponent<SpriteManager>();
        for (const char* icon :
             {"Icon_Gold", "Icon_Diamond", "Icon_DamageBuff", "Icon_GoldBuff", "Icon_SpeedBuff"})
            sprites->itemDropIcon.push_back(world.GetSprite(icon));
        data = &world.CreateObject("GameDataManager")
                    .AddComponent<GameDataManager>(*installation.save, installation.assets);
        controller = &world.CreateObject("GameController").AddComponent<GameController>();
        controller->SetEnabled(false);
        audio = &world.CreateObject("AudioManager").AddComponent<AudioManager>();
        BuildUiObjects(world, refs);
        world.EndBatch();
        audio->MakeSound();
        data->LoadData();  // the first-run state: no gold, no diamonds
        ui = UIManager::Instance();
    }

    void SetUp() override {
        ASSERT_NE(ui, nullptr);
        Step();  // the first frame: subscriptions, popups hide their objects
        world.ClearAudioEvents();
    }

    void Step() { world.Step(World::FIXED_FRAME_TIME); }
    void RunFor(double seconds) { world.RunFor(seconds); }
    // A popup that opened under the finger takes touches once it has opened and armed.
    void WaitUntilArmed() { RunFor(PopupArming::ARMING_SECONDS); }

    // Any object by name, shown or hidden.
    GameObject& Obj(std::string_view name) {
        GameObject* found = nullptr;
        world.ForEachObject([&](GameObject& o) {
            if (!found && o.name == name) found = &o;
        });
        if (!found) ADD_FAILURE() << "no object named " << name;
        return found ? *found : *refs.mainCanvas;
    }
    bool Shown(std::string_view name) { return Obj(name).ActiveInHierarchy(); }
    std::string& TextOf(std::string_view name) { return Obj(name).GetComponent<Text>()->text; }

    // A tap at the centre of `target`, as a finger would make it.
    void Tap(std::string_view target) { TapAt(Obj(target).transform.Position().XY()); }
    void TapAt(Vector2 point) {
        world.TouchInput().PointerDown(0, point);
        Step();
        world.TouchInput().PointerUp(0, point);
        Step();
    }

    // How often the effect clip of that name was played since the last clear.
    int Played(std::string_view clip) const {
        int n = 0;
        for (const AudioEvent& e : world.AudioEvents()) n += e.clip && e.clip->name == clip ? 1 : 0;
        return n;
    }

    const Sprite* Icon(DropItemType type) const {
        return sprites->itemDropIcon[static_cast<std::size_t>(type)];
    }

    Installation installation;
    World world;
    GameSceneRefs refs;
    SpriteManager* sprites = nullptr;
    GameDataManager* data = nullptr;
    GameController* controller = nullptr;
    AudioManager* audio = nullptr;
    UIManager* ui = nullptr;

private:
    GameObject& MakeCanvas(std::string name, int32_t sortingOrder) {
        GameObject& canvas = world.CreateObject(std::move(name));
        canvas.layer = world.NameToLayer("UI");
        canvas.AddComponent<Canvas>().SetSortingOrder(sortingOrder);
        return canvas;
    }
};

}  // namespace bh::test
