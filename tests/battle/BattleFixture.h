// Fixture of the battle scenario tests: a saved player past the first run, a running battle world
// (BattleWorld.h), and the player's means of touching it: taps and drags through the touch model at
// screen points, and looks at what the screen shows (labels, boxes, projectiles, numbers).
#pragma once

#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "BattleWorld.h"
#include "battle/Box.h"
#include "battle/CAttackMove.h"
#include "battle/FloatingText.h"
#include "battle/GoldText.h"

namespace bh::test {

class BattleTest : public ::testing::Test {
protected:
    // The middle of the battlefield, clear of every widget.
    static constexpr Vector2 FIELD_POINT{640, 460};

    void StartBattle(const std::function<void(DataInfo&)>& edit = {}, uint64_t seed = 7) {
        SavePlayer(*save, assets, edit);
        game = std::make_unique<BattleWorld>(*save, assets, seed);
        ASSERT_TRUE(game->Start());
    }

    World& W() { return game->world; }
    void Frame(int count = 1) { game->Frame(count); }
    void RunFor(double seconds) { game->world.RunFor(seconds); }

    // A finger down and up within one frame (the touch begins in that frame).
    void TapAt(Vector2 screen) {
        W().TouchInput().PointerDown(0, screen);
        W().TouchInput().PointerUp(0, screen);
        Frame();
    }
    void TapField() { TapAt(FIELD_POINT); }
    // A tap on a UI element as a finger makes it: down for a frame, then up.
    void PressButton(std::string_view name) {
        const Vector2 at = Obj(name).transform.Position().XY();
        W().TouchInput().PointerDown(0, at);
        Frame();
        W().TouchInput().PointerUp(0, at);
        Frame();
    }

    // Any object by name, shown or hidden.
    GameObject& Obj(std::string_view name) {
        GameObject* found = nullptr;
        W().ForEachObject([&](GameObject& o) {
            if (!found && o.name == name) found = &o;
        });
        if (!found) ADD_FAILURE() << "no object named " << name;
        return found ? *found : *game->refs.mainCanvas;
    }
    bool Shown(std::string_view name) { return Obj(name).ActiveInHierarchy(); }
    const std::string& TextOf(std::string_view name) { return Obj(name).GetComponentInChildren<Text>(true)->text; }
    const std::string& WaveLabel() { return game->Ui().stageText->text; }

    // Attacks the monster has made: its attack animation's triggers.
    int Attacks() {
        return game->Monster().anim->TriggerCount("Attack");
    }

    std::vector<GameObject*> Active(const std::vector<GameObject*>& pool) {
        std::vector<GameObject*> out;
        for (GameObject* o : pool)
            if (o->ActiveSelf()) out.push_back(o);
        return out;
    }
    std::vector<GameObject*> Boxes() { return Active(game->Pool().hitEffect_List[ToIndex(ObjectPoolType::Gold)].hitEffect); }
    std::vector<GameObject*> Numbers() { return Active(game->Pool().floatingTextList); }
    std::vector<GameObject*> GoldLabels() { return Active(game->Pool().goldTextList); }
    std::vector<CAttackMove*> Projectiles() {
        std::vector<CAttackMove*> out;
        ObjectPool& pool = game->Pool();
        for (auto* list : {&pool.zigzag_list, &pool.bothsides_list, &pool.cyclone_list, &pool.fragmentation_list,
                           &pool.shelling_list, &pool.strongPush_list})
            for (GameObject* o : *list)
                if (o->ActiveSelf()) out.push_back(o->GetComponent<CAttackMove>());
        return out;
    }

    // Steps until `done` holds; false after `limit` frames.
    bool FramesUntil(const std::function<bool()>& done, int limit = 400) {
        for (int i = 0; i < limit; ++i) {
            if (done()) return true;
            Frame();
        }
        return done();
    }

    // The army is left with `health`, then one tap kills it: steps until it dies.
    bool KillArmyWithOneTap(int64_t health = 1) {
        game->Army().CurrentHp(health);
        TapField();
        return FramesUntil([&] { return game->Army().isDie; });
    }

    std::unique_ptr<SaveStore> save = SaveStore::OpenInMemory();
    GameAssets assets = BattleAssets();
    std::unique_ptr<BattleWorld> game;
};

}  // namespace bh::test
