#include "online/CloudData.h"

#include <charconv>
#include <cstdint>
#include <limits>
#include <optional>

#include <nlohmann/json.hpp>

#include "core/DefineConst.h"
#include "kit/JsonText.h"

namespace bh {
namespace {

using nlohmann::json;

// JSON member names are texts, so the number keys are written as such: 3 → 5 becomes {"3":5}.
// MonsterMap parses them back.
nlohmann::json IntMap(const std::map<int32_t, int32_t>& map) {
    json object = json::object();
    for (const auto& [key, value] : map) object[std::to_string(key)] = value;
    return object;
}

// Reads JSON values into a record; the first fault is kept in `error` and ends the reading.
class Reader {
public:
    // Keeps references to both arguments, so they have to outlive the reader; a temporary function
    // object would not.
    Reader(const json& root, const std::function<bool(int32_t)>& monster) : object(root), isMonster(monster) {}

    // Empty means no fault so far.
    std::string error;

    template <typename T>
    void Int(const char* key, T& field, int64_t min, int64_t max) {
        const json* v = Find(key);
        // Null stands for a missing key as well as for an earlier fault; either way the field
        // keeps its value.
        if (!v) return;
        int64_t value = 0;
        if (!AsInt(*v, min, max, value)) return Fail(key, "is not a whole number from " + std::to_string(min) + " to " + std::to_string(max));
        // The cast does not check anything, so the bounds given by the caller have to fit T.
        field = static_cast<T>(value);
    }

    void Bool(const char* key, bool& field) {
        const json* v = Find(key);
        if (!v) return;
        if (!v->is_boolean()) return Fail(key, "is not true or false");
        field = v->get<bool>();
    }

    void Text(const char* key, std::string& field) {
        const json* v = Find(key);
        if (!v) return;
        if (!v->is_string()) return Fail(key, "is not a text");
        field = v->get<std::string>();
    }

    void Array(const char* key, DataInfo::LevelArray& field, int64_t max) {
        const json* v = Find(key);
        if (!v) return;
        if (!v->is_array() || v->size() != field.size())
            return Fail(key, "is not an array of " + std::to_string(field.size()) + " numbers");
        // Collected apart from the field, so a bad later element does not leave the field half
        // overwritten.
        DataInfo::LevelArray read{};
        for (std::size_t i = 0; i < read.size(); ++i) {
            int64_t value = 0;
            if (!AsInt((*v)[i], 0, max, value))
                return Fail(key, "element " + std::to_string(i) + " is not a whole number from 0 to " + std::to_string(max));
            read[i] = static_cast<int32_t>(value);
        }
        field = read;
    }

    // Monster index → count; `zeroValues` for the owned-monster set, whose values are always 0.
    void MonsterMap(const char* key, std::map<int32_t, int32_t>& field, bool zeroValues) {
        const json* v = Find(key);
        if (!v) return;
        if (!v->is_object()) return Fail(key, "is not an object of monster indices");
        std::map<int32_t, int32_t> read;
        for (auto it = v->begin(); it != v->end(); ++it) {
            const std::string& name = it.key();
            int32_t index = 0;
            const auto [end, err] = std::from_chars(name.data(), name.data() + name.size(), index);
            // The whole member name has to be a number: "12" parses, "12a" stops before the end
            // and "a" sets an error. isMonster comes last, when `index` is known to hold the
            // parsed value.
            if (name.empty() || err != std::errc{} || end != name.data() + name.size() || !isMonster(index))
                return Fail(key, "member " + jsontext::Brief(json(name)) + " is not a monster index of the monster table");
            int64_t value = 0;
            // For the owned-monster set the range shrinks to 0 alone, so {"3":1} is refused there
            // but is a valid count in the other map.
            if (!AsInt(it.value(), 0, zeroValues ? 0 : std::numeric_limits<int32_t>::max(), value))
                return Fail(key, "member \"" + name + "\" holds " + jsontext::Brief(it.value()) + (zeroValues ? " (not 0)" : " (not a count)"));
            read[index] = static_cast<int32_t>(value);
        }
        field = std::move(read);
    }

    void Monster(const char* key, int32_t& field) {
        const json* v = Find(key);
        if (!v) return;
        int64_t value = 0;
        // The range has to be tested before the cast: 4294967297 would turn into 1 and could pass
        // as an existing monster.
        if (!AsInt(*v, std::numeric_limits<int32_t>::min(), std::numeric_limits<int32_t>::max(), value) ||
            !isMonster(static_cast<int32_t>(value)))
            return Fail(key, "is not a monster index of the monster table: " + jsontext::Brief(*v));
        field = static_cast<int32_t>(value);
    }

private:
    const json* Find(const char* key) const {
        // Makes the first fault final: once it is set, the later calls find nothing, change no
        // field and cannot replace the message.
        if (!error.empty()) return nullptr;
        const auto it = object.find(key);
        return it == object.end() ? nullptr : &*it;
    }

