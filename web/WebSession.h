// What a run of the game in the page needs from outside the world, opened once before the world
// starts: the save store and the preferences in the page's persistent folder (kept in the browser's
// IndexedDB, see SaveSync), the checked balance data of the page's data, and the games service's
// account's stand-in kept in memory only (the browser has no games service: the game is told so and
// signs in by device alone), and the backend client on the browser's own transport, whose device
// token file lives in the persistent folder. A scripted picture plays offline. A second game on the
// same data is kept away by the page (the Web Locks API) before this code runs, so no lock file is
// taken here.
#pragma once

#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "core/GameAssets.h"
#include "platform/Backend.h"
#include "platform/GamesService.h"
#include "platform/Preferences.h"
#include "platform/SaveStore.h"
#include "scenes/Scenes.h"

namespace bh::web {

// The page's file system: the persistent folder and the shipped data.
inline constexpr const char* DATA_DIR = "/save";
inline constexpr const char* ASSET_DIR = "/assets";
// A scripted picture's scratch folder (in memory only): it never plays on the player's save.
inline constexpr const char* PICTURE_DIR = "/tmp/picture";
// An imported save waits here for the next start, which checks it and takes it in before the game
// opens the save (the running game would write its own state over it).
inline constexpr const char* PENDING_IMPORT_FILE = "/save/import-pending.json";

class BrowserTransport;

struct WebSession {
    std::unique_ptr<SaveStore> save;
    std::unique_ptr<PreferenceStore> prefs;
    GameAssets assets;
    std::unique_ptr<GamesService> games;
    std::unique_ptr<Backend> backend;  // none for a scripted picture
    BrowserTransport* transport = nullptr;  // the backend's, while it lives
    GameEnvironment env;
    std::vector<std::string> notes;  // things the player should hear about (a save moved aside)
};

// Opens the save and preferences of `dataDir`, and, when `server` is not empty, the backend client
// talking to that server (its device token in `dataDir`). False with `error` when the game cannot
// start (the data is damaged, the save cannot be had).
bool OpenWebSession(WebSession& session, const std::filesystem::path& dataDir, const std::string& server,
                    std::string& error);

// Takes in a save the player imported before this start, with the native import's checks; the
// outcome line goes to `notes`. The pending file is removed whether it was taken or refused.
void TakePendingImport(std::vector<std::string>& notes);

}  // namespace bh::web
