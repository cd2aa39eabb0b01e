#include "web/WebSession.h"

#include <sstream>
#include <system_error>

#include "app/SaveTransfer.h"
#include "kit/Paths.h"
#include "web/BrowserTransport.h"

namespace bh::web {

bool OpenWebSession(WebSession& session, const std::filesystem::path& dir, const std::string& server,
                    std::string& error) {
    std::error_code ec;
    std::filesystem::create_directories(dir, ec);
    if (!LoadGameAssets(ASSET_DIR, session.assets, error)) return false;
    SaveStore::OpenResult opened = SaveStore::Open(dir / SAVE_FILE_NAME);
    if (!opened.store) {
        error = opened.error;
        return false;
    }
    if (!opened.movedAside.empty())
        session.notes.push_back("the save could not be read and was kept as " + opened.movedAside.string() +
                                "; a new game begins");
    session.save = std::move(opened.store);
    std::unique_ptr<Preferences> prefs = Preferences::Open(dir / PREFERENCES_FILE_NAME);
    if (prefs && !prefs->MovedAside().empty())
        session.notes.push_back("the preferences could not be read and were kept as " + prefs->MovedAside().string());
    session.prefs = std::move(prefs);
    // The browser has no games service: the stand-in the game's managers are built on keeps nothing
    // and is never signed in (the game is told it is absent).
    GamesService::Storage account;
    account.deviceId = "this-browser";
    session.games = std::make_unique<GamesService>(GamesService::Config{}, std::move(account));
    session.env.settings.gamesService = false;
    if (!server.empty()) {
        BrowserTransport::Config link;
        link.base = server;
        Backend::Config backend;
        backend.dataDir = dir;
        auto transport = std::make_unique<BrowserTransport>(std::move(link));
        session.transport = transport.get();
        backend.transport = std::move(transport);
        backend.delivery = Backend::Delivery::NonBlocking;  // the page has no threads: nothing waits
        session.backend = std::make_unique<Backend>(std::move(backend));
    }
    session.env.save = session.save.get();
    session.env.assets = &session.assets;
    session.env.games = session.games.get();
    session.env.backend = session.backend.get();
    return true;
}

void TakePendingImport(std::vector<std::string>& notes) {
    std::error_code ec;
    if (!std::filesystem::exists(PENDING_IMPORT_FILE, ec)) return;
    std::ostringstream out, err;
    const int status = ImportSave(DATA_DIR, PENDING_IMPORT_FILE, out, err);
    notes.push_back(status == 0 ? "import: " + out.str() : "import refused: " + err.str());
    while (!notes.back().empty() && notes.back().back() == '\n') notes.back().pop_back();
    std::filesystem::remove(PENDING_IMPORT_FILE, ec);
}

}  // namespace bh::web
