// The embedded backend: the game's backend client talking to a BackendService in this process, on
// its own SQLite file beside the save. Owns opening that service (a damaged database is kept aside
// and a fresh one started) and handing it the client's requests; the service owns every rule and
// the client every call. The program hands this transport, or the HTTP one, to the client.
#pragma once

#include <filesystem>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "platform/Backend.h"

namespace bh {

class BackendService;

class EmbeddedTransport final : public BackendTransport {
public:
    // On a service that is already open (tests share one between several clients).
    explicit EmbeddedTransport(std::shared_ptr<BackendService> service);

    // The service on `dataDir`/BACKEND_DB_FILE_NAME (in memory when `dataDir` is empty), trusting
    // federated logins signed by `idTokenPublicKey` (empty: it refuses them; device login works).
    // Null when it cannot be opened; `error` says why (and is logged).
    static std::unique_ptr<EmbeddedTransport> Open(const std::filesystem::path& dataDir, std::string idTokenPublicKey,
                                                   std::string& error);

    // Thread-safe: the service locks.
    std::string Exchange(const std::string& request) override;
    // The service's own log lines, written from whichever thread called it, for the main thread.
    bool TakeLog(std::vector<std::string>& lines) override;

    const std::shared_ptr<BackendService>& Service() const { return service; }

    struct LogLines {
        std::mutex mutex;
        std::vector<std::string> lines;
    };

private:
    EmbeddedTransport(std::shared_ptr<BackendService> service, std::shared_ptr<LogLines> log);

    std::shared_ptr<BackendService> service;
    std::shared_ptr<LogLines> log;  // shared with the service's log callback, which may outlive this
};

// A client's settings on the embedded service in `dataDir` (see EmbeddedTransport::Open): the
// transport, or, when the service cannot be opened, none and the reason, so that every call fails
// plainly with "503".
Backend::Config EmbeddedBackendConfig(const std::filesystem::path& dataDir, std::string idTokenPublicKey = {});

}  // namespace bh
