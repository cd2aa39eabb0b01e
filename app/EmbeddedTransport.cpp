#include "app/EmbeddedTransport.h"

#include <string_view>
#include <utility>

#include "engine/Log.h"
#include "service/BackendService.h"
#include "service/DatabaseAside.h"

namespace bh {

EmbeddedTransport::EmbeddedTransport(std::shared_ptr<BackendService> s)
    : EmbeddedTransport(std::move(s), std::make_shared<LogLines>()) {}

EmbeddedTransport::EmbeddedTransport(std::shared_ptr<BackendService> s, std::shared_ptr<LogLines> l)
    : service(std::move(s)), log(std::move(l)) {}

std::unique_ptr<EmbeddedTransport> EmbeddedTransport::Open(const std::filesystem::path& dataDir,
                                                           std::string idTokenPublicKey, std::string& error) {
    BackendServiceConfig settings;
    settings.databasePath = dataDir.empty() ? std::filesystem::path() : dataDir / BACKEND_DB_FILE_NAME;
    settings.idTokenPublicKey = std::move(idTokenPublicKey);
    if (settings.idTokenPublicKey.empty())
        Log::Warning("backend: federated login is unavailable: no ID token public key was given");
    auto log = std::make_shared<LogLines>();
    // The callback captures the shared pointer by value, so the buffer exists before the service
    // does and lines logged during opening are kept too.
    settings.log = [log](std::string_view line) {
        std::lock_guard lock(log->mutex);
        log->lines.emplace_back(line);
    };
    // A damaged database would switch the online services off for good: it is kept aside and the
    // service starts on a fresh one.
    const DatabaseAside aside =
        settings.databasePath.empty() ? DatabaseAside{} : SetAsideUnreadableDatabase(settings.databasePath);
    std::shared_ptr<BackendService> service;
    // When the damaged file could not be moved, the service is not opened on it; service stays
    // null and the check below reports the error.
    if (!aside.error.empty()) {
        error = settings.databasePath.string() + " is unreadable (" + aside.reason +
                ") and could not be moved aside: " + aside.error;
    } else {
        if (!aside.movedTo.empty())
            Log::Warning("backend: " + settings.databasePath.string() + " was unreadable (" + aside.reason +
                         "); moved it to " + aside.movedTo.string() + " and started a fresh service database");
        service = BackendService::Open(std::move(settings), error);
    }
    if (!service) {
        Log::Error("backend: " + error);
        return nullptr;
    }
    // The constructor taking the log is private, which std::make_unique cannot reach, hence the
    // plain new.
    return std::unique_ptr<EmbeddedTransport>(new EmbeddedTransport(std::move(service), std::move(log)));
}

std::string EmbeddedTransport::Exchange(const std::string& request) { return service->HandleText(request); }

bool EmbeddedTransport::TakeLog(std::vector<std::string>& lines) {
    std::lock_guard lock(log->mutex);
    if (log->lines.empty()) return false;
    // Lines are appended, so what the caller already holds in the vector stays in front.
    for (std::string& line : log->lines) lines.push_back(std::move(line));
    log->lines.clear();
    return true;
}

Backend::Config EmbeddedBackendConfig(const std::filesystem::path& dataDir, std::string idTokenPublicKey) {
    Backend::Config config;
    config.dataDir = dataDir;
    std::string error;
    config.transport = EmbeddedTransport::Open(dataDir, std::move(idTokenPublicKey), error);
    // The error text is moved only on failure, so an empty transport comes with its reason.
    if (!config.transport) config.unavailable = std::move(error);
    return config;
}

}  // namespace bh
