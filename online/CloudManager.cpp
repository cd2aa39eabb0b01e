#include "online/CloudManager.h"

#include "core/DefineConst.h"
#include "core/GameDataManager.h"
#include "online/CloudData.h"
#include "online/GoogleManager.h"
#include "platform/Restart.h"

namespace bh {
namespace {

void AskSignIn() {
    if (GoogleManager* google = GoogleManager::Instance()) google->LoginGPGS();
}

}  // namespace

void CloudManager::Awake() {
    instance = this;
    GetWorld().DontDestroyOnLoad(Object());
}

// Callbacks may still arrive after this point. The false flag stops them while the object exists,
// and the expired weak pointer stops them once the member is gone.
void CloudManager::OnDestroy() {
    *alive = false;
    // Awake replaces the pointer without a check, so an older manager that goes away must not
    // clear a newer one.
    if (instance == this) instance = nullptr;
}

void CloudManager::Init() {
    games.ConfigureDefaultClient();  // the local service always hands out ID tokens
    games.EnableDebugLog(true);
    games.Activate();
}

void CloudManager::CloudLoad() {
    LoadFromCloud([this](const std::string& text) { StringToGameInfo(text); });
}

void CloudManager::LoadFromCloud(std::function<void(const std::string&)> afterLoadAction) {
    if (!present) {
        GoogleManager::SayAbsent();
        return;
    }
    if (!games.IsSignedIn() || isProcessing) {
        AskSignIn();
        return;
    }
    StartCoroutine(LoadRoutine(std::move(afterLoadAction)));
}

// The action is taken by value because the coroutine frame must own it across the waits; a
// reference could dangle by then.
Routine CloudManager::LoadRoutine(std::function<void(const std::string&)> afterLoadAction) {
    // Both flags are set before the open request. Set after it, they would undo the work of a
    // callback that ran inside the call, and the wait below would not end.
    isProcessing = true;
    readThisLoad = false;
    Log::Debug("Loading game progress from the cloud.");
    std::weak_ptr<bool> life = alive;
    games.OpenWithAutomaticConflictResolution(
        std::string(FILE_NAME), DataSource::ReadCacheOrNetwork, ConflictResolutionStrategy::UseLongestPlaytime,
        [this, life](SavedGameRequestStatus status, const SavedGameMetadata& metaData) {
            if (!life.expired() && *life.lock()) OnFileOpenToLoad(status, metaData);
        });
    while (isProcessing) co_await NextFrame{};
    // loadedData may still hold the text of an earlier load or save, so readThisLoad decides
    // whether the action runs, not the text.
    if (readThisLoad && afterLoadAction) afterLoadAction(loadedData);
}

void CloudManager::OnFileOpenToLoad(SavedGameRequestStatus status, const SavedGameMetadata& metaData) {
    if (status != SavedGameRequestStatus::Success) {
        Log::Debug("CloudManager: the cloud copy could not be opened; nothing is loaded");
        // Clearing the flag releases the waiting coroutine; readThisLoad is still false, so the
        // action is skipped. On success the flag stays set until OnGameLoad.
        isProcessing = false;
        return;
    }
    std::weak_ptr<bool> life = alive;
    games.ReadBinaryData(metaData, [this, life](SavedGameRequestStatus readStatus, const std::vector<uint8_t>& bytes) {
        if (!life.expired() && *life.lock()) OnGameLoad(readStatus, bytes);
    });
}

void CloudManager::OnGameLoad(SavedGameRequestStatus status, const std::vector<uint8_t>& bytes) {
    // A successful read of zero bytes counts as nothing read, so an empty saved game does not
    // touch the local state.
    if (status == SavedGameRequestStatus::Success && !bytes.empty()) {
        loadedData.assign(bytes.begin(), bytes.end());
        readThisLoad = true;
    }
    isProcessing = false;
}

bool CloudManager::StringToGameInfo(const std::string& localData) {
    if (localData.empty()) return false;
    GameDataManager* data = GameDataManager::Instance();
    if (!data) {
        Log::Warning("CloudManager: no game scene to take the cloud copy; nothing is applied");
        return false;
    }
    const auto& monsters = data->monsterDic;
    const auto isMonster = [&monsters](int32_t index) {
        // With no monster table loaded the check falls back to the plain range: 0 and
        // MAX_MONSTER_INDEX pass, -1 does not.
        return monsters.empty() ? index >= 0 && index <= DefineConst::MAX_MONSTER_INDEX : monsters.contains(index);
    };
    // Parsing goes into a fresh record, so a refused text leaves the live state alone. Keys
    // missing from an accepted text get the defaults of a new record, not the player's current
    // values.
    DataInfo restored;
    if (const std::string error = DataInfoFromJson(localData, isMonster, restored); !error.empty()) {
        Log::Warning("CloudManager: the cloud copy " + std::string(FILE_NAME) + " is refused, nothing changed: " + error);
        return false;
    }
    data->SetDataInfo(restored);
    data->SaveData();
    data->FlushSaves();  // on disk before the restart that follows
    Log::Info("CloudManager: the cloud copy is the player state now; it takes full effect after a restart");
    return true;
}

void CloudManager::SaveToCloud() {
    if (!present) {
        GoogleManager::SayAbsent();
        return;
    }
    if (!games.IsSignedIn()) {
        AskSignIn();
        return;
    }
    GameDataManager* data = GameDataManager::Instance();
    if (!data || isProcessing) return;
    loadedData = DataInfoToJson(data->dataInfo);
    isProcessing = true;
    std::weak_ptr<bool> life = alive;
    games.OpenWithAutomaticConflictResolution(
        std::string(FILE_NAME), DataSource::ReadCacheOrNetwork, ConflictResolutionStrategy::UseLongestPlaytime,
        [this, life](SavedGameRequestStatus status, const SavedGameMetadata& metaData) {
            if (!life.expired() && *life.lock()) OnFileOpenToSave(status, metaData);
        });
}

void CloudManager::OnFileOpenToSave(SavedGameRequestStatus status, const SavedGameMetadata& metaData) {
    if (status != SavedGameRequestStatus::Success) {
        Log::Debug("CloudManager: the cloud copy could not be opened; nothing is written");
        isProcessing = false;
        return;
    }
    std::vector<uint8_t> bytes(loadedData.begin(), loadedData.end());
    std::weak_ptr<bool> life = alive;
    games.CommitUpdate(metaData, SavedGameMetadataUpdate{}, std::move(bytes),
                       [this, life](SavedGameRequestStatus commitStatus, const SavedGameMetadata&) {
                           if (life.expired() || !*life.lock()) return;
                           if (commitStatus != SavedGameRequestStatus::Success)
                               Log::Debug("CloudManager: the cloud copy was not written");
                           // Cleared after success and failure alike, and only once the commit has
                           // answered, so no second operation overlaps it.
                           isProcessing = false;
                       });
}

void CloudManager::RestartApp() { RestartApplication(); }

}  // namespace bh
