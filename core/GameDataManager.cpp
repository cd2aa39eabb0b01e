#include "core/GameDataManager.h"

#include <algorithm>
#include <utility>

#include "battle/BattleManager.h"
#include "core/DefineConst.h"
#include "core/DefineText.h"
#include "core/GameAssets.h"
#include "core/MonsterTable.h"
#include "core/SpriteManager.h"
#include "core/StatusManager.h"
#include "core/TimeText.h"
#include "platform/SaveStore.h"
#include "ui/UIManager.h"

namespace bh {
namespace {

// The highest stored level each upgrade may hold; elements 8 and 9 belong to no upgrade.
constexpr std::array<int32_t, DataInfo::ARRAY_LENGTH> UPGRADE_LEVEL_MAX{
    DefineConst::MAX_POWER_LEVEL, DefineConst::MAX_CRITICAL_LEVEL, DefineConst::MAX_CRITICAL_DAMAGE_LEVEL,
    DefineConst::MAX_BUFF_LEVEL,  DefineConst::MAX_BUFF_LEVEL,     DefineConst::MAX_BUFF_LEVEL,
    DefineConst::MAX_BOOST_LEVEL, DefineConst::MAX_BOOST_LEVEL,    INT32_MAX,
    INT32_MAX};

std::string KindOf(const SaveStore& store, std::string_view key) {
    const auto type = store.TypeOf(key);
    return type ? "a value of type " + std::string(ToName(*type)) : "an unreadable value";
}

void ReportUnreadable(const SaveStore& store, std::string_view key, std::string_view expected) {
    if (!store.HasKey(key))
        Log::Warning("save key '" + std::string(key) + "' is missing; using its first-run value");
    else
        Log::Warning("save key '" + std::string(key) + "' holds " + KindOf(store, key) + ", not " +
                     std::string(expected) + "; using its first-run value");
}

// Reads one key into `field`; a missing key or one of another type keeps the first-run value that
// `field` already holds, with a log line naming the key.
template <typename T, typename Getter>
void ReadKey(const SaveStore& store, std::string_view key, T& field, Getter get, std::string_view expected) {
    if (auto value = get(key))
        field = std::move(*value);
    else
        ReportUnreadable(store, key, expected);
}

void ReadArray(const SaveStore& store, std::string_view key, DataInfo::LevelArray& field) {
    const std::optional<IntArray> stored = store.GetIntArray(key);
    if (!stored) {
        ReportUnreadable(store, key, "an int32 array");
        return;
    }
    if (stored->size() != field.size()) {
        Log::Warning("save key '" + std::string(key) + "' holds " + std::to_string(stored->size()) +
                     " values, not " + std::to_string(field.size()) + "; using its first-run value");
        return;
    }
    std::copy(stored->begin(), stored->end(), field.begin());
}

void ResetOutOfRange(std::string_view key, DataInfo::LevelArray& field, const DataInfo::LevelArray& firstRun,
                     const std::array<int32_t, DataInfo::ARRAY_LENGTH>& minimum,
                     const std::array<int32_t, DataInfo::ARRAY_LENGTH>& maximum) {
    for (std::size_t i = 0; i < field.size(); ++i)
        if (field[i] < minimum[i] || field[i] > maximum[i]) {
            Log::Warning("save key '" + std::string(key) + "' element " + std::to_string(i) + " is " +
                         std::to_string(field[i]) + ", out of range; using its first-run value");
            field[i] = firstRun[i];
        }
}

}  // namespace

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
    if (instance == this) instance = nullptr;
}

void GameDataManager::Init() {
    LoadData();
    std::vector<Monster> monsters = MonsterParse(csv_MonsterFileName);
    if (static_cast<int32_t>(monsters.size()) != DefineConst::MAX_MONSTER_INDEX + 1) {
        if (loadError.empty()) loadError = "the monster table '" + csv_MonsterFileName + "' could not be read";
        Log::Error(loadError);
        GetWorld().Quit();
        return;
    }
    int32_t k = 0;
    for (Monster& m : monsters) monsterDic.insert_or_assign(k++, std::move(m));
    ValidateAgainstTable();
    isFinish = true;
}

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

const Monster& GameDataManager::GetMonsterDataDictionary(int32_t num) const {
    auto it = monsterDic.find(num);
    if (it != monsterDic.end()) return it->second;
    // Callers only pass indices of the table; fall back to the first monster rather than crash.
    Log::Error("monster " + std::to_string(num) + " is not in the monster table");
    return monsterDic.begin()->second;
}

void GameDataManager::SettingData() {
    DataInfo fresh;
    fresh.haveMonsterDic.clear();
    dataInfo = std::move(fresh);
}

