#include "web/WebSession.h"

#include <sstream>
#include <system_error>

#include "app/SaveTransfer.h"
#include "kit/Paths.h"

namespace bh::web {

bool OpenWebSession(WebSession& session, const std::filesystem::path& dir, std::string& error) {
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
    GamesService::Storage account;
    account.dataDir = dir;
    account.deviceId = "this-browser";
    session.games = std::make_unique<GamesService>(GamesService::Config{}, std::move(account));
    session.env.save = session.save.get();
    session.env.assets = &session.assets;
    session.env.games = session.games.get();
    session.env.backend = nullptr;  // offline: the page has no backend of its own yet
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
