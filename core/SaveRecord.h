// The player state as the save store holds it: the 17 entries the data manager writes, in its
// order, and the safe reading of a stored save into a record (a key that is missing, of another
// type or out of range keeps its first-run value, with a log line naming the key). Owns no store
// and no timing: the data manager decides when to read and write; the program's export and
// import of a save use the same two.
#pragma once

#include <chrono>
#include <string>
#include <utility>
#include <vector>

#include "core/DataInfo.h"
#include "platform/SaveStore.h"

namespace bh {

using SaveEntries = std::vector<std::pair<std::string, SaveValue>>;

// "monsterIndex" doubles as the marker that a save exists.
inline constexpr const char* SAVE_MARKER_KEY = "monsterIndex";
bool HasSave(const SaveStore& store);
SaveEntries ToSaveEntries(const DataInfo& info);
// Reads a stored save; "SaveTime" (when it holds a text) wins over "saveTime". Monster indices are
// checked against the monster table later, by the data manager.
DataInfo ReadSave(const SaveStore& store);

// The game's own rules for a whole record taken from outside (an imported file), beyond the type
// and range checks of its text: the current monster is owned, every upgrade level lies within its
// table, and saveTime is "1" (never set) or a date and time not after `now`. Empty when it keeps
// them, else the first rule broken, naming the key.
std::string GameRuleFault(const DataInfo& info, std::chrono::system_clock::time_point now);

}  // namespace bh
