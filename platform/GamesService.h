// The platform games service, local edition: a local account on this machine (no network; its
// random id is made on the first run and kept in the data directory), its Ed25519-signed ID token
// for the backend's federated login (the private key stays in the data directory), leaderboard scores and achievements kept
// locally, and saved games kept in a directory beside the save ("the platform's cloud"), with the
// platform's conflict rules. Completions are delivered on the main thread by Poll(), as the
// platform's own callbacks would arrive; a setting can make sign-in fail. The leaderboard and
// achievement screens are recorded as requests for the scene to show; drawing them is not ours.
#pragma once

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <map>
#include <string>
#include <utility>
#include <vector>

namespace bh {

inline constexpr const char* CLOUD_DIR_NAME = "cloud";            // saved games, under the data dir
inline constexpr const char* GAMES_PROFILE_FILE_NAME = "games_profile.json";  // scores, achievements
inline constexpr const char* GAMES_ACCOUNT_FILE_NAME = "games_account.json";  // this installation's account
inline constexpr std::size_t SAVED_GAME_MAX_BYTES = 3 * 1024 * 1024;

enum class SavedGameRequestStatus { Success, AuthenticationError, BadInputError, InternalError, TimeoutError };
enum class DataSource { ReadCacheOrNetwork, ReadNetworkOnly };
enum class ConflictResolutionStrategy { UseLongestPlaytime, UseMostRecentlySaved, UseOriginal };

// What the service says of one saved game; handed to ReadBinaryData / CommitUpdate after an open.
struct SavedGameMetadata {
    std::string filename;
    std::string version;       // the version that was opened (others were resolved away)
    std::string description;
    std::chrono::milliseconds totalTimePlayed{0};
    int64_t lastModifiedMs = 0;  // Unix milliseconds; 0 for a game never written
    bool isOpen = false;
};

// Changes to a saved game's metadata at commit; an empty update changes nothing but the data.
struct SavedGameMetadataUpdate {
    bool setDescription = false;
    std::string description;
    bool setPlayedTime = false;
    std::chrono::milliseconds playedTime{0};
};

struct LeaderboardEntry {
    std::string accountId;
    std::string displayName;
    int64_t score = 0;
};

struct AchievementState {
    double percent = 0.0;  // 0..100
    bool unlocked = false;  // reached 100
};

class GamesService {
public:
    using Clock = std::function<std::chrono::system_clock::time_point()>;

    struct Config {
        bool failSignIn = false;         // every sign-in completes with failure (tests, offline play)
        // Empty: this installation's own account, made at random on the first run and kept in
        // games_account.json in the data directory (in memory only without one).
        std::string accountId;
        std::string displayName = "Player";
    };
    // Where the account keeps its data; apart from Config so that existing brace-initialised
    // account settings stay complete.
    struct Storage {
        // Where the saved games and the profile live; empty: kept in memory for this run only.
        std::filesystem::path dataDir;
        // The ID-token private key (Ed25519, PEM); empty: the key file of dataDir, made on first use
        // (service/IdToken.h). No key at all (no dataDir either): GetIdToken() hands out nothing.
        std::string idTokenPrivateKey;
        Clock clock;  // empty: the system clock
        std::string deviceId = "this-device";  // names the versions this device writes
    };

    GamesService();
    explicit GamesService(Config settings);
    GamesService(Config settings, Storage storage);

    // The client configuration the game asks for at start-up (the default one); the local edition
    // keeps the account settings it was made with.
    void ConfigureDefaultClient() { clientConfigured = true; }
    bool IsClientConfigured() const { return clientConfigured; }
    void EnableDebugLog(bool on) { debugLog = on; }
    void Activate() { activated = true; }
    bool IsActivated() const { return activated; }

    bool IsSignedIn() const { return signedIn; }
    const std::string& AccountId() const { return config.accountId; }
    const std::string& DisplayName() const { return config.displayName; }
    // Starts a sign-in; `completion(success)` runs in a later Poll, never inside this call.
    void SignIn(std::function<void(bool)> completion);
    void SignOut() { signedIn = false; }

