#include "app/Session.h"

#include <cstdlib>
#include <string_view>

#include "platform/Paths.h"

namespace bh {

bool OpenSession(const std::string& dataDirOverride, const std::filesystem::path& assetDir, Session& session,
                 std::string& error) {
    const DataDirResult dir = ResolveUserDataDir(dataDirOverride);
    if (!dir.Ok()) {
        error = dir.error;
        return false;
    }
    session.dataDir = dir.dir;
    session.assetDir = assetDir;
    if (!LoadGameAssets(assetDir, session.assets, error)) return false;

    SaveStore::OpenResult opened = SaveStore::Open(session.dataDir / SAVE_FILE_NAME);
    if (!opened.store) {
        error = opened.error;
        return false;
    }
    if (!opened.movedAside.empty())
        session.notes.push_back("the save could not be read and was kept as " + opened.movedAside.string() +
                                "; a new game begins");
    else if (!opened.error.empty())
        session.notes.push_back(opened.error);
    session.save = std::move(opened.store);

    session.prefs = Preferences::Open(session.dataDir / PREFERENCES_FILE_NAME);
    if (!session.prefs->MovedAside().empty())
        session.notes.push_back("the preferences could not be read and were kept as " +
                                session.prefs->MovedAside().string());

    GamesService::Config games;
    if (const char* signIn = std::getenv("BRINEHULK_GAMES_SIGNIN"); signIn && std::string_view(signIn) == "fail")
        games.failSignIn = true;
    GamesService::Storage account;
    account.dataDir = session.dataDir;
    session.games = std::make_unique<GamesService>(games, std::move(account));
    Backend::Config backend;
    backend.dataDir = session.dataDir;
    backend.idTokenPublicKey = session.games->IdTokenPublicKey();
    session.backend = std::make_unique<Backend>(std::move(backend));
    if (!session.backend->OpenError().empty())
        session.notes.push_back("the online services are unavailable: " + session.backend->OpenError());

    session.env.save = session.save.get();
    session.env.assets = &session.assets;
    session.env.games = session.games.get();
    session.env.backend = session.backend.get();
    return true;
}

}  // namespace bh
