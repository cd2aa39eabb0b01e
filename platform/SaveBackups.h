// Rolling copies of the save store in "<data directory>/backups": each a whole store file made
// with SQLite's online backup ("save-YYYYMMDD-HHMMSS[-n].sqlite", local time), the newest
// BACKUPS_KEPT kept and older ones removed. Owns the folder, the names and the pruning; when to
// make a copy is the data manager's and the program's business.
#pragma once

#include <chrono>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

namespace bh {

class SaveStore;

inline constexpr const char* BACKUP_DIR_NAME = "backups";
inline constexpr int BACKUPS_KEPT = 5;

struct BackupResult {
    std::filesystem::path file;  // the new copy; empty on failure
    std::string error;           // what went wrong, empty on success
};

// Copies `store` (a store on a file) into the backups folder beside its file, named by `when`,
// then removes all but the newest BACKUPS_KEPT copies. A copy is written under a temporary name
// and renamed when whole, so a half-made copy never counts as one.
BackupResult BackUpSave(const SaveStore& store, std::chrono::system_clock::time_point when);

// The copies in `dataDir`'s backups folder, oldest first.
std::vector<std::filesystem::path> ListBackups(const std::filesystem::path& dataDir);
// The time in a copy's name; nullopt for a name that is not a copy's.
std::optional<std::chrono::system_clock::time_point> BackupTime(const std::filesystem::path& file);

}  // namespace bh