    // The unsigned case is tested first because is_number_integer is true for unsigned values too.
    // Without the limit, 18446744073709551615 would turn into -1 and could slip into a range that
    // allows negatives. Numbers stored as floating point, such as 3.0, are refused.
    static bool AsInt(const json& v, int64_t min, int64_t max, int64_t& out) {
        if (v.is_number_unsigned()) {
            const uint64_t u = v.get<uint64_t>();
            if (u > static_cast<uint64_t>(std::numeric_limits<int64_t>::max())) return false;
            out = static_cast<int64_t>(u);
        } else if (v.is_number_integer()) {
            out = v.get<int64_t>();
        } else {
            return false;
        }
        return out >= min && out <= max;
    }

    void Fail(const char* key, const std::string& what) { error = "key \"" + std::string(key) + "\" " + what; }

    const json& object;
    const std::function<bool(int32_t)>& isMonster;
};

}  // namespace

// The key names are repeated in DataInfoFromJson and have to stay the same in both; a key renamed
// on one side only would be read as missing and fall back to its default.
std::string DataInfoToJson(const DataInfo& info) {
    json j = json::object();
    j["monsterIndex"] = info.monsterIndex;
    j["wave"] = info.wave;
    j["monsterSpiritStoneDic"] = IntMap(info.monsterSpiritStoneDic);
    j["haveMonsterDic"] = IntMap(info.haveMonsterDic);
    j["upgradeLevel"] = info.upgradeLevel;
    j["questCount"] = info.questCount;
    j["questLv"] = info.questLv;
    j["gold"] = info.gold;
    j["diamond"] = info.diamond;
    j["isFirstConnect"] = info.isFirstConnect;
    j["isBgmOn"] = info.isBgmOn;
    j["isEffectOn"] = info.isEffectOn;
    j["saveTime"] = info.saveTime;
    j["itemDamage"] = info.itemDamage;
    j["itemGold"] = info.itemGold;
    j["itemSpeed"] = info.itemSpeed;
    return jsontext::Dump(j);  // a stored text that is not UTF-8 must not end the save
}

// Returns an empty text on success, otherwise the parser's error or the first fault found.
std::string DataInfoFromJson(std::string_view text, const std::function<bool(int32_t)>& isMonster, DataInfo& out) {
    std::string error;
    const std::optional<json> parsed = jsontext::Parse(text, error);
    if (!parsed) return error;
    const json& root = *parsed;
    // Looking up a key in an array or a number finds nothing, so without this test a text such as
    // [] would pass as a record of defaults.
    if (!root.is_object()) return "not a JSON object but " + std::string(root.type_name());

    constexpr int64_t INT32_MAX_VALUE = std::numeric_limits<int32_t>::max();
    DataInfo info;  // the new record's values for every key the text lacks
    Reader r(root, isMonster);
    // The order of these calls decides which fault is reported when the text has several.
    r.Monster("monsterIndex", info.monsterIndex);
    r.Int("wave", info.wave, 0, DefineConst::MAX_STAGE);
    r.MonsterMap("monsterSpiritStoneDic", info.monsterSpiritStoneDic, false);
    r.MonsterMap("haveMonsterDic", info.haveMonsterDic, true);
    r.Array("upgradeLevel", info.upgradeLevel, INT32_MAX_VALUE);
    r.Array("questCount", info.questCount, INT32_MAX_VALUE);
    r.Array("questLv", info.questLv, INT32_MAX_VALUE);
    r.Int("gold", info.gold, 0, DefineConst::MAX_HAVE_GOLD);
    r.Int("diamond", info.diamond, 0, DefineConst::MAX_HAVE_DIAMOND);
    r.Bool("isFirstConnect", info.isFirstConnect);
    r.Bool("isBgmOn", info.isBgmOn);
    r.Bool("isEffectOn", info.isEffectOn);
    r.Text("saveTime", info.saveTime);
    r.Int("itemDamage", info.itemDamage, 0, INT32_MAX_VALUE);
    r.Int("itemGold", info.itemGold, 0, INT32_MAX_VALUE);
    r.Int("itemSpeed", info.itemSpeed, 0, INT32_MAX_VALUE);
    // Must come before the move: fields read ahead of the fault are already changed in `info`, and
    // the caller must not get such a mixture.
    if (!r.error.empty()) return r.error;
    out = std::move(info);
    return {};
}

}  // namespace bh
