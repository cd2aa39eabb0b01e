#include "platform/GamesService.h"

#include "platform/Log.h"

namespace bh {

GamesService::GamesService() = default;
GamesService::GamesService(Config settings) : config(std::move(settings)) {}
GamesService::GamesService(Config settings, Storage storage_)
    : config(std::move(settings)), storage(std::move(storage_)) {}

std::chrono::system_clock::time_point GamesService::Now() const {
    return storage.clock ? storage.clock() : std::chrono::system_clock::now();
}

void GamesService::SignIn(std::function<void(bool)> completion) { pending.push_back(std::move(completion)); }

std::string GamesService::GetIdToken() const { return {}; }

void GamesService::ReportProgress(std::string achievementId, double percent) {
    progress.emplace_back(std::move(achievementId), percent);
}

void GamesService::SubmitScore(const std::string&, int64_t) {}
std::vector<LeaderboardEntry> GamesService::LeaderboardScores(const std::string&) const { return {}; }

void GamesService::OpenWithAutomaticConflictResolution(const std::string&, DataSource, ConflictResolutionStrategy,
                                                       OpenCompletion completion) {
    completions.emplace_back([completion] { completion(SavedGameRequestStatus::InternalError, {}); });
}
void GamesService::ReadBinaryData(const SavedGameMetadata&, ReadCompletion completion) {
    completions.emplace_back([completion] { completion(SavedGameRequestStatus::InternalError, {}); });
}
void GamesService::CommitUpdate(const SavedGameMetadata&, const SavedGameMetadataUpdate&, std::vector<uint8_t>,
                                OpenCompletion completion) {
    completions.emplace_back([completion] { completion(SavedGameRequestStatus::InternalError, {}); });
}
bool GamesService::AddVersionFromDevice(const std::string&, const std::string&, const std::vector<uint8_t>&,
                                        std::chrono::milliseconds) {
    return false;
}
std::size_t GamesService::VersionCount(const std::string&) const { return 0; }
std::vector<GamesService::Version> GamesService::LoadVersions(const std::string&) const { return {}; }
bool GamesService::StoreVersion(const std::string&, const Version&) { return false; }
void GamesService::RemoveVersion(const std::string&, const std::string&) {}
void GamesService::LoadProfile() {}
void GamesService::SaveProfile() const {}

void GamesService::Poll() {
    if (!pending.empty()) {
        std::vector<std::function<void(bool)>> done;
        done.swap(pending);
        const bool success = !config.failSignIn;
        signedIn = signedIn || success;
        if (debugLog)
            Log::Debug(success ? "games service: signed in as " + config.accountId : "games service: sign-in failed");
        for (auto& completion : done)
            if (completion) completion(success);
    }
    if (!completions.empty()) {
        std::vector<std::function<void()>> done;
        done.swap(completions);
        for (auto& completion : done) completion();
    }
}

}  // namespace bh
