// The cloud copy of the player state: loads the saved game "BrinehulkCloudData" from the games
// service and makes it the local state (saved at once), writes the current state to it when the
// player asks, and restarts the program so that every part starts again from the stored state.
// Survives scene changes. The saved games themselves belong to the games service; the record and
// its local save to the data manager; the text form to online/CloudData.h.
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "engine/Engine.h"
#include "platform/GamesService.h"

namespace bh {

class CloudManager : public Behaviour {
public:
    static CloudManager* Instance() { return instance; }
    static constexpr std::string_view FILE_NAME = "BrinehulkCloudData";

    explicit CloudManager(GamesService& service) : games(service) {}

    bool isProcessing = false;
    // False when the program has no games service (GameSettings): loads and saves say so.
    bool present = true;
    std::string loadedData;

    void CloudLoad();
    // The hook called after each important change; it performs no cloud operation.
    void CloudSave() {}
    // Writes the current player state to the cloud copy (signs in first when signed out).
    void SaveToCloud();
    void RestartApp();
    // Applies a loaded text; true when it became the player state (an empty text or a refused one: false).
    bool StringToGameInfo(const std::string& localData);
    void Init();
    void LoadFromCloud(std::function<void(const std::string&)> afterLoadAction);

protected:
    void Awake() override;
    void OnDestroy() override;

private:
    Routine LoadRoutine(std::function<void(const std::string&)> afterLoadAction);
    void OnFileOpenToLoad(SavedGameRequestStatus status, const SavedGameMetadata& metaData);
    void OnGameLoad(SavedGameRequestStatus status, const std::vector<uint8_t>& bytes);
    void OnFileOpenToSave(SavedGameRequestStatus status, const SavedGameMetadata& metaData);

    static inline CloudManager* instance = nullptr;
    GamesService& games;
    bool readThisLoad = false;  // the running load read the game's data
    std::shared_ptr<bool> alive = std::make_shared<bool>(true);
};

}  // namespace bh
