// A running battle without a window: the game scene's core managers (sprites, player state, stats,
// controller, audio), the UI objects and the battle objects as the game scene builds them, on a fixed
// clock and seed, with balance data whose numbers are easy to follow. Free of the test framework so
// the benchmarks build on it too.
//
// Balance: the Power damage is 10 x level (level 500: 16,777,217, where single precision rounds);
// a stage's army has 1,000 x (stage + 1) health, a boss 5,000 x (stage + 1); a kill pays
// 1,003 x (stage + 1) gold. Monster 0: Zigzag and no bonuses; monster 1: Cyclone, +50 % damage,
// CriticalChance 10, CriticalDamage 20, gold bonus 150, item bonus 100, boost +1.5 s and 100 attacks
// fewer; the others cycle through the six attack kinds without bonuses.
#pragma once

#include <cstdio>
#include <functional>
#include <memory>
#include <string>

#include "battle/ArmyManager.h"
#include "battle/BattleManager.h"
#include "battle/MonsterManager.h"
#include "battle/ObjectPool.h"
#include "core/DefineConst.h"
#include "core/GameAssets.h"
#include "core/GameController.h"
#include "core/GameDataManager.h"
#include "core/SpriteManager.h"
#include "core/StatusManager.h"
#include "engine/Log.h"
#include "platform/SaveStore.h"
#include "scenes/GameSceneParts.h"
#include "scenes/Scenes.h"
#include "ui/AudioManager.h"
#include "ui/TwoButtonPopup.h"
#include "ui/UIManager.h"

namespace bh::test {

inline constexpr int64_t FLOAT_ROUNDING_DAMAGE = 16'777'217;  // 2^24 + 1: the first integer a float cannot hold
inline constexpr int32_t FLOAT_ROUNDING_LEVEL = 500;

inline DBLongType StageTable(int64_t perStage) {
    DBLongType table;
    for (int32_t r = 0; r < STAGE_TABLE_ROWS; ++r) {
        LongData row;
        for (int32_t e = 0; e < STAGE_TABLE_WIDTH; ++e) row.M1.push_back(perStage * (r * STAGE_TABLE_WIDTH + e + 1));
        table.longData.push_back(std::move(row));
    }
    return table;
}

inline DBLongType PowerTable() {
    DBLongType table;
    for (int32_t r = 0; r < POWER_TABLE_ROWS; ++r) {
        LongData row;
        for (int32_t e = 0; e < POWER_TABLE_WIDTH; ++e) {
            const int32_t level = r * POWER_TABLE_WIDTH + e;
            row.M1.push_back(level == FLOAT_ROUNDING_LEVEL ? FLOAT_ROUNDING_DAMAGE : int64_t{10} * level);
        }
        table.longData.push_back(std::move(row));
    }
    return table;
}

inline GameAssets BattleAssets() {
    static const char* KINDS[] = {"Zigzag", "Cyclone", "StrongPush", "Fragmentation", "Shelling", "BothSides"};
    std::string text = "index,name,skill,idle,hit,damage,cc,cd,gb,ib,bbt,br,bb,drop,stones,evolutionHp\n";
    for (int i = 0; i < DefineConst::MAX_MONSTER_INDEX + 1; ++i) {
        const bool special = i == 1;
        char line[200];
        std::snprintf(line, sizeof line, "%d,괴수%d,%s,Monster%02d_Idle,Monster%02d_Hit,%d,%d,%d,%d,%s,%s,%d,0,10,10,%d\n", i,
                      i, KINDS[i % 6], i, i, special ? 50 : 0, special ? 10 : 0, special ? 20 : 0, special ? 150 : 0,
                      special ? "100" : "0", special ? "1.5" : "0", special ? 100 : 0, 1000 * (i + 1));
        text += line;
    }
    GameAssets assets;
    assets.textResources.emplace("MonsterInfo", std::move(text));
    assets.dbMonsterDamage = PowerTable();
    assets.dbMonsterCost = PowerTable();
    assets.dbHaveGold = StageTable(1003);
    assets.dbEnemyHp = StageTable(1000);
    assets.dbBossHp = StageTable(5000);
    return assets;
}

// Writes a saved player state past its first run, edited by `edit`, as an earlier run would have left it.
inline void SavePlayer(SaveStore& store, const GameAssets& assets, const std::function<void(DataInfo&)>& edit = {}) {
    World world;
    GameDataManager& data = world.CreateObject("GameDataManager").AddComponent<GameDataManager>(store, assets);
    data.LoadData();
    data.dataInfo.isFirstConnect = false;
    if (edit) edit(data.dataInfo);
    data.SaveData();
}

class BattleWorld {
public:
    static constexpr int32_t GAME_SCENE = 1;

