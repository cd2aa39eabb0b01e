// Rolling copies of the save store in "<data directory>/backups": each a whole store file made
// with SQLite's online backup, named "save-<sequence>-YYYYMMDD-HHMMSS.sqlite" (local time). The
// sequence, one above the highest in the folder, orders the copies by when they were made, so a
// clock set wrong orders nothing wrong; copies named by older builds ("save-YYYYMMDD-HHMMSS[-n]
// .sqlite") count as older than any with a sequence. The newest BACKUPS_KEPT are kept. Owns the
// folder, the names, the pruning and the clearing of half-made copies; when to make a copy is the
// data manager's and the program's business, and what to do with one the player save's.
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

// Copies `store` (a store on a file) into the backups folder beside its file, its name's time
// taken from `when`, then removes all but the newest BACKUPS_KEPT copies (never the new one). A
// copy is written under a temporary name ("<name>.partial") and renamed when whole, so a half-made
// copy never counts as one. The caller holds the data directory's lock.
BackupResult BackUpSave(const SaveStore& store, std::chrono::system_clock::time_point when);

// Removes what a copy cut off by a crash or kill leaves in `dataDir`'s backups folder (a copy's
// ".partial" file and its journal); only under the data directory's lock, when no copy can be
// under way. Returns how many files it removed; files it cannot remove are logged.
int RemoveHalfMadeBackups(const std::filesystem::path& dataDir);

// The whole copies in `dataDir`'s backups folder, oldest (first made) first.
std::vector<std::filesystem::path> ListBackups(const std::filesystem::path& dataDir);
// The time in a copy's name; nullopt for a name that is not a copy's.
std::optional<std::chrono::system_clock::time_point> BackupTime(const std::filesystem::path& file);

}  // namespace bh
