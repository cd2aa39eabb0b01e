/*
 * Init loads the saved state, builds the monster table, removes references the table cannot
 * satisfy and only then sets isFinish. SaveData turns dataInfo into entries and either writes them
 * at once or submits them to a writer thread; both routes end in Written or Failed, which keep the
 * counters, trigger the daily backup and show the warning. Writer outcomes come back through
 * Deliver, called from Update or FlushSaves, so the counters and the interface are not touched by
 * the writer thread. Currency changes pass through AddCapped, and the level getters read tables
 * copied at construction.
 */
#include "core/GameDataManager.h"

#include <algorithm>
#include <utility>

#include "battle/BattleManager.h"
#include "core/DefineConst.h"
#include "core/DefineText.h"
#include "core/GameAssets.h"
#include "core/MonsterTable.h"
#include "core/SaveRecord.h"
#include "core/SpriteManager.h"
#include "core/StatusManager.h"
#include "core/TimeText.h"
#include "platform/SaveBackups.h"
#include "platform/SaveStore.h"
#include "ui/UIManager.h"
#include "ui/WarningMessage.h"

namespace bh {
// The five level tables are copied, but the store and the assets are kept as references, so both
// must outlive this object.
GameDataManager::GameDataManager(SaveStore& saveStore, const GameAssets& gameAssets)
    : dbMonsterDamage(gameAssets.dbMonsterDamage),
      dbMonsterCost(gameAssets.dbMonsterCost),
      dbHaveGold(gameAssets.dbHaveGold),
      dbEnemyHp(gameAssets.dbEnemyHp),
      dbBossHp(gameAssets.dbBossHp),
      store(saveStore),
      assets(gameAssets) {}

void GameDataManager::Awake() { instance = this; }

void GameDataManager::OnDestroy() {
    // Flushed before the writer is destroyed, so that the outcomes of pending saves are still
    // counted and reported.
    FlushSaves();
    writer.reset();
    if (instance == this) instance = nullptr;
}

// The state is loaded before the table is parsed, so ValidateAgainstTable can only run once both
// are there. A table of the wrong size returns early, and isFinish stays false for those who wait
// on it.
void GameDataManager::Init() {
    LoadData();
    std::vector<Monster> monsters = MonsterParse(csv_MonsterFileName);
    if (static_cast<int32_t>(monsters.size()) != DefineConst::MAX_MONSTER_INDEX + 1) {
        // MonsterParse has usually left a more exact message; this general one fills in only when
        // there is none.
        if (loadError.empty()) loadError = "the monster table '" + csv_MonsterFileName + "' could not be read";
        Log::Error(loadError);
        GetWorld().Quit();
        return;
    }
    int32_t k = 0;
    // The key is the row's position counted from 0, and an entry left from an earlier Init is
    // replaced.
    for (Monster& m : monsters) monsterDic.insert_or_assign(k++, std::move(m));
    ValidateAgainstTable();
    isFinish = true;
}

// Returns an empty list and sets loadError when the resource is absent, cannot be parsed or fails
// the index check; Init then sees the wrong size and stops.
std::vector<Monster> GameDataManager::MonsterParse(std::string_view scvFileName) {
    std::vector<Monster> result;
    auto it = assets.textResources.find(scvFileName);
    if (it == assets.textResources.end()) {
        loadError = "no text resource '" + std::string(scvFileName) + "'";
        return result;
    }
    std::vector<MonsterRow> rows;
    std::string error;
    if (!ParseMonsterTable(it->second, scvFileName, rows, error) ||
        !ValidateMonsterIndices(rows, DefineConst::MAX_MONSTER_INDEX + 1, scvFileName, error)) {
        loadError = error;
        return result;
    }
    SpriteManager* sprites = SpriteManager::Instance();
    result.reserve(rows.size());
    for (MonsterRow& r : rows) {
        // Without a sprite manager both sprites are null and the monster is still built, so the
        // table loads without graphics.
        const Sprite* idle = sprites ? sprites->GetMonsterIdleSprite(r.idleSprite) : nullptr;
        const Sprite* hit = sprites ? sprites->GetMonsterHitSprite(r.hitSprite) : nullptr;
        result.emplace_back(*this, MonsterFields{.index = r.index,
                                                 .monsterName = std::move(r.monsterName),
                                                 .skillType = r.skillType,
                                                 .idleSprite = idle,
                                                 .hitSprite = hit,
                                                 .damage = r.damage,
                                                 .criticalChance = r.criticalChance,
                                                 .criticalDamage = r.criticalDamage,
                                                 .goldBonus = r.goldBonus,
                                                 .itemBonus = r.itemBonus,
                                                 .boostBonusTime = r.boostBonusTime,
                                                 .boostRequirement = r.boostRequirement,
                                                 .buffBonusTime = r.buffBonusTime,
                                                 .dropProbability = r.dropProbability,
                                                 .stoneRequirement = r.stoneRequirement,
                                                 .evolutionHealth = r.evolutionHealth});
    }
    return result;
}

// Needs a filled monsterDic, since the fallback for an unknown number returns its first entry. The
// reference points into the map and lasts as long as that entry does.
const Monster& GameDataManager::GetMonsterDataDictionary(int32_t num) const {
    auto it = monsterDic.find(num);
    if (it != monsterDic.end()) return it->second;
    // Callers only pass indices of the table; fall back to the first monster rather than crash.
    Log::Error("monster " + std::to_string(num) + " is not in the monster table");
    return monsterDic.begin()->second;
}

// Leaves a state that owns no monster; LoadData adds monster 0 afterwards, and another caller has
// to provide one itself.
void GameDataManager::SettingData() {
    DataInfo fresh;
    fresh.haveMonsterDic.clear();
    dataInfo = std::move(fresh);
}

void GameDataManager::LoadData() {
    if (!HasSave(store)) {
        lastBackupAt = GetWorld().Now();  // nothing to keep yet: the first copy after a day of play
        SettingData();
        dataInfo.haveMonsterDic.emplace(0, 0);
        loadedFromSave = false;
        // Stored at once, so the next start finds a save and takes the other path.
        SaveData();
        return;
    }
    loadedFromSave = true;
    BackUp();  // a copy of the save as it was before this game played on it
    DataInfo d = ReadSave(store);
    // A save without this key gets the present time, so offline gold has a point to count from.
    // The value is read back from the store, and if that yields nothing, d keeps what ReadSave
    // gave it.
    if (!store.GetText("SaveTime")) {
        store.Set("SaveTime", FormatLocalTime(GetWorld().Now()));
        if (auto back = store.GetText("SaveTime")) d.saveTime = *back;
    }
    dataInfo = std::move(d);
}

// Works in order: unknown monsters are dropped, an empty collection gets monster 0, then the
// chosen monster is checked. With 3 and 99 owned, 99 chosen and no 99 in the table, the result is
// 0 and 3 owned and 0 chosen.
void GameDataManager::ValidateAgainstTable() {
    std::erase_if(dataInfo.haveMonsterDic, [&](const auto& entry) {
        if (monsterDic.contains(entry.first)) return false;
        Log::Warning("save key 'haveMonsterDic' names monster " + std::to_string(entry.first) +
                     ", which is not in the monster table; dropped");
        return true;
    });
    std::erase_if(dataInfo.monsterSpiritStoneDic, [&](const auto& entry) {
        if (monsterDic.contains(entry.first)) return false;
        Log::Warning("save key 'monsterSpiritStoneDic' names monster " + std::to_string(entry.first) +
                     ", which is not in the monster table; dropped");
        return true;
    });
    if (dataInfo.haveMonsterDic.empty()) dataInfo.haveMonsterDic.emplace(0, 0);
    if (!monsterDic.contains(dataInfo.monsterIndex) || !dataInfo.haveMonsterDic.contains(dataInfo.monsterIndex)) {
        Log::Warning("save key 'monsterIndex' is " + std::to_string(dataInfo.monsterIndex) +
                     ", not an owned monster of the table; using its first-run value");
        dataInfo.monsterIndex = 0;
        // emplace leaves an entry for monster 0 that already exists untouched.
        dataInfo.haveMonsterDic.emplace(0, 0);
    }
}

void GameDataManager::SaveData() {
    // The writer is made at the first save to a file. A refusal is remembered, so later saves
    // neither try again nor repeat the warning.
    if (!writer && !writerRefused && !store.File().empty()) {
        std::string error;
        writer = SaveWriter::Start(store.File(), error);
        if (!writer) {
            writerRefused = true;
            Log::Warning("saves are written on the main thread: " + error);
        }
    }
    if (!writer) {
        if (store.SetMany(ToSaveEntries(dataInfo)))
            Written(1);
        else
            Failed(store.LastError(), 1);
        return;
    }
    // The entries are built here on the calling thread, so later changes to dataInfo do not reach
    // a copy already submitted.
    writer->Submit(ToSaveEntries(dataInfo));
}

void GameDataManager::FlushSaves() {
    // Passing true waits for the outstanding writes. Without a writer there is nothing to wait
    // for, as SaveData has already handled its result.
    if (writer) Deliver(writer->Collect(true));
}

void GameDataManager::Update() {
    if (writer && !GetWorld().Clock().IsSimulated()) Deliver(writer->Collect(false));
}

void GameDataManager::Deliver(const std::vector<SaveWriter::Outcome>& outcomes) {
    for (const SaveWriter::Outcome& outcome : outcomes) {
        // One outcome can stand for several save points: with copies at 3, savesWritten or
        // saveFailures rises by 3.
        if (outcome.written)
            Written(outcome.copies);
        else
            Failed(outcome.error, outcome.copies);
    }
}

void GameDataManager::Written(int32_t copies) {
    savesWritten += copies;
    // Checked only after a successful write, so a failed save does not become the day's backup.
    if (!store.File().empty() && GetWorld().Now() - lastBackupAt >= BACKUP_EVERY) BackUp();
}

void GameDataManager::Failed(const std::string& error, int32_t copies) {
    // The store still holds the last good save; the next save point writes the whole state again.
    saveFailures += copies;
    Log::Error("saving the player state failed: " + error);
    if (UIManager* ui = UIManager::Instance(); ui && ui->warningMessage)
        ui->warningMessage->SetMessage(SAVE_FAILED_MESSAGE, false);
}

void GameDataManager::BackUp() {
    if (store.File().empty()) return;
    // The time is noted before copying, so the next daily copy is due 24 hours from this attempt,
    // however it goes.
    lastBackupAt = GetWorld().Now();
    BackUpSave(store, lastBackupAt);
}

void GameDataManager::ShowFullGoodsWarning() {
    Log::Info(std::string(DefineText::WARNING_TEXT[ToIndex(WarningType::FullGoods)]));
    if (UIManager* ui = UIManager::Instance()) ui->WarningMessage(WarningType::FullGoods, false);
}

namespace {
// Adds `delta` to a balance held between 0 and `cap`; true when the sum reached the cap. The sum
// saturates instead of wrapping for any int64 input.
bool AddCapped(int64_t& balance, int64_t delta, int64_t cap) {
    // The limit is compared by subtraction because adding first could overflow, which is undefined
    // for signed integers.
    if (delta > 0 && balance > INT64_MAX - delta)
        balance = INT64_MAX;
    else if (delta < 0 && balance < INT64_MIN - delta)
        balance = INT64_MIN;
    else
        balance += delta;
    // With cap 1000 and balance 990, adding 20 gives 1010, is held at 1000 and returns true;
    // adding -2000 ends at 0 and returns false. Reaching the cap exactly counts as full.
    const bool full = balance > cap - 1;
    if (full) balance = cap;
    if (balance <= 0) balance = 0;
    return full;
}
}  // namespace

// The value is added to the balance, not assigned: 100 earns and -100 spends. Spending more than
// is held ends at 0 without a signal, so a caller must check the balance first. The event is
// raised after the clamping, even when the balance did not change.
void GameDataManager::SetGold(int64_t value) {
    if (AddCapped(dataInfo.gold, value, DefineConst::MAX_HAVE_GOLD)) ShowFullGoodsWarning();
    onUpdateGoodsUI.Raise(dataInfo.gold, dataInfo.diamond);
}

// Adds to the balance like SetGold, with its own cap; the event carries both currencies.
void GameDataManager::SetDiamond(int64_t value) {
    if (AddCapped(dataInfo.diamond, value, DefineConst::MAX_HAVE_DIAMOND)) ShowFullGoodsWarning();
    onUpdateGoodsUI.Raise(dataInfo.gold, dataInfo.diamond);
}

// Gold is ignored here, so a caller credits it through SetGold. Diamonds get the cap and the
// event, while the buff items are plain counters that raise no event in this method.
void GameDataManager::SetBuffItem(DropItemType type, int32_t amount) {
    switch (type) {
        case DropItemType::Gold: break;
        case DropItemType::Diamond: SetDiamond(amount); break;
        case DropItemType::DamageBuffItem: dataInfo.itemDamage += amount; break;
        case DropItemType::GoldBuffItem: dataInfo.itemGold += amount; break;
        case DropItemType::SpeedBuffItem: dataInfo.itemSpeed += amount; break;
    }
}

int32_t GameDataManager::CheckItemCount(BuffType type) const {
    switch (type) {
        // DoubleBuff reads itemGold, the counter that SetBuffItem raises for GoldBuffItem.
        case BuffType::DamageBuff: return dataInfo.itemDamage;
        case BuffType::DoubleBuff: return dataInfo.itemGold;
        case BuffType::SpeedBuff: return dataInfo.itemSpeed;
        case BuffType::Max: break;
    }
    return 0;
}

// --- level tables ---

int64_t GameDataManager::LoadUpgradeDamage() const {
    // The width passed has to match the table: the power tables use POWER_TABLE_WIDTH, the stage
    // tables STAGE_TABLE_WIDTH.
    return dbMonsterDamage.ValueAt(dataInfo.upgradeLevel[ToIndex(UpgradeType::Power)], POWER_TABLE_WIDTH);
}

int64_t GameDataManager::LoadNextUpgradeDamage() const {
    const int32_t next = dataInfo.upgradeLevel[ToIndex(UpgradeType::Power)] + 1;
    // Above the highest level 0 is returned and the table is not read, so 0 here means there is no
    // next level.
    if (next > DefineConst::MAX_POWER_LEVEL) return 0;
    return dbMonsterDamage.ValueAt(next, POWER_TABLE_WIDTH);
}

int64_t GameDataManager::LoadMonsterUpgradeCost(int32_t level) const {
    return dbMonsterCost.ValueAt(level, POWER_TABLE_WIDTH);
}

int64_t GameDataManager::LoadMonsterHaveGold(int32_t level) const {
    // Stages past MAX_STAGE reuse the last stage's value, so the lookup does not run beyond it;
    // enemy and boss health do the same.
    return dbHaveGold.ValueAt(std::min(level, DefineConst::MAX_STAGE), STAGE_TABLE_WIDTH);
}

int64_t GameDataManager::LoadEnemyHealth(int32_t level) const {
    return dbEnemyHp.ValueAt(std::min(level, DefineConst::MAX_STAGE), STAGE_TABLE_WIDTH);
}

int64_t GameDataManager::LoadBossHealth(int32_t level) const {
    return dbBossHp.ValueAt(std::min(level, DefineConst::MAX_STAGE), STAGE_TABLE_WIDTH);
}

int32_t GameDataManager::CurrentStage() const {
    if (const BattleManager* battle = BattleManager::Instance()) return battle->Stage();
    return dataInfo.wave;
}

int64_t GameDataManager::LoadTotalGetGold() const {
    const int64_t base = LoadMonsterHaveGold(CurrentStage());
    const StatusManager* status = StatusManager::Instance();
    const int64_t goldBonus = status ? status->LoadMonsterGB() : 0;
    // The bonus percentage counts in whole hundreds, because the cast drops the fraction: 99 gives
    // a multiplier of 1, and 250 gives 2 + 1 = 3. Without a status manager it is 1.
    const auto bonus = static_cast<int64_t>(static_cast<double>(goldBonus) * 0.01) + 1;
    return base * bonus;
}

// Returns 0 for an index outside the list and for types without a list here, Power among them, so
// 0 must not be read as a free upgrade. The three buff times share one list, and the two boost
// upgrades share another.
int64_t GameDataManager::GetCostList(UpgradeType type, int32_t num) {
    auto at = [num](const auto& table) -> int64_t {
        if (num < 0 || static_cast<std::size_t>(num) >= table.size()) return 0;
        return table[static_cast<std::size_t>(num)];
    };
    switch (type) {
        case UpgradeType::Critical: return at(DefineConst::UPGRADE_CRITICAL_CHANCE);
        case UpgradeType::CriticalDamage: return at(DefineConst::UPGRADE_CRITICAL_DAMAGE);
        case UpgradeType::DamageBuffTime:
        case UpgradeType::DoubleAttackBufftime:
        case UpgradeType::AttackSpeedTime: return at(DefineConst::UPGRADE_BUFF);
        case UpgradeType::BoostCount:
        case UpgradeType::BoostTime: return at(DefineConst::UPGRADE_BOOST);
        case UpgradeType::Power:
        case UpgradeType::Max: break;
    }
    return 0;
}

}  // namespace bh