    BattleWorld(SaveStore& store, const GameAssets& assets, uint64_t seed = 7) : world(seed) {
        Log::SetQuiet(true);
        world.Clock().UseSimulated(std::chrono::system_clock::time_point{std::chrono::hours{24 * 365 * 56}});
        world.RegisterScene(GAME_SCENE, "Game", [this, &store, &assets](World& w) { Build(w, store, assets); });
        world.LoadScene(GAME_SCENE);
    }

    // Steps through the controller's start-up, then (unless the start-up did so itself) initialises
    // the battle, the UI manager and the audio in the start-up's order, and lets the opening fades end.
    bool Start() {
        for (int i = 0; i < 200 && !Controller().StartupFinished(); ++i) Frame();
        if (!Controller().StartupFinished()) return false;
        if (!Army().OnNextWave.IsSubscribed(&Battle())) {
            Battle().Init();
            UIManager::Instance()->Init();
            AudioManager::Instance()->Init();
        }
        world.RunFor(2.1);
        // A later run opens the offline-gold question; these tests are about the battle, so it is
        // put away unanswered (no gold paid) and the field is free for touches.
        if (TwoButtonPopup* question = Ui().twoButtonPopup; question && question->IsShown()) {
            question->visible->SetActive(false);
            question->visibleBlack->SetActive(false);
        }
        return Controller().IsBattleRunning();
    }

    void Frame(int count = 1) {
        for (int i = 0; i < count; ++i) world.Step(World::FIXED_FRAME_TIME);
    }

    BattleManager& Battle() const { return *BattleManager::Instance(); }
    ArmyManager& Army() const { return *ArmyManager::Instance(); }
    MonsterManager& Monster() const { return *MonsterManager::Instance(); }
    ObjectPool& Pool() const { return *ObjectPool::Instance(); }
    GameDataManager& Data() const { return *GameDataManager::Instance(); }
    GameController& Controller() const { return *GameController::Instance(); }
    UIManager& Ui() const { return *UIManager::Instance(); }
    Camera& MainCamera() const { return *refs.camera; }

    Vector2 ScreenOf(Vector3 point) const { return refs.camera->WorldToScreenPoint(point).XY(); }

    World world;
    GameSceneRefs refs;

private:
    void Build(World& w, SaveStore& store, const GameAssets& assets) {
        GameObject& camera = w.CreateObject("Main Camera");
        camera.transform.SetLocalPosition({0, 0, -10});
        refs.camera = &camera.AddComponent<Camera>();
        refs.mainCanvas = &MakeCanvas(w, "MainCanvas", 0);
        refs.overlayCanvas = &MakeCanvas(w, "OverlayCanvas", 10);
        FillSpriteLists(w, w.CreateObject("SpriteManager").AddComponent<SpriteManager>(), assets);
        w.CreateObject("GameDataManager").AddComponent<GameDataManager>(store, assets);
        w.CreateObject("StatusManager").AddComponent<StatusManager>();
        w.CreateObject("AudioManager").AddComponent<AudioManager>();
        BuildUiObjects(w, refs);
        BuildBattleObjects(w, refs);
        w.CreateObject("GameController").AddComponent<GameController>().mainCanvas =
            refs.mainCanvas->GetComponent<Canvas>();
    }

    static GameObject& MakeCanvas(World& w, std::string name, int32_t order) {
        GameObject& canvas = w.CreateObject(std::move(name));
        canvas.layer = w.NameToLayer("UI");
        canvas.AddComponent<Canvas>().SetSortingOrder(order);
        return canvas;
    }

};

}  // namespace bh::test
