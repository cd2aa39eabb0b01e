#include "platform/GamesService.h"

#include "platform/Log.h"

namespace bh {

void GamesService::SignIn(std::function<void(bool)> completion) { pending.push_back(std::move(completion)); }

void GamesService::ReportProgress(std::string achievementId, double percent) {
    progress.emplace_back(std::move(achievementId), percent);
}

void GamesService::Poll() {
    if (pending.empty()) return;
    std::vector<std::function<void(bool)>> done;
    done.swap(pending);
    const bool success = !config.failSignIn;
    signedIn = signedIn || success;
    if (debugLog) Log::Debug(success ? "games service: signed in as " + config.accountId : "games service: sign-in failed");
    for (auto& completion : done)
        if (completion) completion(success);
}

}  // namespace bh
