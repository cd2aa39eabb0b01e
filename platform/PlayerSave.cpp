#include "platform/PlayerSave.h"

#include <fcntl.h>
#include <unistd.h>

#include <array>
#include <vector>

#include "engine/Log.h"
#include "platform/SaveBackups.h"

namespace bh {
namespace {

namespace fs = std::filesystem;

constexpr std::string_view RESTORING = ".restoring";
constexpr std::array<const char*, 3> SIBLINGS = {"-wal", "-shm", "-journal"};

bool Exists(const fs::path& path) {
    std::error_code ec;
    return fs::symlink_status(path, ec).type() != fs::file_type::not_found;
}

fs::path WithSuffix(const fs::path& path, std::string_view suffix) {
    return fs::path(path.native() + std::string(suffix));
}

bool IsEmptyFile(const fs::path& path) {
    std::error_code ec;
    if (!fs::is_regular_file(path, ec)) return false;
    const std::uintmax_t size = fs::file_size(path, ec);
    return !ec && size == 0;
}

// A journal with something in it may hold the save's pages: the store must read it.
bool HasContent(const fs::path& path) {
    return Exists(path) && !IsEmptyFile(path);
}

// Flushes a file or directory to the disk; false when it cannot.
bool Sync(const fs::path& path, bool directory) {
    const int fd = ::open(path.c_str(), (directory ? O_RDONLY | O_DIRECTORY : O_RDWR) | O_CLOEXEC);
    if (fd < 0) return false;
    const bool ok = ::fsync(fd) == 0;
    ::close(fd);
    return ok;
}

// Copies `backup` into place as `saveFile`: into a temporary file beside it, flushed, then renamed,
// so a crash leaves either no save (and the next start restores again) or the whole copy.
std::string CopyIntoPlace(const fs::path& backup, const fs::path& saveFile) {
    const fs::path temporary = WithSuffix(saveFile, RESTORING);
    std::error_code ec;
    fs::copy_file(backup, temporary, fs::copy_options::overwrite_existing, ec);
    if (ec) return "cannot copy " + backup.string() + " to " + temporary.string() + ": " + ec.message();
    if (!Sync(temporary, false)) {
        fs::remove(temporary, ec);
        return "cannot flush " + temporary.string() + " to the disk";
    }
    fs::rename(temporary, saveFile, ec);
    if (ec) {
        fs::remove(temporary, ec);
        return "cannot rename " + temporary.string() + " to " + saveFile.string() + ": " + ec.message();
    }
    Sync(saveFile.parent_path(), true);
    return {};
}

}  // namespace

PlayerSaveResult OpenPlayerSave(const fs::path& saveFile, std::string_view markerKey) {
    PlayerSaveResult result;
    const fs::path dataDir = saveFile.parent_path();
    RemoveHalfMadeBackups(dataDir);
    // A copy into place cut off before its rename: the backup it came from is still there.
    if (std::error_code ec; Exists(WithSuffix(saveFile, RESTORING))) fs::remove(WithSuffix(saveFile, RESTORING), ec);

    const std::vector<fs::path> backups = ListBackups(dataDir);
    std::string damage;  // what is wrong with the save, when it is damaged
    std::error_code ec;
    if (!backups.empty() && !Exists(saveFile)) {
        damage = "the save " + saveFile.string() + " is missing";
    } else if (!backups.empty() && IsEmptyFile(saveFile) && !HasContent(WithSuffix(saveFile, "-wal"))) {
        damage = "the save " + saveFile.string() + " is empty (0 bytes)";
    } else {
        SaveStore::OpenResult opened = SaveStore::Open(saveFile);
        if (!opened.store) {
            result.error = opened.error;
            return result;
        }
        result.movedAside = opened.movedAside;
        const bool holdsSave = opened.store->HasKey(markerKey);
        if (backups.empty() || (holdsSave && opened.movedAside.empty())) {
            if (!opened.movedAside.empty())
                result.note = "the save could not be read and was kept as " + opened.movedAside.string() +
                              "; there is no backup of it; a new game begins";
            else if (!opened.error.empty())
                result.note = opened.error;
            result.store = std::move(opened.store);
            return result;
        }
        damage = opened.movedAside.empty()
                     ? "the save " + saveFile.string() + " holds no game"
                     : "the save could not be read and was kept as " + opened.movedAside.string();
        opened.store.reset();  // the fresh store made in place of a moved file, or the empty one
    }

    // Whatever is still in place (an empty file, a store without a game, journals left) is kept
    // aside, so that the copy does not meet another file's journal; the fresh store made in place
    // of a file already kept aside is this program's own and holds nothing.
    if (!result.movedAside.empty()) {
        fs::remove(saveFile, ec);
        for (const char* suffix : SIBLINGS) fs::remove(WithSuffix(saveFile, suffix), ec);
    }
    bool leftovers = Exists(saveFile);
    for (const char* suffix : SIBLINGS) leftovers = leftovers || Exists(WithSuffix(saveFile, suffix));
    if (leftovers) {
        fs::path movedTo;
        if (std::string failure = SaveStore::MoveAside(saveFile, movedTo); !failure.empty()) {
            result.error = damage + ", and it could not be kept aside: " + failure;
            return result;
        }
        if (result.movedAside.empty()) {
            result.movedAside = movedTo;
            damage += " and was kept as " + movedTo.string();
        }
    }

    std::string skipped;
    for (auto it = backups.rbegin(); it != backups.rend(); ++it) {
        const SaveStore::Verification check = SaveStore::Verify(*it, markerKey);
        if (check.newer) {
            result.error = damage + "; its newest backup " + it->string() + " was " + check.reason;
            return result;
        }
        if (!check.ok && !check.content) {
            result.error = damage + "; the backup " + it->string() + " cannot be read: " + check.reason;
            return result;
        }
        if (!check.ok) {
            skipped += "; skipped the backup " + it->string() + " (" + check.reason + ")";
            continue;
        }
        if (std::string failure = CopyIntoPlace(*it, saveFile); !failure.empty()) {
            result.error = damage + "; restoring the backup failed: " + failure;
            return result;
        }
        SaveStore::OpenResult opened = SaveStore::Open(saveFile);
        if (!opened.store || !opened.movedAside.empty()) {
            result.error = damage + "; the restored backup " + it->string() + " did not open: " + opened.error;
            return result;
        }
        result.store = std::move(opened.store);
        result.restoredFrom = *it;
        result.note = damage + skipped + "; restored the newest good backup, " + it->string();
        Log::Warning(result.note);
        return result;
    }
    SaveStore::OpenResult fresh = SaveStore::Open(saveFile);
    if (!fresh.store) {
        result.error = damage + skipped + "; " + fresh.error;
        return result;
    }
    result.store = std::move(fresh.store);
    result.note = damage + skipped + "; no backup could be restored; a new game begins";
    Log::Warning(result.note);
    return result;
}

}  // namespace bh
