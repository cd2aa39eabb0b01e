// The cloud copy's text form of the player state: one JSON object keyed by the field names of
// DataInfo, the two dictionaries as objects with decimal member names. Reading checks every value
// it takes (type, range, array length, monster indices) and refuses the whole text on the first
// fault, naming the key; a missing key keeps the new record's value, an unknown key is ignored.
#pragma once

#include <functional>
#include <string>
#include <string_view>

#include "core/DataInfo.h"

namespace bh {

std::string DataInfoToJson(const DataInfo& info);

// Fills `out` from `text` and returns an empty text; or returns what is wrong and where, leaving
// `out` as it was. `isMonster` tells the monster indices of the monster table.
std::string DataInfoFromJson(std::string_view text, const std::function<bool(int32_t)>& isMonster, DataInfo& out);

}  // namespace bh
