#include "platform/SaveBackups.h"

#include <algorithm>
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

struct Name {
    std::string stamp;
    int n = 0;
};

// "save-<stamp>[-n].sqlite" taken apart; nullopt for any other name.
std::optional<Name> ParseName(const std::string& name) {
    if (name.size() < PREFIX.size() + STAMP_LENGTH + SUFFIX.size() || !name.starts_with(PREFIX) ||
        !name.ends_with(SUFFIX))
        return std::nullopt;
    Name parsed;
    parsed.stamp = name.substr(PREFIX.size(), STAMP_LENGTH);
    for (std::size_t i = 0; i < STAMP_LENGTH; ++i)
        if (i == 8 ? parsed.stamp[i] != '-' : (parsed.stamp[i] < '0' || parsed.stamp[i] > '9')) return std::nullopt;
    const std::string rest =
        name.substr(PREFIX.size() + STAMP_LENGTH, name.size() - PREFIX.size() - STAMP_LENGTH - SUFFIX.size());
    if (!rest.empty()) {
        if (rest.size() < 2 || rest[0] != '-') return std::nullopt;
        const auto [end, ec] = std::from_chars(rest.data() + 1, rest.data() + rest.size(), parsed.n);
        if (ec != std::errc() || end != rest.data() + rest.size() || parsed.n < 1) return std::nullopt;
    }
    return parsed;
}

std::string Stamp(std::chrono::system_clock::time_point when) {
    const std::time_t t = std::chrono::system_clock::to_time_t(when);
    std::tm local{};
    localtime_r(&t, &local);
    char text[32];
    std::strftime(text, sizeof text, "%Y%m%d-%H%M%S", &local);
    return text;
}

}  // namespace

std::vector<fs::path> ListBackups(const fs::path& dataDir) {
    std::vector<std::pair<Name, fs::path>> found;
    std::error_code ec;
    for (const auto& entry : fs::directory_iterator(dataDir / BACKUP_DIR_NAME, ec)) {
        std::error_code typeError;
        if (!entry.is_regular_file(typeError)) continue;
        if (auto name = ParseName(entry.path().filename().string())) found.emplace_back(*name, entry.path());
    }
    std::sort(found.begin(), found.end(), [](const auto& a, const auto& b) {
        return std::tie(a.first.stamp, a.first.n) < std::tie(b.first.stamp, b.first.n);
    });
    std::vector<fs::path> files;
    for (auto& [name, path] : found) files.push_back(std::move(path));
    return files;
}

std::optional<std::chrono::system_clock::time_point> BackupTime(const fs::path& file) {
    const auto name = ParseName(file.filename().string());
    if (!name) return std::nullopt;
    std::tm local{};
    if (!strptime(name->stamp.c_str(), "%Y%m%d-%H%M%S", &local)) return std::nullopt;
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
    const std::string stamp = Stamp(when);
    fs::path target;
    for (int n = 0; n < 1000 && target.empty(); ++n) {
        fs::path candidate = folder / (std::string(PREFIX) + stamp + (n == 0 ? "" : "-" + std::to_string(n)) +
                                       std::string(SUFFIX));
        if (!fs::exists(candidate, ec)) target = candidate;
    }
    if (target.empty()) {
        result.error = "no free backup name for " + stamp + " in " + folder.string();
        Log::Warning(result.error);
        return result;
    }
    const fs::path partial = fs::path(target.string() + ".partial");
    if (std::string failure = store.BackupTo(partial); !failure.empty()) {
        fs::remove(partial, ec);
        result.error = "cannot back up the save into " + target.string() + ": " + failure;
        Log::Warning(result.error);
        return result;
    }
    fs::rename(partial, target, ec);
    if (ec) {
        fs::remove(partial, ec);
        result.error = "cannot back up the save into " + target.string() + ": " + ec.message();
        Log::Warning(result.error);
        return result;
    }
    result.file = target;
    Log::Info("backed up the save to " + target.string());

    std::vector<fs::path> all = ListBackups(dataDir);
    for (std::size_t i = 0; i + BACKUPS_KEPT < all.size(); ++i) fs::remove(all[i], ec);
    return result;
}

}  // namespace bh