    // The signed-in account's ID token (Ed25519 signed, one hour valid); empty when signed out
    // or when there is no signing key.
    std::string GetIdToken() const;
    // The public half of the signing key (PEM), for a backend that is to trust this service's
    // tokens; empty when there is no key.
    std::string IdTokenPublicKey() const;

    void ShowLeaderboardUI() { screenRequests.emplace_back("leaderboard"); }
    void ShowAchievementsUI() { screenRequests.emplace_back("achievements"); }
    // Raises an achievement's progress (0..100, never lowered; 100 unlocks it) while signed in.
    // Every request is also recorded in ReportedProgress(), signed in or not.
    void ReportProgress(std::string achievementId, double percent);
    // Keeps the best score of this account on the board (ignored when signed out).
    void SubmitScore(const std::string& leaderboardId, int64_t score);
    std::vector<LeaderboardEntry> LeaderboardScores(const std::string& leaderboardId) const;
    const std::map<std::string, AchievementState>& Achievements() const { return achievements; }

    // Saved games. Every completion runs in a later Poll. Signed out: AuthenticationError. A name
    // is 1..100 of [A-Za-z0-9._~-]; anything else: BadInputError.
    using OpenCompletion = std::function<void(SavedGameRequestStatus, const SavedGameMetadata&)>;
    using ReadCompletion = std::function<void(SavedGameRequestStatus, const std::vector<uint8_t>&)>;
    // Opens (creating when missing) the saved game; when the cloud holds conflicting versions the
    // strategy picks one (longest playtime: the greatest total play time, ties to the latest
    // written) and the others are removed.
    void OpenWithAutomaticConflictResolution(const std::string& name, DataSource source,
                                             ConflictResolutionStrategy strategy, OpenCompletion completion);
    // Reads an opened game; a game never written reads as no bytes with Success.
    void ReadBinaryData(const SavedGameMetadata& game, ReadCompletion completion);
    // Writes the data (at most SAVED_GAME_MAX_BYTES) and the metadata update to an opened game,
    // closing it.
    void CommitUpdate(const SavedGameMetadata& game, const SavedGameMetadataUpdate& update,
                      std::vector<uint8_t> data, OpenCompletion completion);
    // Puts a version written elsewhere into the cloud (another device syncing): the next open
    // meets a conflict. For tests and tools; returns false when it could not be stored.
    bool AddVersionFromDevice(const std::string& name, const std::string& deviceId, const std::vector<uint8_t>& data,
                              std::chrono::milliseconds playedTime);
    // The number of versions held for a saved game (more than one: a conflict is pending).
    std::size_t VersionCount(const std::string& name) const;

    // Delivers finished requests; the owner calls it once per frame on the main thread.
    void Poll();

    const std::vector<std::string>& ScreenRequests() const { return screenRequests; }
    const std::vector<std::pair<std::string, double>>& ReportedProgress() const { return progress; }

private:
    struct Version {
        std::string id;
        std::vector<uint8_t> data;
        std::string description;
        std::chrono::milliseconds playedTime{0};
        int64_t modifiedMs = 0;
    };

    Config config;
    Storage storage;
    bool clientConfigured = false;
    bool debugLog = false;
    bool activated = false;
    bool signedIn = false;
    std::vector<std::function<void(bool)>> pending;
    std::vector<std::function<void()>> completions;
    std::vector<std::string> screenRequests;
    std::vector<std::pair<std::string, double>> progress;
    std::map<std::string, AchievementState> achievements;
    std::map<std::string, std::map<std::string, LeaderboardEntry>> leaderboards;
    std::map<std::string, std::vector<Version>> memoryCloud;  // used when there is no dataDir
    int64_t versionCounter = 0;
    mutable bool keyLoaded = false;
    mutable std::string privateKey;
    mutable std::string publicKey;

    void LoadKey() const;
    void LoadAccount();

    std::chrono::system_clock::time_point Now() const;
    std::filesystem::path GameDir(const std::string& name) const;
    std::vector<Version> LoadVersions(const std::string& name) const;
    bool StoreVersion(const std::string& name, const Version& version);
    void RemoveVersion(const std::string& name, const std::string& versionId);
    void LoadProfile();
    void SaveProfile() const;
};

}  // namespace bh
