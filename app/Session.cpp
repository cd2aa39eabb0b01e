#include "app/Session.h"

#include <cstdlib>
#include <string_view>

#include <nlohmann/json.hpp>

#include <fstream>
#include <sstream>

#include "app/EmbeddedTransport.h"
#include "platform/HttpTransport.h"
#include "kit/Paths.h"
#include "platform/SaveBackups.h"
#include "kit/IdToken.h"
#include "kit/JsonText.h"
#include "core/SaveRecord.h"
#include "platform/PlayerSave.h"

namespace bh {

namespace {

// The server and CA settings: the option, else the environment, else backend_settings.json.
bool ResolveServer(const std::filesystem::path& dataDir, const OnlineChoice& given, OnlineChoice& out,
                   std::string& error) {
    // The two settings fall back separately: a server given as an option can be joined by a CA
    // file from the environment or the settings file.
    out = given;
    if (out.server.empty())
        if (const char* env = std::getenv("BRINEHULK_SERVER"); env && *env) out.server = env;
    if (out.serverCa.empty())
        if (const char* env = std::getenv("BRINEHULK_SERVER_CA"); env && *env) out.serverCa = env;
    const std::filesystem::path file = dataDir / BACKEND_SETTINGS_FILE_NAME;
    std::error_code ec;
    // The settings file is optional. With an error_code, exists answers false instead of throwing.
    if (!std::filesystem::exists(file, ec)) return true;
    std::ifstream in(file, std::ios::binary);
    std::ostringstream text;
    text << in.rdbuf();
    // A file that is there but cannot be opened has failed without reaching its end, and that
    // stops start-up rather than being passed over.
    if (!in && !in.eof()) {
        error = "cannot read " + file.string();
        return false;
    }
    std::string why;
    const std::optional<nlohmann::json> parsed = jsontext::Parse(text.str(), why);
    if (!parsed || !parsed->is_object()) {
        // The parser's reason is added only when parsing failed; a valid text such as a list has
        // no reason to give.
        error = file.string() + ": not a JSON object" + (parsed ? std::string() : " (" + why + ")");
        return false;
    }
    const nlohmann::json& settings = *parsed;
    // Fills `into` only if nothing earlier set it, but checks the type regardless: a number under
    // "server" is refused even when the option named a server. A missing key is fine.
    auto take = [&](const char* key, std::string& into) {
        auto it = settings.find(key);
        if (it == settings.end()) return true;
        if (!it->is_string()) {
            error = file.string() + ": \"" + key + "\" must be a text";
            return false;
        }
        if (into.empty()) into = it->get<std::string>();
        return true;
    };
    return take("server", out.server) && take("serverCa", out.serverCa);
}

}  // namespace

bool OpenSession(const std::string& dataDirOverride, const std::filesystem::path& assetDir, Session& session,
                 std::string& error, const OnlineChoice& online) {
    const DataDirResult dir = ResolveUserDataDir(dataDirOverride);
    if (!dir.Ok()) {
        error = dir.error;
        return false;
    }
    session.dataDir = dir.dir;
    DataDirLock::Result locked = DataDirLock::Acquire(session.dataDir);
    if (!locked.lock) {
        session.dataDirInUse = locked.inUse;
        error = locked.error;
        return false;
    }
    session.lock = std::move(locked.lock);
    session.assetDir = assetDir;
    if (!LoadGameAssets(assetDir, session.assets, error)) return false;

    PlayerSaveResult opened = OpenPlayerSave(session.dataDir / SAVE_FILE_NAME, SAVE_MARKER_KEY);
    if (!opened.store) {
        error = opened.error;
        return false;
    }
    if (!opened.note.empty()) session.notes.push_back(opened.note);
    session.save = std::move(opened.store);

    std::unique_ptr<Preferences> prefs = Preferences::Open(session.dataDir / PREFERENCES_FILE_NAME);
    if (prefs && !prefs->MovedAside().empty())
        session.notes.push_back("the preferences could not be read and were kept as " + prefs->MovedAside().string());
    session.prefs = std::move(prefs);

    GamesService::Config games;
    if (const char* signIn = std::getenv("BRINEHULK_GAMES_SIGNIN"); signIn && std::string_view(signIn) == "fail")
        games.failSignIn = true;
    GamesService::Storage account;
    account.dataDir = session.dataDir;
    session.games = std::make_unique<GamesService>(games, std::move(account));
    OnlineChoice choice;
    if (!ResolveServer(session.dataDir, online, choice, error)) return false;
    Backend::Config backend;
    backend.dataDir = session.dataDir;
    if (!choice.server.empty()) {
        HttpTransport::Config link;
        link.url = choice.server;
        link.caFile = choice.serverCa;
        std::string why;
        std::unique_ptr<HttpTransport> transport = HttpTransport::Open(std::move(link), why);
        if (!transport) {
            error = why;
            return false;
        }
        backend.transport = std::move(transport);
        backend.delivery = Backend::Delivery::Worker;  // the network never blocks the main thread
        session.serverUrl = choice.server;
    } else {
        std::string why;
        std::unique_ptr<EmbeddedTransport> embedded =
            EmbeddedTransport::Open(session.dataDir, session.games->IdTokenPublicKey(), why);
        if (embedded) session.embedded = embedded->Service();
        else backend.unavailable = why;
        backend.transport = std::move(embedded);
    }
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
