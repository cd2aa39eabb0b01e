// The player's saved state: one plain record of every field that survives a restart. Owned by the
// data manager; other parts read and change its fields directly. The field names are also the keys
// of the save store and of the cloud copy. Holds no behaviour beyond its first-run values.
#pragma once

#include <array>
#include <cstdint>
#include <map>
#include <string>

namespace bh {

struct DataInfo {
    static constexpr std::size_t ARRAY_LENGTH = 10;
    using LevelArray = std::array<int32_t, ARRAY_LENGTH>;

    int32_t monsterIndex = 0;
    int32_t wave = 0;
    std::map<int32_t, int32_t> monsterSpiritStoneDic;
    std::map<int32_t, int32_t> haveMonsterDic;
    LevelArray upgradeLevel{1, 0, 0, 0, 0, 0, 0, 0, 0, 0};
    LevelArray questCount{};
    LevelArray questLv{};
    int64_t gold = 0;
    int64_t diamond = 0;
    bool isFirstConnect = true;
    bool isBgmOn = true;
    bool isEffectOn = true;
    std::string saveTime = "1";
    int32_t itemDamage = 0;
    int32_t itemGold = 0;
    int32_t itemSpeed = 0;

    friend bool operator==(const DataInfo&, const DataInfo&) = default;
};

}  // namespace bh
