#include "platform/GamesService.h"

#include <nlohmann/json.hpp>

#include <algorithm>
#include <cmath>
#include <fstream>
#include <iterator>

#include "engine/Log.h"
#include "kit/Crypto.h"
#include "kit/IdToken.h"

namespace bh {
namespace {

using json = nlohmann::json;

// Accepts 1 to 100 ASCII letters, digits and . _ ~ - only. The name becomes a directory name in
// GameDir, so path separators must not pass. The explicit ranges keep the answer independent of
// the locale.
bool ValidGameName(const std::string& name) {
    if (name.empty() || name.size() > 100) return false;
    return std::all_of(name.begin(), name.end(), [](char c) {
        return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '.' || c == '_' ||
               c == '~' || c == '-';
    });
}

// Turns a device id into the middle part of a version id: each byte other than an ASCII letter or
// digit becomes '_', and 40 characters at most are kept. "My PC-1" gives "My_PC_1"; replacing '-'
// too leaves the dash as the separator between the parts of a version id. An empty id becomes
// "device".
std::string SafeDeviceId(const std::string& id) {
    std::string out;
    for (char c : id) out += ((c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9')) ? c : '_';
    return out.empty() ? std::string("device") : out.substr(0, 40);
}

// `ok` tells a file that could not be opened from an empty one: both return no bytes, but the
// empty file sets it true.
std::vector<uint8_t> ReadAll(const std::filesystem::path& file, bool& ok) {
    std::ifstream in(file, std::ios::binary);
    ok = static_cast<bool>(in);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

// Writes through a temporary file and a rename, so a version is never half written.
bool WriteAll(const std::filesystem::path& file, const void* data, std::size_t size) {
    // The temporary file sits beside the target, so the rename stays within one directory.
    const std::filesystem::path temp = file.string() + ".tmp";
    {
        // The inner scope closes the stream before the rename below moves the file.
        std::ofstream out(temp, std::ios::binary | std::ios::trunc);
        out.write(static_cast<const char*>(data), static_cast<std::streamsize>(size));
        if (!out) return false;
    }
    std::error_code ec;
    std::filesystem::rename(temp, file, ec);
    return !ec;
}

// Applied to the id read back from the account file; anything outside these characters or over 128
// of them counts as an unreadable account.
bool IsAccountId(const std::string& id) {
    return !id.empty() && id.size() <= 128 && std::all_of(id.begin(), id.end(), [](char c) {
        return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '.' || c == '_' ||
               c == '-';
    });
}

int64_t UnixMs(std::chrono::system_clock::time_point t) {
    return std::chrono::duration_cast<std::chrono::milliseconds>(t.time_since_epoch()).count();
}

}  // namespace

GamesService::GamesService() { LoadAccount(); }
GamesService::GamesService(Config settings) : config(std::move(settings)) { LoadAccount(); }
GamesService::GamesService(Config settings, Storage storage_)
    : config(std::move(settings)), storage(std::move(storage_)) {
    LoadAccount();
    LoadProfile();
}

// The installation's account id: read from the data directory, or made at random and kept there.
// An unreadable account file is kept aside (never deleted) and a new account begins.
void GamesService::LoadAccount() {
    // An id given in the settings wins, and the account file is then neither read nor written.
    if (!config.accountId.empty()) return;
    const std::string fresh = "p-" + RandomHex(16);
    if (storage.dataDir.empty()) {
        config.accountId = fresh;
        return;
    }
    const std::filesystem::path file = storage.dataDir / GAMES_ACCOUNT_FILE_NAME;
    bool ok = false;
    const std::vector<uint8_t> bytes = ReadAll(file, ok);
    if (ok) {
        // With exceptions turned off, malformed text parses to a discarded value, which is not an
        // object and so falls through to the unreadable case.
        const json account = json::parse(bytes.begin(), bytes.end(), nullptr, false);
        const json* id = account.is_object() && account.contains("accountId") ? &account["accountId"] : nullptr;
        if (id && id->is_string() && IsAccountId(id->get_ref<const std::string&>())) {
            config.accountId = id->get<std::string>();
            return;
        }
        std::filesystem::path aside = file;
        aside += ".unreadable";
        std::error_code ec;
        // Moving the old file away first matters because WriteAll below would replace it. A failed
        // rename is not reported separately.
        std::filesystem::rename(file, aside, ec);
        Log::Warning("games service: " + file.string() + " holds no account id; kept as " + aside.string() +
                     " and a new account begins");
    }
    // Set before the write, so the run has an account even when the file cannot be saved.
    config.accountId = fresh;
    const std::string text = json{{"accountId", fresh}}.dump(2) + "\n";
    std::error_code ec;
    std::filesystem::create_directories(storage.dataDir, ec);
    if (!WriteAll(file, text.data(), text.size()))
        Log::Error("games service: cannot write " + file.string() + "; the account lasts this run only");
}

std::chrono::system_clock::time_point GamesService::Now() const {
    // The clock from the storage settings, when there is one, replaces the system clock for
    // version times and token lifetimes alike.
    return storage.clock ? storage.clock() : std::chrono::system_clock::now();
}

// Nothing is decided here; the next Poll answers, and several waiting calls all get the same
// result.
void GamesService::SignIn(std::function<void(bool)> completion) { pending.push_back(std::move(completion)); }

void GamesService::LoadKey() const {
    // The key is looked up once, on first use. The flag is set before the attempt, so a failure is
    // logged once and not tried again; both keys then stay empty.
    if (keyLoaded) return;
    keyLoaded = true;
    if (!storage.idTokenPrivateKey.empty()) {
        // Deriving the public key doubles as the check of the private one: an empty result means
        // it is unusable, and privateKey is left empty.
        publicKey = IdTokenPublicKeyOf(storage.idTokenPrivateKey);
        if (publicKey.empty()) Log::Warning("games service: the ID token key given is not an Ed25519 private key");
        else privateKey = storage.idTokenPrivateKey;
    } else if (!storage.dataDir.empty()) {
        IdTokenKeyResult key = LoadOrCreateIdTokenKey(storage.dataDir);
        if (key.Ok()) {
            privateKey = std::move(key.keys.privatePem);
            publicKey = std::move(key.keys.publicPem);
        } else {
            Log::Warning("games service: no ID token signing key: " + key.error);
        }
    }
}

std::string GamesService::IdTokenPublicKey() const {
    LoadKey();
    return publicKey;
}

// Returns an empty string when not signed in or when there is no signing key, so callers must
// check for it.
std::string GamesService::GetIdToken() const {
    if (!signedIn) return {};
    LoadKey();
    if (privateKey.empty()) return {};
    // Token times are whole seconds: 1700000000999 ms becomes 1700000000.
    const int64_t now = UnixMs(Now()) / 1000;
    return SignIdToken({config.accountId, config.displayName, now, now + ID_TOKEN_LIFETIME_SECONDS}, privateKey);
}

void GamesService::ReportProgress(std::string achievementId, double percent) {
    // Every report is recorded as it came, including those the next line turns away.
    progress.emplace_back(achievementId, percent);
    // This comes before the map look-up, which would otherwise create an entry for an empty id or
    // a NaN report.
    if (!signedIn || std::isnan(percent) || achievementId.empty()) return;
    AchievementState& state = achievements[achievementId];
    // Progress never goes down: after 40, a report of 25 leaves 40, and 130 is clamped to 100,
    // which also unlocks. An unlocked achievement stays unlocked.
    state.percent = std::max(state.percent, std::clamp(percent, 0.0, 100.0));
    state.unlocked = state.unlocked || state.percent >= 100.0;
    SaveProfile();
}

void GamesService::SubmitScore(const std::string& leaderboardId, int64_t score) {
    if (!signedIn || leaderboardId.empty()) return;
    LeaderboardEntry& entry = leaderboards[leaderboardId][config.accountId];
    // The look-up above creates a missing entry, and an empty account id marks it as new. A first
    // score is then taken as it is, so -5 is kept instead of being compared with the entry's
    // initial score.
    const bool first = entry.accountId.empty();
    entry.accountId = config.accountId;
    entry.displayName = config.displayName;
    // Only the best score is kept, while the display name is refreshed even by a lower one.
    entry.score = first ? score : std::max(entry.score, score);
    SaveProfile();
}

std::vector<LeaderboardEntry> GamesService::LeaderboardScores(const std::string& leaderboardId) const {
    std::vector<LeaderboardEntry> out;
    if (auto it = leaderboards.find(leaderboardId); it != leaderboards.end())
        for (const auto& [account, entry] : it->second) out.push_back(entry);
    // Highest score first. The stable sort leaves equal scores in the order the board's container
    // gives them.
    std::stable_sort(out.begin(), out.end(), [](const auto& a, const auto& b) { return a.score > b.score; });
    return out;
}

// ---- Profile (scores and achievements) ----

void GamesService::LoadProfile() {
    // Loading is forgiving: a missing file is a normal first run, and a single malformed entry is
    // skipped without losing the others.
    if (storage.dataDir.empty()) return;
    bool ok = false;
    const std::vector<uint8_t> bytes = ReadAll(storage.dataDir / GAMES_PROFILE_FILE_NAME, ok);
    if (!ok) return;
    const json profile = json::parse(bytes.begin(), bytes.end(), nullptr, false);
    if (!profile.is_object()) {
        Log::Warning("games service: " + (storage.dataDir / GAMES_PROFILE_FILE_NAME).string() +
                     " is not a JSON object; scores and achievements start empty");
        return;
    }
    // `value` with a null default makes a missing field fail the type test. The tests must come
    // first, since `[]` on a const object requires the key to exist. The unlocked flag is taken
    // from the file, not worked out from the percentage; if missing, it is false.
    if (auto a = profile.find("achievements"); a != profile.end() && a->is_object())
        for (const auto& [id, state] : a->items())
            if (state.is_object() && state.value("percent", json()).is_number())
                achievements[id] = {std::clamp(state["percent"].get<double>(), 0.0, 100.0),
                                    state.value("unlocked", json()).is_boolean() && state["unlocked"].get<bool>()};
    // The account id is the key of each entry, so it is put back into the entry from there. Scores
    // must be integers; an entry with 12.5 is skipped.
    if (auto l = profile.find("leaderboards"); l != profile.end() && l->is_object())
        for (const auto& [board, entries] : l->items()) {
            if (!entries.is_object()) continue;
            for (const auto& [account, e] : entries.items())
                if (e.is_object() && e.value("score", json()).is_number_integer() && e.value("name", json()).is_string())
                    leaderboards[board][account] = {account, e["name"].get<std::string>(), e["score"].get<int64_t>()};
        }
}

// Writes the whole profile from memory each time, so entries LoadProfile skipped disappear from
// the file at the next save.
void GamesService::SaveProfile() const {
    if (storage.dataDir.empty()) return;
    json profile = {{"achievements", json::object()}, {"leaderboards", json::object()}};
    for (const auto& [id, state] : achievements)
        profile["achievements"][id] = {{"percent", state.percent}, {"unlocked", state.unlocked}};
    for (const auto& [board, entries] : leaderboards)
        for (const auto& [account, e] : entries) profile["leaderboards"][board][account] = {{"name", e.displayName}, {"score", e.score}};
    // The replace handler substitutes invalid UTF-8, in a display name for example, where the
    // default would throw.
    const std::string text = profile.dump(2, ' ', false, json::error_handler_t::replace);
    std::error_code ec;
    std::filesystem::create_directories(storage.dataDir, ec);
    if (!WriteAll(storage.dataDir / GAMES_PROFILE_FILE_NAME, text.data(), text.size()))
        Log::Error("games service: cannot write " + (storage.dataDir / GAMES_PROFILE_FILE_NAME).string());
}

// ---- Saved games ----

std::filesystem::path GamesService::GameDir(const std::string& name) const {
    return storage.dataDir / CLOUD_DIR_NAME / name;
}

// Gives copies of the stored versions, from memory in the order they were added or from disk
// sorted by id. Callers can therefore remove versions from storage while walking the result.
std::vector<GamesService::Version> GamesService::LoadVersions(const std::string& name) const {
    if (storage.dataDir.empty()) {
        auto it = memoryCloud.find(name);
        return it == memoryCloud.end() ? std::vector<Version>{} : it->second;
    }
    std::vector<Version> versions;
    std::error_code ec;
    // A game without a directory sets `ec` and yields an empty range, so it simply has no
    // versions.
    for (const auto& entry : std::filesystem::directory_iterator(GameDir(name), ec)) {
        const std::string file = entry.path().filename().string();
        static constexpr std::string_view SUFFIX = ".meta.json";
        // Versions are found by their metadata files: "170-pc-1.meta.json" gives the id
        // "170-pc-1". Data files and leftover ".tmp" files do not match the suffix.
        if (file.size() <= SUFFIX.size() || file.compare(file.size() - SUFFIX.size(), SUFFIX.size(), SUFFIX) != 0) continue;
        bool ok = false;
        const std::vector<uint8_t> metaBytes = ReadAll(entry.path(), ok);
        const json meta = json::parse(metaBytes.begin(), metaBytes.end(), nullptr, false);
        Version v;
        v.id = file.substr(0, file.size() - SUFFIX.size());
        bool dataOk = false;
        v.data = ReadAll(GameDir(name) / (v.id + ".data"), dataOk);
        // Both files must be readable and both times must be integers. A version that fails is
        // skipped but left on disk; a missing description is no failure.
        if (!ok || !dataOk || !meta.is_object() || !meta.value("playedTimeMs", json()).is_number_integer() ||
            !meta.value("modifiedMs", json()).is_number_integer()) {
            Log::Warning("games service: saved game version " + entry.path().string() + " is unreadable and was skipped");
            continue;
        }
        v.playedTime = std::chrono::milliseconds(meta["playedTimeMs"].get<int64_t>());
        v.modifiedMs = meta["modifiedMs"].get<int64_t>();
        v.description = meta.value("description", json()).is_string() ? meta["description"].get<std::string>() : "";
        versions.push_back(std::move(v));
    }
    // Directory order is unspecified, so sorting makes the choice between equal versions
    // repeatable. Ids compare as text: with the same time and device, "-10" comes before "-9".
    std::sort(versions.begin(), versions.end(), [](const Version& a, const Version& b) { return a.id < b.id; });
    return versions;
}

bool GamesService::StoreVersion(const std::string& name, const Version& version) {
    if (storage.dataDir.empty()) {
        memoryCloud[name].push_back(version);
        return true;
    }
    std::error_code ec;
    std::filesystem::create_directories(GameDir(name), ec);
    const json meta = {{"description", version.description},
                       {"playedTimeMs", static_cast<int64_t>(version.playedTime.count())},
                       {"modifiedMs", version.modifiedMs}};
    const std::string metaText = meta.dump(2, ' ', false, json::error_handler_t::replace);
    // Data first: a version counts once its metadata exists.
    return WriteAll(GameDir(name) / (version.id + ".data"), version.data.data(), version.data.size()) &&
           WriteAll(GameDir(name) / (version.id + ".meta.json"), metaText.data(), metaText.size());
}

void GamesService::RemoveVersion(const std::string& name, const std::string& versionId) {
    // A game opened without any version has an empty id, and there is nothing to remove for it.
    if (versionId.empty()) return;
    if (storage.dataDir.empty()) {
        std::erase_if(memoryCloud[name], [&](const Version& v) { return v.id == versionId; });
        return;
    }
    std::error_code ec;
    // The reverse order of StoreVersion: once the metadata is gone the version no longer counts,
    // even if the data file is left behind.
    std::filesystem::remove(GameDir(name) / (versionId + ".meta.json"), ec);
    std::filesystem::remove(GameDir(name) / (versionId + ".data"), ec);
}

std::size_t GamesService::VersionCount(const std::string& name) const { return LoadVersions(name).size(); }

void GamesService::OpenWithAutomaticConflictResolution(const std::string& name, DataSource,
                                                       ConflictResolutionStrategy strategy, OpenCompletion completion) {
    // The arguments are captured by value because the request runs in a later Poll; the service
    // itself is captured by pointer and must still exist then.
    completions.emplace_back([this, name, strategy, completion = std::move(completion)] {
        SavedGameMetadata meta;
        meta.filename = name;
        if (!signedIn) return completion(SavedGameRequestStatus::AuthenticationError, meta);
        if (!ValidGameName(name)) return completion(SavedGameRequestStatus::BadInputError, meta);
        std::vector<Version> versions = LoadVersions(name);
        if (!versions.empty()) {
            // Playtimes of 50 and 30 minutes pick the 50 under UseLongestPlaytime, and equal
            // playtimes go to the later save. UseOriginal takes the earliest modification time.
            auto better = [strategy](const Version& a, const Version& b) {  // is `a` preferred to `b`?
                switch (strategy) {
                    case ConflictResolutionStrategy::UseLongestPlaytime:
                        if (a.playedTime != b.playedTime) return a.playedTime > b.playedTime;
                        return a.modifiedMs > b.modifiedMs;
                    case ConflictResolutionStrategy::UseMostRecentlySaved: return a.modifiedMs > b.modifiedMs;
                    case ConflictResolutionStrategy::UseOriginal: return a.modifiedMs < b.modifiedMs;
                }
                return false;
            };
            // Only a strictly better version replaces the choice, so on a full tie the first one
            // stands.
            const Version* chosen = &versions.front();
            for (const Version& v : versions)
                if (better(v, *chosen)) chosen = &v;
            // Opening deletes the losing versions from storage for good. `chosen` stays valid
            // because it points into the local copy.
            for (const Version& v : versions)
                if (v.id != chosen->id) RemoveVersion(name, v.id);
            if (versions.size() > 1 && debugLog)
                Log::Debug("games service: resolved " + std::to_string(versions.size()) + " versions of " + name);
            meta.version = chosen->id;
            meta.description = chosen->description;
            meta.totalTimePlayed = chosen->playedTime;
            meta.lastModifiedMs = chosen->modifiedMs;
        }
        // A game with no versions also opens successfully, with an empty version id; reading it
        // gives no bytes and committing creates its first version.
        meta.isOpen = true;
        completion(SavedGameRequestStatus::Success, meta);
    });
}

void GamesService::ReadBinaryData(const SavedGameMetadata& game, ReadCompletion completion) {
    completions.emplace_back([this, game, completion = std::move(completion)] {
        // Static, so one empty vector serves every reply that carries no data.
        static const std::vector<uint8_t> NONE;
        if (!signedIn) return completion(SavedGameRequestStatus::AuthenticationError, NONE);
        if (!game.isOpen || !ValidGameName(game.filename)) return completion(SavedGameRequestStatus::BadInputError, NONE);
        if (game.version.empty()) return completion(SavedGameRequestStatus::Success, NONE);
        for (const Version& v : LoadVersions(game.filename))
            if (v.id == game.version) return completion(SavedGameRequestStatus::Success, v.data);
        // The opened version no longer exists or cannot be read, for example because a commit from
        // the same metadata has since replaced it.
        completion(SavedGameRequestStatus::InternalError, NONE);
    });
}

void GamesService::CommitUpdate(const SavedGameMetadata& game, const SavedGameMetadataUpdate& update,
                                std::vector<uint8_t> data, OpenCompletion completion) {
    completions.emplace_back([this, game, update, data = std::move(data), completion = std::move(completion)] {
        SavedGameMetadata meta = game;
        // Every outcome hands back closed metadata, even a failure, so the game must be opened
        // again before another read or commit with it.
        meta.isOpen = false;
        if (!signedIn) return completion(SavedGameRequestStatus::AuthenticationError, meta);
        if (!game.isOpen || !ValidGameName(game.filename) || data.size() > SAVED_GAME_MAX_BYTES)
            return completion(SavedGameRequestStatus::BadInputError, meta);
        Version v;
        v.modifiedMs = UnixMs(Now());
        // Time, device and counter: device "my pc" may give "1700000000000-my_pc-3". The counter
        // keeps two saves within the same millisecond apart.
        v.id = std::to_string(v.modifiedMs) + "-" + SafeDeviceId(storage.deviceId) + "-" + std::to_string(++versionCounter);
        v.data = data;
        // Fields the update does not set carry over from the metadata the game was opened with.
        v.description = update.setDescription ? update.description : game.description;
        v.playedTime = update.setPlayedTime ? update.playedTime : game.totalTimePlayed;
        if (!StoreVersion(game.filename, v)) {
            Log::Error("games service: cannot write the saved game " + game.filename);
            // Clears the data file that stays behind when only the metadata write failed. The
            // previous version has not been touched yet.
            RemoveVersion(game.filename, v.id);
            return completion(SavedGameRequestStatus::InternalError, meta);
        }
        // The old version goes only after the new one is stored. Just the version this commit
        // started from is removed; one added meanwhile by another device stays, and the next open
        // chooses between them.
        if (game.version != v.id) RemoveVersion(game.filename, game.version);
        meta.version = v.id;
        meta.description = v.description;
        meta.totalTimePlayed = v.playedTime;
        meta.lastModifiedMs = v.modifiedMs;
        completion(SavedGameRequestStatus::Success, meta);
    });
}

// Stores a version at once, without sign-in or Poll, and removes none. Beside an existing version
// it creates the conflict that the next open resolves.
bool GamesService::AddVersionFromDevice(const std::string& name, const std::string& deviceId,
                                        const std::vector<uint8_t>& data, std::chrono::milliseconds playedTime) {
    if (!ValidGameName(name) || data.size() > SAVED_GAME_MAX_BYTES) return false;
    Version v;
    v.modifiedMs = UnixMs(Now());
    v.id = std::to_string(v.modifiedMs) + "-" + SafeDeviceId(deviceId) + "-" + std::to_string(++versionCounter);
    v.data = data;
    v.playedTime = playedTime;
    return StoreVersion(name, v);
}

void GamesService::Poll() {
    // Sign-ins come before the saved-game requests, so requests queued in the same frame, or by a
    // sign-in completion, already see the new state.
    if (!pending.empty()) {
        std::vector<std::function<void(bool)>> done;
        // Swapping the queue out lets a completion call SignIn again without changing the vector
        // being walked; that call waits for the next Poll.
        done.swap(pending);
        const bool success = !config.failSignIn;
        // Once signed in, the service stays so: a later failing attempt reports false to its
        // completion but does not sign out.
        signedIn = signedIn || success;
        if (debugLog)
            Log::Debug(success ? "games service: signed in as " + config.accountId : "games service: sign-in failed");
        for (auto& completion : done)
            if (completion) completion(success);
    }
    if (!completions.empty()) {
        std::vector<std::function<void()>> done;
        // Requests made inside a completion land in the emptied queue and run at the next Poll, so
        // an open, read and commit chain takes one Poll per step.
        done.swap(completions);
        for (auto& completion : done) completion();
    }
}

}  // namespace bh
