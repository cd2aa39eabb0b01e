#include "platform/SaveBackups.h"

#include <algorithm>
#include <array>
#include <charconv>
#include <ctime>
#include <tuple>

#include "engine/Log.h"
#include "platform/SaveStore.h"

namespace bh {
namespace {

namespace fs = std::filesystem;

constexpr std::string_view PREFIX = "save-";
constexpr std::string_view SUFFIX = ".sqlite";
constexpr std::size_t STAMP_LENGTH = 15;  // YYYYMMDD-HHMMSS
constexpr std::size_t SEQUENCE_WIDTH = 6;     // written at least this wide, so names list in order
constexpr std::size_t SEQUENCE_MAX_DIGITS = 9;
constexpr std::string_view PARTIAL = ".partial";
// What a half-made copy leaves: the copy itself and the journals SQLite keeps beside it.
constexpr std::array<std::string_view, 4> PARTIAL_ENDINGS = {"", "-journal", "-wal", "-shm"};

struct Name {
    int64_t sequence = 0;  // 0 for a name without one (an older build's)
    std::string stamp;
    int n = 0;             // an older build's number of a second copy in one second
};

bool IsStamp(std::string_view stamp) {
    if (stamp.size() != STAMP_LENGTH) return false;
    for (std::size_t i = 0; i < STAMP_LENGTH; ++i)
        if (i == 8 ? stamp[i] != '-' : (stamp[i] < '0' || stamp[i] > '9')) return false;
    return true;
}

// "save-<sequence>-<stamp>.sqlite" or "save-<stamp>[-n].sqlite" taken apart; nullopt for any other name.
std::optional<Name> ParseName(std::string_view name) {
    if (name.size() < PREFIX.size() + STAMP_LENGTH + SUFFIX.size() || !name.starts_with(PREFIX) ||
        !name.ends_with(SUFFIX))
        return std::nullopt;
    const std::string_view body = name.substr(PREFIX.size(), name.size() - PREFIX.size() - SUFFIX.size());
    Name parsed;
    // With a sequence: digits, '-', the stamp.
    if (body.size() > STAMP_LENGTH + 1) {
        const std::string_view digits = body.substr(0, body.size() - STAMP_LENGTH - 1);
        const std::string_view stamp = body.substr(body.size() - STAMP_LENGTH);
        if (body[digits.size()] == '-' && IsStamp(stamp) && !digits.empty() && digits.size() <= SEQUENCE_MAX_DIGITS) {
            const auto [end, ec] = std::from_chars(digits.data(), digits.data() + digits.size(), parsed.sequence);
            if (ec == std::errc() && end == digits.data() + digits.size() && parsed.sequence >= 1) {
                parsed.stamp = std::string(stamp);
                return parsed;
            }
        }
    }
    // An older build's: the stamp, perhaps "-n".
    const std::string_view stamp = body.substr(0, STAMP_LENGTH);
    if (!IsStamp(stamp)) return std::nullopt;
    parsed.stamp = std::string(stamp);
    const std::string_view rest = body.substr(STAMP_LENGTH);
    if (!rest.empty()) {
        if (rest.size() < 2 || rest[0] != '-') return std::nullopt;
        const auto [end, ec] = std::from_chars(rest.data() + 1, rest.data() + rest.size(), parsed.n);
        if (ec != std::errc() || end != rest.data() + rest.size() || parsed.n < 1) return std::nullopt;
    }
    return parsed;
}

bool Older(const Name& a, const Name& b) {
    return std::tie(a.sequence, a.stamp, a.n) < std::tie(b.sequence, b.stamp, b.n);
}

std::string Stamp(std::chrono::system_clock::time_point when) {
    const std::time_t t = std::chrono::system_clock::to_time_t(when);
    std::tm local{};
    localtime_r(&t, &local);
    char text[32];
    std::strftime(text, sizeof text, "%Y%m%d-%H%M%S", &local);
    return text;
}

std::string SequenceText(int64_t sequence) {
    std::string digits = std::to_string(sequence);
    if (digits.size() < SEQUENCE_WIDTH) digits.insert(0, SEQUENCE_WIDTH - digits.size(), '0');
    return digits;
}

struct Found {
    Name name;
    fs::path path;
};

std::vector<Found> FindCopies(const fs::path& dataDir) {
    std::vector<Found> found;
    std::error_code ec;
    for (const auto& entry : fs::directory_iterator(dataDir / BACKUP_DIR_NAME, ec)) {
        std::error_code typeError;
        if (!entry.is_regular_file(typeError)) continue;
        if (auto name = ParseName(entry.path().filename().string())) found.push_back({*name, entry.path()});
    }
    std::sort(found.begin(), found.end(), [](const Found& a, const Found& b) { return Older(a.name, b.name); });
    return found;
}

// Removes a file that is a half-made copy's; true when it was one and is gone.
bool RemoveIfHalfMade(const fs::path& path) {
    const std::string name = path.filename().string();
    for (std::string_view ending : PARTIAL_ENDINGS) {
        const std::string tail = std::string(PARTIAL) + std::string(ending);
        if (!name.ends_with(tail) || !ParseName(std::string_view(name).substr(0, name.size() - tail.size())))
            continue;
        std::error_code ec;
        fs::remove(path, ec);
        if (ec) {
            Log::Warning("cannot remove the half-made backup " + path.string() + ": " + ec.message());
            return false;
        }
        return true;
    }
    return false;
}

}  // namespace

int RemoveHalfMadeBackups(const fs::path& dataDir) {
    int removed = 0;
    std::error_code ec;
    std::vector<fs::path> candidates;
    for (const auto& entry : fs::directory_iterator(dataDir / BACKUP_DIR_NAME, ec)) {
        std::error_code typeError;
        if (entry.is_regular_file(typeError)) candidates.push_back(entry.path());
    }
    for (const fs::path& path : candidates) removed += RemoveIfHalfMade(path) ? 1 : 0;
    if (removed > 0)
        Log::Info("removed " + std::to_string(removed) + " file(s) of backups cut off half-made in " +
                  (dataDir / BACKUP_DIR_NAME).string());
    return removed;
}

std::vector<fs::path> ListBackups(const fs::path& dataDir) {
    std::vector<fs::path> files;
    for (Found& found : FindCopies(dataDir)) files.push_back(std::move(found.path));
    return files;
}

std::optional<std::chrono::system_clock::time_point> BackupTime(const fs::path& file) {
    const auto name = ParseName(file.filename().string());
    if (!name) return std::nullopt;
    std::tm local{};
    if (!strptime(name->stamp.c_str(), "%Y%m%d-%H%M%S", &local)) return std::nullopt;
    // A negative value makes mktime work out whether daylight saving time applied at that local
    // time.
    local.tm_isdst = -1;
    const std::time_t t = std::mktime(&local);
    if (t == static_cast<std::time_t>(-1)) return std::nullopt;
    return std::chrono::system_clock::from_time_t(t);
}

BackupResult BackUpSave(const SaveStore& store, std::chrono::system_clock::time_point when) {
    BackupResult result;
    if (store.File().empty()) {
        result.error = "a store in memory has no backups";
        return result;
    }
    const fs::path dataDir = store.File().parent_path();
    const fs::path folder = dataDir / BACKUP_DIR_NAME;
    std::error_code ec;
    fs::create_directories(folder, ec);
    if (ec) {
        result.error = "cannot make the backups folder " + folder.string() + ": " + ec.message();
        Log::Warning(result.error);
        return result;
    }
    std::vector<Found> copies = FindCopies(dataDir);
    const int64_t sequence = copies.empty() ? 1 : copies.back().name.sequence + 1;
    const fs::path target =
        folder / (std::string(PREFIX) + SequenceText(sequence) + "-" + Stamp(when) + std::string(SUFFIX));
    if (fs::exists(target, ec)) {  // only a name of a later sequence than every copy can be chosen
        result.error = "cannot back up the save: " + target.string() + " exists already";
        Log::Warning(result.error);
        return result;
    }
    // Under the directory's lock no other copy is being made: a partial file of this name is left
    // from one cut off.
    const fs::path partial = fs::path(target.string() + std::string(PARTIAL));
    for (std::string_view ending : PARTIAL_ENDINGS) RemoveIfHalfMade(fs::path(partial.string() + std::string(ending)));
    if (std::string failure = store.BackupTo(partial); !failure.empty()) {
        for (std::string_view ending : PARTIAL_ENDINGS) RemoveIfHalfMade(fs::path(partial.string() + std::string(ending)));
        result.error = "cannot back up the save into " + target.string() + ": " + failure;
        Log::Warning(result.error);
        return result;
    }
    fs::rename(partial, target, ec);
    if (ec) {
        RemoveIfHalfMade(partial);
        result.error = "cannot back up the save into " + target.string() + ": " + ec.message();
        Log::Warning(result.error);
        return result;
    }
    result.file = target;
    Log::Info("backed up the save to " + target.string());

    copies = FindCopies(dataDir);
    std::size_t excess = copies.size() > static_cast<std::size_t>(BACKUPS_KEPT)
                             ? copies.size() - static_cast<std::size_t>(BACKUPS_KEPT)
                             : 0;
    for (std::size_t i = 0; i < copies.size() && excess > 0; ++i) {
        if (copies[i].path == target) continue;
        fs::remove(copies[i].path, ec);
        if (ec) Log::Warning("cannot remove the old backup " + copies[i].path.string() + ": " + ec.message());
        --excess;
    }
    return result;
}

}  // namespace bh
