// Everything a run of the game needs from outside the world: the user data directory, the save
// store, the preference store, the checked balance data, the games service and the backend client
// (a brinehulk-server over the network when one is named, else the embedded backend on its own
// database in the data directory), and the lock that keeps a second game off the directory. Opened
// once by the program before the world starts; a problem that must stop start-up is returned as one
// message.
#pragma once

#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "core/GameAssets.h"
#include "platform/DataDirLock.h"
#include "platform/Backend.h"
#include "platform/GamesService.h"
#include "platform/Preferences.h"
#include "platform/SaveStore.h"
#include "scenes/Scenes.h"

namespace bh {

class BackendService;

struct Session {
    std::unique_ptr<DataDirLock> lock;  // first, so that it is let go last
    bool dataDirInUse = false;          // start-up stopped because another game holds the directory
    std::filesystem::path dataDir;
    std::filesystem::path assetDir;
    std::unique_ptr<SaveStore> save;
    std::unique_ptr<PreferenceStore> prefs;  // the platform's Preferences file, lent to the world
    GameAssets assets;
    std::unique_ptr<GamesService> games;
    std::unique_ptr<Backend> backend;
    std::shared_ptr<BackendService> embedded;  // the embedded service, when no server is played through
    GameEnvironment env;
    std::vector<std::string> notes;  // things the player should hear about (a save moved aside)
    std::string serverUrl;           // the server played through; empty: the embedded service
};

// Which backend to reach: a server's address and the CA file https trusts, as the options gave
// them (empty: $BRINEHULK_SERVER / $BRINEHULK_SERVER_CA, then "server" / "serverCa" of
// backend_settings.json in the data directory; no server at all: the embedded service).
struct OnlineChoice {
    std::string server;
    std::string serverCa;
};

// `dataDirOverride` empty: the default user data directory. The games service's sign-in fails when
// the setting BRINEHULK_GAMES_SIGNIN is "fail". A server address or settings file that cannot be
// used stops start-up with a message that says which and why.
bool OpenSession(const std::string& dataDirOverride, const std::filesystem::path& assetDir, Session& session,
                 std::string& error, const OnlineChoice& online = {});

}  // namespace bh
