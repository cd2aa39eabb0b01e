// The single data manager of the game scene. Owns the player state (`DataInfo`), its load from and
// save to the save store, the monster table and the five level tables, and is the only place where
// gold and diamonds change (each change raises `onUpdateGoodsUI`). It does not decide when to save:
// the operations that change something important call `SaveData` themselves.
#pragma once

#include <chrono>
#include <cstdint>
#include <map>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "core/DataInfo.h"
#include "core/Enums.h"
#include "core/LevelTable.h"
#include "core/Monster.h"
#include "engine/Engine.h"
#include "platform/SaveWriter.h"

namespace bh {

class SaveStore;
struct GameAssets;

// The warning toast of a save that failed (the store keeps the last good one).
inline constexpr std::string_view SAVE_FAILED_MESSAGE =
    "저장 공간이 부족하거나 저장할 수 없어 게임을 저장하지 못했습니다. 다음 저장 때 다시 시도합니다";

class GameDataManager : public Behaviour {
public:
    static GameDataManager* Instance() { return instance; }

    GameDataManager(SaveStore& store, const GameAssets& assets);

    Event<int64_t, int64_t> onUpdateGoodsUI;  // (gold, diamond) after every currency change
    DataInfo dataInfo;
    DBLongType dbMonsterDamage, dbMonsterCost, dbHaveGold, dbEnemyHp, dbBossHp;
    bool isFinish = false;
    std::string csv_MonsterFileName = "MonsterInfo";
    std::map<int32_t, Monster> monsterDic;

    // Loads the player state, reads the monster table, then sets isFinish. A table that cannot be
    // read stops the game (logged, quit requested) and leaves isFinish false.
    void Init();
    void LoadData();
    // Writes the 17 keys: at once for a store in memory; for a store on a file, a copy goes to the
    // save writer's thread and the save point does not wait. On the real clock (the window) the
    // outcomes are taken at the start of each frame as they finish; on the simulated clock (a
    // reproducible run) only at FlushSaves, so that nothing the game does depends on how fast the
    // disk is. A write counts for every save point its copy stood for; a failed one warns and is
    // logged when taken.
    void SaveData();
    // Waits for the save writer and takes every outcome: quitting, a restart and a restored cloud
    // copy call it so that nothing is left unwritten.
    void FlushSaves();
    void SettingData();
    void SetDataInfo(const DataInfo& data) { dataInfo = data; }
    DataInfo& GetDataInfo() { return dataInfo; }
    int64_t GetHaveGold() const { return dataInfo.gold; }
    int64_t GetHaveDiamond() const { return dataInfo.diamond; }
    void SetGold(int64_t value);
    void SetDiamond(int64_t value);
    void SetBuffItem(DropItemType type, int32_t amount);
    int32_t CheckItemCount(BuffType type) const;

    std::vector<Monster> MonsterParse(std::string_view scvFileName);
    const Monster& GetMonsterDataDictionary(int32_t num) const;

    int64_t LoadUpgradeDamage() const;
    int64_t LoadNextUpgradeDamage() const;
    int64_t LoadMonsterUpgradeCost(int32_t level) const;
    int64_t LoadMonsterHaveGold(int32_t level) const;
    int64_t LoadEnemyHealth(int32_t level) const;
    int64_t LoadBossHealth(int32_t level) const;
    int64_t LoadTotalGetGold() const;
    static int64_t GetCostList(UpgradeType type, int32_t num);

    // The stage the battle is on: the battle manager's, or the saved stage (where the battle resumes)
    // while there is no battle manager.
    int32_t CurrentStage() const;

    // What happened, for the headless report and tests.
    bool LoadedFromSave() const { return loadedFromSave; }
    int32_t SavesWritten() const { return savesWritten; }
    int32_t SaveFailures() const { return saveFailures; }
    const std::string& LoadError() const { return loadError; }
    SaveStore& Store() const { return store; }

protected:
    void Awake() override;
    void Update() override;
    void OnDestroy() override;

private:
    // Drops stored references to monsters the table does not have, once the table is read.
    void ValidateAgainstTable();
    void ShowFullGoodsWarning();
    // A rolling copy of the save on its file (none for a store in memory).
    void BackUp();
    void Written(int32_t copies);
    void Failed(const std::string& error, int32_t copies);
    void Deliver(const std::vector<SaveWriter::Outcome>& outcomes);

    static inline GameDataManager* instance = nullptr;
    SaveStore& store;
    const GameAssets& assets;
    bool loadedFromSave = false;
    int32_t savesWritten = 0;
    int32_t saveFailures = 0;
    std::string loadError;
    // Backups: before a stored save is loaded and then once a day of play, after a good save.
    static constexpr std::chrono::hours BACKUP_EVERY{24};
    std::chrono::system_clock::time_point lastBackupAt{};
    std::unique_ptr<SaveWriter> writer;  // for a store on a file, made at the first save
    bool writerRefused = false;          // it could not be made: saves are written on this thread
};

}  // namespace bh
