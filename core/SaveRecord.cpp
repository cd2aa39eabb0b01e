#include "core/SaveRecord.h"

#include <algorithm>
#include <array>
#include <climits>
#include <string_view>

#include "core/DefineConst.h"
#include "core/Enums.h"
#include "engine/Log.h"
#include "core/TimeText.h"

namespace bh {
namespace {

// The highest stored level each upgrade may hold; elements 8 and 9 belong to no upgrade.
constexpr std::array<int32_t, DataInfo::ARRAY_LENGTH> UPGRADE_LEVEL_MAX{
    DefineConst::MAX_POWER_LEVEL, DefineConst::MAX_CRITICAL_LEVEL, DefineConst::MAX_CRITICAL_DAMAGE_LEVEL,
    DefineConst::MAX_BUFF_LEVEL,  DefineConst::MAX_BUFF_LEVEL,     DefineConst::MAX_BUFF_LEVEL,
    DefineConst::MAX_BOOST_LEVEL, DefineConst::MAX_BOOST_LEVEL,    INT32_MAX,
    INT32_MAX};

// The store may know the key but not its type; the text then says "an unreadable value" rather
// than naming one.
std::string KindOf(const SaveStore& store, std::string_view key) {
    const auto type = store.TypeOf(key);
    return type ? "a value of type " + std::string(ToName(*type)) : "an unreadable value";
}

// Called after a getter came back empty, to tell a missing key from one that holds another type.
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
    // Tests whether a value came back, not the value itself, so a stored 0 or false is taken over
    // like any other.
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
    // The field has a fixed length, so copying a longer stored array would write past its end. An
    // array of another length is ignored as a whole instead of being copied in part.
    if (stored->size() != field.size()) {
        Log::Warning("save key '" + std::string(key) + "' holds " + std::to_string(stored->size()) +
                     " values, not " + std::to_string(field.size()) + "; using its first-run value");
        return;
    }
    std::copy(stored->begin(), stored->end(), field.begin());
}

// Both bounds are inclusive and belong to the element at the same position. Only the offending
// element is reset; its neighbours keep their stored levels.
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

bool HasSave(const SaveStore& store) { return store.HasKey(SAVE_MARKER_KEY); }

SaveEntries ToSaveEntries(const DataInfo& d) {
    auto array = [](const DataInfo::LevelArray& a) { return IntArray(a.begin(), a.end()); };
    // The key names must match those in ReadSave, or the value falls back to its first-run state
    // on the next load. The same d.saveTime goes out under both "saveTime" and "SaveTime".
    return {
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
}

DataInfo ReadSave(const SaveStore& store) {
    DataInfo d;  // first-run values, kept for any key that cannot be read
    const SaveStore& s = store;
    // These wrap the store's typed getters so that ReadKey can serve several types; the getter
    // passed must fit the type of the field.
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
    // The returned record thus has at least one owned monster. Monster::CalcDropStone looks only
    // at the keys of this dictionary, so there the entry {0, 0} counts as owning monster 0.
    if (d.haveMonsterDic.empty()) {
        Log::Warning("save key 'haveMonsterDic' is empty; monster 0 is owned from the start");
        d.haveMonsterDic.emplace(0, 0);
    }
    // MAX_STAGE itself is still a valid wave.
    if (d.wave < 0 || d.wave > DefineConst::MAX_STAGE) {
        Log::Warning("save key 'wave' is " + std::to_string(d.wave) + ", beyond the last stage; using its first-run value");
        d.wave = firstRun.wave;
    }
    std::array<int32_t, DataInfo::ARRAY_LENGTH> zeros{};
    std::array<int32_t, DataInfo::ARRAY_LENGTH> powerFloor{};
    // Power is the one upgrade that starts at 1: a stored Power level of 0 is reset, while 0 is
    // accepted for the other elements.
    powerFloor[ToIndex(UpgradeType::Power)] = 1;
    std::array<int32_t, DataInfo::ARRAY_LENGTH> unbounded;
    // An upper limit of INT32_MAX can never be exceeded, so the quest arrays are checked for
    // negative values only.
    unbounded.fill(INT32_MAX);
    ResetOutOfRange("upgradeLevel", d.upgradeLevel, firstRun.upgradeLevel, powerFloor, UPGRADE_LEVEL_MAX);
    ResetOutOfRange("questCount", d.questCount, firstRun.questCount, zeros, unbounded);
    ResetOutOfRange("questLv", d.questLv, firstRun.questLv, zeros, unbounded);
    // The pairs hold pointers into `d`, so writing through `field` changes the record although the
    // pairs themselves are copies.
    for (auto [key, field] : {std::pair<const char*, int32_t*>{"itemDamage", &d.itemDamage},
                              {"itemGold", &d.itemGold},
                              {"itemSpeed", &d.itemSpeed}})
        if (*field < 0) {
            Log::Warning(std::string("save key '") + key + "' is negative; using its first-run value");
            *field = 0;
        }
    // Too much gold is cut to the cap rather than reset, so the player keeps as much as the game
    // allows; a negative amount becomes 0.
    if (d.gold > DefineConst::MAX_HAVE_GOLD) {
        Log::Warning("save key 'gold' is above the cap; using the cap");
        d.gold = DefineConst::MAX_HAVE_GOLD;
    }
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
    // Only negative counts are removed; an entry with count 0 stays. The predicate also writes the
    // log line, once for each dropped entry.
    std::erase_if(d.monsterSpiritStoneDic, [](const auto& entry) {
        if (entry.second >= 0) return false;
        Log::Warning("save key 'monsterSpiritStoneDic' holds a negative count for monster " +
                     std::to_string(entry.first) + "; dropped");
        return true;
    });

    // Must follow the read of "saveTime" above, whose value it replaces. It bypasses ReadKey, so
    // when "SaveTime" is missing or not a text the earlier value stays and nothing is logged.
    if (auto saved = s.GetText("SaveTime")) d.saveTime = *saved;
    return d;
}

std::string GameRuleFault(const DataInfo& d, std::chrono::system_clock::time_point now) {
    if (!d.haveMonsterDic.contains(d.monsterIndex))
        return "key \"monsterIndex\" is " + std::to_string(d.monsterIndex) + ", a monster not in \"haveMonsterDic\"";
    for (std::size_t i = 0; i < d.upgradeLevel.size(); ++i) {
        const int32_t floor = i == ToIndex(UpgradeType::Power) ? 1 : 0;
        if (d.upgradeLevel[i] < floor || d.upgradeLevel[i] > UPGRADE_LEVEL_MAX[i])
            return "key \"upgradeLevel\" element " + std::to_string(i) + " is " + std::to_string(d.upgradeLevel[i]) +
                   ", not a level from " + std::to_string(floor) + " to " + std::to_string(UPGRADE_LEVEL_MAX[i]);
    }
    if (d.saveTime != "1") {
        const auto time = ParseLocalTime(d.saveTime);
        if (!time) return "key \"saveTime\" is not a date and time of the form 2026-06-15 12:00:00";
        if (*time > now) return "key \"saveTime\" is " + d.saveTime + ", in the future";
    }
    return {};
}

}  // namespace bh