void GameDataManager::LoadData() {
    if (!store.HasKey("monsterIndex")) {
        SettingData();
        dataInfo.haveMonsterDic.emplace(0, 0);
        loadedFromSave = false;
        SaveData();
        return;
    }
    loadedFromSave = true;
    DataInfo d;  // first-run values, kept for any key that cannot be read
    const SaveStore& s = store;
    auto dict = [&](std::string_view k) { return s.GetIntDict(k); };
    auto int32 = [&](std::string_view k) { return s.GetInt(k); };
    auto int64 = [&](std::string_view k) { return s.GetLong(k); };
    auto boolean = [&](std::string_view k) { return s.GetBool(k); };
    auto text = [&](std::string_view k) { return s.GetText(k); };

    ReadKey(s, "haveMonsterDic", d.haveMonsterDic, dict, "an int32 dictionary");
    ReadKey(s, "monsterSpiritStoneDic", d.monsterSpiritStoneDic, dict, "an int32 dictionary");
    ReadKey(s, "monsterIndex", d.monsterIndex, int32, "an int32");
    ReadKey(s, "wave", d.wave, int32, "an int32");
    ReadArray(s, "upgradeLevel", d.upgradeLevel);
    ReadKey(s, "isFirstConnect", d.isFirstConnect, boolean, "a bool");
    ReadKey(s, "isBgmOn", d.isBgmOn, boolean, "a bool");
    ReadKey(s, "isEffectOn", d.isEffectOn, boolean, "a bool");
    ReadKey(s, "saveTime", d.saveTime, text, "a text");
    ReadArray(s, "questCount", d.questCount);
    ReadArray(s, "questLv", d.questLv);
    ReadKey(s, "itemDamage", d.itemDamage, int32, "an int32");
    ReadKey(s, "itemGold", d.itemGold, int32, "an int32");
    ReadKey(s, "itemSpeed", d.itemSpeed, int32, "an int32");
    ReadKey(s, "gold", d.gold, int64, "an int64");
    ReadKey(s, "diamond", d.diamond, int64, "an int64");

    // Values of the right type but outside what the game can produce take their first-run value.
    const DataInfo firstRun;
    if (d.haveMonsterDic.empty()) {
        Log::Warning("save key 'haveMonsterDic' is empty; monster 0 is owned from the start");
        d.haveMonsterDic.emplace(0, 0);
    }
    if (d.wave < 0 || d.wave > DefineConst::MAX_STAGE) {
        Log::Warning("save key 'wave' is " + std::to_string(d.wave) + ", beyond the last stage; using its first-run value");
        d.wave = firstRun.wave;
    }
    std::array<int32_t, DataInfo::ARRAY_LENGTH> zeros{};
    std::array<int32_t, DataInfo::ARRAY_LENGTH> powerFloor{};
    powerFloor[ToIndex(UpgradeType::Power)] = 1;
    std::array<int32_t, DataInfo::ARRAY_LENGTH> unbounded;
    unbounded.fill(INT32_MAX);
    ResetOutOfRange("upgradeLevel", d.upgradeLevel, firstRun.upgradeLevel, powerFloor, UPGRADE_LEVEL_MAX);
    ResetOutOfRange("questCount", d.questCount, firstRun.questCount, zeros, unbounded);
    ResetOutOfRange("questLv", d.questLv, firstRun.questLv, zeros, unbounded);
    for (auto [key, field] : {std::pair<const char*, int32_t*>{"itemDamage", &d.itemDamage},
                              {"itemGold", &d.itemGold},
                              {"itemSpeed", &d.itemSpeed}})
        if (*field < 0) {
            Log::Warning(std::string("save key '") + key + "' is negative; using its first-run value");
            *field = 0;
        }
    if (d.gold >= DefineConst::MAX_HAVE_GOLD) d.gold = DefineConst::MAX_HAVE_GOLD;
    if (d.gold < 0) {
        Log::Warning("save key 'gold' is negative; using its first-run value");
        d.gold = 0;
    }
    if (d.diamond < 0) {
        Log::Warning("save key 'diamond' is negative; using its first-run value");
        d.diamond = 0;
    } else if (d.diamond > DefineConst::MAX_HAVE_DIAMOND) {
        Log::Warning("save key 'diamond' is above the cap; using the cap");
        d.diamond = DefineConst::MAX_HAVE_DIAMOND;
    }
    std::erase_if(d.monsterSpiritStoneDic, [](const auto& entry) {
        if (entry.second >= 0) return false;
        Log::Warning("save key 'monsterSpiritStoneDic' holds a negative count for monster " +
                     std::to_string(entry.first) + "; dropped");
        return true;
    });

    if (auto saved = s.GetText("SaveTime")) {
        d.saveTime = *saved;
    } else {
        store.Set("SaveTime", FormatLocalTime(GetWorld().Now()));
        if (auto back = s.GetText("SaveTime")) d.saveTime = *back;
    }
    dataInfo = std::move(d);
}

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
        dataInfo.haveMonsterDic.emplace(0, 0);
    }
}

