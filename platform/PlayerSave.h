// Opening the player's save in a data directory whose lock the caller holds: clears what a backup
// cut off half-made left behind, and tells a first run (no save and no backup) from a damaged save.
// A save that is missing, empty (no tables, or no save in it) or unreadable while backups exist is
// damaged: what is there is kept aside (never deleted) and the newest backup that opens and passes
// the checks is copied into its place. A save or backup of a newer format stops start-up. Owns this
// decision only; the file format is the save store's, the copies the backups'.
#pragma once

#include <filesystem>
#include <memory>
#include <string>
#include <string_view>

#include "platform/SaveStore.h"

namespace bh {

struct PlayerSaveResult {
    std::unique_ptr<SaveStore> store;  // null: start-up must stop; `error` says why in one line
    std::string error;
    std::string note;                  // one line the player should hear (a save restored or kept aside), or empty
    std::filesystem::path movedAside;  // where a damaged save was kept, empty if none
    std::filesystem::path restoredFrom;  // the backup copied into place, empty if none
};

// `markerKey` is the key whose presence says that a store holds a save.
PlayerSaveResult OpenPlayerSave(const std::filesystem::path& saveFile, std::string_view markerKey);

}  // namespace bh