void GameDataManager::SaveData() {
    const DataInfo& d = dataInfo;
    auto array = [](const DataInfo::LevelArray& a) { return IntArray(a.begin(), a.end()); };
    const std::pair<std::string, SaveValue> entries[] = {
        {"haveMonsterDic", IntDict(d.haveMonsterDic.begin(), d.haveMonsterDic.end())},
        {"monsterSpiritStoneDic", IntDict(d.monsterSpiritStoneDic.begin(), d.monsterSpiritStoneDic.end())},
        {"monsterIndex", d.monsterIndex},
        {"wave", d.wave},
        {"upgradeLevel", array(d.upgradeLevel)},
        {"questCount", array(d.questCount)},
        {"questLv", array(d.questLv)},
        {"gold", d.gold},
        {"diamond", d.diamond},
        {"isFirstConnect", d.isFirstConnect},
        {"isBgmOn", d.isBgmOn},
        {"isEffectOn", d.isEffectOn},
        {"saveTime", d.saveTime},
        {"itemDamage", d.itemDamage},
        {"itemGold", d.itemGold},
        {"itemSpeed", d.itemSpeed},
        {"SaveTime", d.saveTime},
    };
    if (store.SetMany(entries)) {
        ++savesWritten;
    } else {
        ++saveFailures;
        Log::Error("saving the player state failed: " + store.LastError());
    }
}

void GameDataManager::ShowFullGoodsWarning() {
    Log::Info(std::string(DefineText::WARNING_TEXT[ToIndex(WarningType::FullGoods)]));
    if (UIManager* ui = UIManager::Instance()) ui->WarningMessage(WarningType::FullGoods, false);
}

namespace {
// Adds `delta` to a balance held between 0 and `cap`; true when the sum reached the cap. The sum
// saturates instead of wrapping for any int64 input.
bool AddCapped(int64_t& balance, int64_t delta, int64_t cap) {
    if (delta > 0 && balance > INT64_MAX - delta)
        balance = INT64_MAX;
    else if (delta < 0 && balance < INT64_MIN - delta)
        balance = INT64_MIN;
    else
        balance += delta;
    const bool full = balance > cap - 1;
    if (full) balance = cap;
    if (balance <= 0) balance = 0;
    return full;
}
}  // namespace

void GameDataManager::SetGold(int64_t value) {
    if (AddCapped(dataInfo.gold, value, DefineConst::MAX_HAVE_GOLD)) ShowFullGoodsWarning();
    onUpdateGoodsUI.Raise(dataInfo.gold, dataInfo.diamond);
}

void GameDataManager::SetDiamond(int64_t value) {
    if (AddCapped(dataInfo.diamond, value, DefineConst::MAX_HAVE_DIAMOND)) ShowFullGoodsWarning();
    onUpdateGoodsUI.Raise(dataInfo.gold, dataInfo.diamond);
}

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
        case BuffType::DamageBuff: return dataInfo.itemDamage;
        case BuffType::DoubleBuff: return dataInfo.itemGold;
        case BuffType::SpeedBuff: return dataInfo.itemSpeed;
        case BuffType::Max: break;
    }
    return 0;
}

// --- level tables ---

int64_t GameDataManager::LoadUpgradeDamage() const {
    return dbMonsterDamage.ValueAt(dataInfo.upgradeLevel[ToIndex(UpgradeType::Power)], POWER_TABLE_WIDTH);
}

int64_t GameDataManager::LoadNextUpgradeDamage() const {
    const int32_t next = dataInfo.upgradeLevel[ToIndex(UpgradeType::Power)] + 1;
    if (next > DefineConst::MAX_POWER_LEVEL) return 0;
    return dbMonsterDamage.ValueAt(next, POWER_TABLE_WIDTH);
}

int64_t GameDataManager::LoadMonsterUpgradeCost(int32_t level) const {
    return dbMonsterCost.ValueAt(level, POWER_TABLE_WIDTH);
}

int64_t GameDataManager::LoadMonsterHaveGold(int32_t level) const {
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
    const auto bonus = static_cast<int64_t>(static_cast<double>(goldBonus) * 0.01) + 1;
    return base * bonus;
}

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
