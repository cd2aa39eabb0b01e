// The game in a browser page: the driver that the page's script starts once the save folder is
// loaded from IndexedDB and this tab holds the game's lock. The browser owns the frame loop: at each
// animation frame the world steps as many fixed 1/40 s frames as the time asks (at most four: a
// stall is not fast-forwarded) and one picture is drawn, letterboxed into the canvas, whatever the
// page's size. Touches (each finger its own) and the mouse reach the world as on the desktop; the
// browser's back gesture and Escape are the back key; the sound starts at the first touch, since a
// browser refuses sound before one. The page's visibility is the application's pause. After each
// save, and after each new device token, the persistent folder is copied into IndexedDB (SaveSync).
// Online, the game talks to the page's own origin through the browser (web/BrowserTransport). The
// game itself is the native one.
#include <SDL.h>
#include <SDL_ttf.h>
#include <emscripten.h>
#include <emscripten/html5.h>

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <cstdlib>
#include <fstream>
#include <iostream>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "app/SaveTransfer.h"
#include "app/ScenarioInput.h"
#include "battle/BattleManager.h"
#include "core/DataInfo.h"
#include "core/GameController.h"
#include "core/GameDataManager.h"
#include "core/StartScene.h"
#include "online/BackEndChat.h"
#include "online/BackEndManager.h"
#include "online/BackEndUI.h"
#include "web/BrowserTransport.h"
#include "ui/Tutorial.h"
#include "engine/Log.h"
#include "scenes/Scenes.h"
#include "ui/AudioManager.h"
#include "ui/UIManager.h"
#include "web/SaveSync.h"
#include "web/WebSession.h"
#include "window/AudioPlayer.h"
#include "window/EventInput.h"
#include "window/Finger.h"
#include "window/SceneDrawer.h"
#include "window/SdlHandles.h"
#include "window/SpriteSource.h"
#include "window/TextCache.h"

extern "C" void BrinehulkStatus(const char* text);           // web/PageLibrary.js
extern "C" void BrinehulkPageOrigin(char* out, int size);     // web/PageLibrary.js

namespace bh::web {

namespace {

constexpr double STEP_MS = 1000.0 * World::FIXED_FRAME_TIME;
constexpr int MAX_STEPS_PER_FRAME = 4;
constexpr std::size_t FRAME_RECORD = 1 << 16;  // frame times kept for the figures
constexpr double SPARE_PREPARE_MS = 4;          // of a frame's spare time, to make pictures ready

// Everything the page's game holds, made once by main and kept for the page's life.
struct PageGame {
    WebSession session;
    window::WindowHandle window;
    window::RendererHandle renderer;
    window::TextureHandle screen;
    std::unique_ptr<window::SpriteSource> art;
    std::unique_ptr<window::TextCache> texts;
    std::unique_ptr<window::SceneDrawer> drawer;
    std::unique_ptr<World> world;
    std::unique_ptr<window::AudioPlayer> audio;
    bool audioTried = false;
    window::EventInput input;
    window::Letterbox box;
    std::unique_ptr<SaveSync> sync{std::make_unique<SaveSync>(DATA_DIR)};
    double lastMs = -1, owedMs = 0;
    int64_t frames = 0, steps = 0;
    double startMs = 0;
    std::vector<float> frameMs;  // logic + drawing of each drawn frame
    bool ended = false;
    std::string status = "starting";
    // A scripted picture (the page opened with ?picture=SCRIPT): the script plays on a scratch
    // folder in fixed frames as fast as they go, as the native offscreen picture does, and the last
    // frame stays on the canvas.
    std::unique_ptr<ScenarioInput> script;
    std::unique_ptr<window::Finger> finger;
    double pictureSeconds = 0;
    uint64_t tokenWrites = 0;  // the backend's device-token writes already copied into IndexedDB
    // The backend account of this browser profile, once its user info named it; kept beside the token.
    std::string accountId;
    bool askingAccount = false;
};

// The account id file in the persistent folder: the account this profile's device token opened.
constexpr const char* ACCOUNT_FILE = "/save/backend_account";

PageGame* game = nullptr;

// The page's status line (the page's script shows it while the game cannot go on).
void SetStatus(const std::string& line) {
    game->status = line;
    BrinehulkStatus(line.c_str());
}

void OpenAudioAtFirstTouch(const SDL_Event& e) {
    if (game->audioTried) return;
    if (e.type != SDL_FINGERDOWN && e.type != SDL_MOUSEBUTTONDOWN && e.type != SDL_KEYDOWN) return;
    game->audioTried = true;
    if (SDL_InitSubSystem(SDL_INIT_AUDIO) != 0) {
        Log::Warning(std::string("no sound: ") + SDL_GetError());
        return;
    }
    auto audio = std::make_unique<window::AudioPlayer>(AudioManager::AudioDir());
    std::string error;
    if (!audio->Open(error)) {
        Log::Warning("no sound: " + error);
        return;
    }
    game->audio = std::move(audio);
}

void Draw(int pw, int ph) {
    SDL_Renderer* renderer = game->renderer.get();
    SDL_SetRenderTarget(renderer, game->screen.get());
    game->drawer->Draw(*game->world);
    SDL_SetRenderTarget(renderer, nullptr);
    SDL_SetRenderDrawColor(renderer, 0, 0, 0, 255);
    SDL_RenderClear(renderer);
    const SDL_Rect shown = window::Letterbox::Fit(pw, ph).Rect();
    SDL_RenderCopy(renderer, game->screen.get(), nullptr, &shown);
    SDL_RenderPresent(renderer);
}

void EndGame(const std::string& why) {
    if (game->ended) return;
    game->ended = true;
    game->world->NotifyApplicationQuit();
    game->sync->Now();
    SetStatus(why);
    emscripten_cancel_main_loop();
}

// A scripted picture: up to PICTURE_STEPS fixed frames each animation frame, the script acting
// before each, no sound; the last frame is drawn and the loop stops.
constexpr int PICTURE_STEPS = 40;
void PictureFrame() {
    World& world = *game->world;
    int ww = 1280, wh = 720, pw = 1280, ph = 720;
    SDL_GetWindowSize(game->window.get(), &ww, &wh);
    SDL_GetRendererOutputSize(game->renderer.get(), &pw, &ph);
    game->box = window::Letterbox::Fit(ww, wh);
    for (int i = 0; i < PICTURE_STEPS && world.Time() < game->pictureSeconds - 1e-9 && !world.QuitRequested(); ++i) {
        game->script->Act(world, *game->finger);
        SDL_Event e;
        while (SDL_PollEvent(&e)) game->input.Handle(world, e, game->box, ww, wh);
        world.Step(World::FIXED_FRAME_TIME);
        world.ClearAudioEvents();
        ++game->steps;
    }
    if (world.Time() < game->pictureSeconds - 1e-9 && !world.QuitRequested()) return;
    Draw(pw, ph);
    ++game->frames;
    emscripten_cancel_main_loop();
    SetStatus("picture");
}

// A new device token is copied into IndexedDB at once (the one before it is spent: a tab closed
// before the copy would lose the account), and the account id is learnt once per start and kept.
void KeepIdentity() {
    Backend* backend = game->session.backend.get();
    if (!backend) return;
    if (const uint64_t writes = backend->TokenWrites(); writes != game->tokenWrites) {
        game->tokenWrites = writes;
        game->sync->Now();
    }
    if (!game->accountId.empty() || game->askingAccount || !backend->IsLoggedIn()) return;
    game->askingAccount = true;
    backend->GetUserInfo([](BackendReturnObject result) {
        game->askingAccount = false;
        const nlohmann::json& value = result.GetReturnValuetoJSON();
        if (!result.IsSuccess() || !value.contains("row") || !value["row"].is_object()) return;
        const std::string id = value["row"].value("gamerId", std::string());
        if (id.empty()) return;
        std::string kept;
        if (std::ifstream in(ACCOUNT_FILE); in) std::getline(in, kept);
        if (!kept.empty() && kept != id)
            Log::Warning("backend: this browser's account is " + id + " now; it was " + kept);
        game->accountId = id;
        if (kept != id) {
            std::ofstream(ACCOUNT_FILE, std::ios::trunc) << id << '\n';
            game->sync->Now();
        }
    });
}

void Frame() {
    World& world = *game->world;
    const double now = emscripten_get_now();
    if (game->lastMs < 0) game->lastMs = now;
    game->owedMs = std::min(game->owedMs + (now - game->lastMs), STEP_MS * MAX_STEPS_PER_FRAME);
    game->lastMs = now;

    int ww = 1280, wh = 720, pw = 1280, ph = 720;
    SDL_GetWindowSize(game->window.get(), &ww, &wh);
    SDL_GetRendererOutputSize(game->renderer.get(), &pw, &ph);
    game->box = window::Letterbox::Fit(ww, wh);
    SDL_Event e;
    while (SDL_PollEvent(&e)) {
        OpenAudioAtFirstTouch(e);
        // The page's visibility, not the canvas's window events, is the application's pause (the
        // page's script tells it at once, while the loop does not run).
        game->input.Handle(world, e, game->box, ww, wh);
    }
    if (world.ApplicationPaused()) return;

    const double logicStart = emscripten_get_now();
    int stepped = 0;
    while (game->owedMs >= STEP_MS && stepped < MAX_STEPS_PER_FRAME) {
        world.Step(World::FIXED_FRAME_TIME);
        if (game->audio) game->audio->Play(world);
        else world.ClearAudioEvents();
        game->owedMs -= STEP_MS;
        ++stepped;
        ++game->steps;
    }
    if (stepped == 0) return;
    Draw(pw, ph);
    ++game->frames;
    const double spent = emscripten_get_now() - logicStart;
    if (game->frameMs.size() < FRAME_RECORD) game->frameMs.push_back(static_cast<float>(spent));
    if (spent < STEP_MS * 0.75) game->drawer->Prepare(SPARE_PREPARE_MS);
    game->texts->EndFrame();
    game->sync->AfterFrame(GameDataManager::Instance() ? GameDataManager::Instance()->SavesWritten() : 0);
    KeepIdentity();
    if (world.QuitRequested()) EndGame("the game has ended; reload the page to play again");
}

bool Start(const std::string& picture, uint64_t seed, double seconds, const std::string& server, std::string& error) {
    game->startMs = emscripten_get_now();
    setenv("BRINEHULK_ASSETS", ASSET_DIR, 1);
    if (!picture.empty()) {
        std::unique_ptr<Scenario> scenario = Scenario::Make(picture);
        if (scenario) game->script = std::make_unique<ScenarioInput>(std::move(scenario));
        if (!game->script) {
            error = "no script \"" + picture + "\"";
            return false;
        }
        game->pictureSeconds = seconds;
    } else {
        TakePendingImport(game->session.notes);
    }
    if (!OpenWebSession(game->session, picture.empty() ? DATA_DIR : PICTURE_DIR, picture.empty() ? server : "", error))
        return false;
    // A returning player's picture starts from a save that has been through a first start, as the
    // native pictures' does.
    if (game->script &&
        !PrepareScenarioPlayer(game->script->Played().Info(), game->session.prefs, game->session.env, seed, error))
        return false;
    for (const std::string& note : game->session.notes) std::cout << "note: " << note << '\n';

    SDL_SetHint(SDL_HINT_RENDER_SCALE_QUALITY, "linear");
    SDL_SetHint(SDL_HINT_EMSCRIPTEN_KEYBOARD_ELEMENT, "#canvas");
    if (SDL_Init(SDL_INIT_VIDEO | SDL_INIT_EVENTS) != 0 || TTF_Init() != 0) {
        error = std::string("SDL cannot start: ") + SDL_GetError();
        return false;
    }
    game->window.reset(SDL_CreateWindow("Brinehulk", SDL_WINDOWPOS_UNDEFINED, SDL_WINDOWPOS_UNDEFINED, 1280, 720,
                                        SDL_WINDOW_RESIZABLE | SDL_WINDOW_ALLOW_HIGHDPI));
    // SDL asks the browser to confirm leaving the page ("Leave site?") at every reload and close; the
    // page saves on its own when it is hidden, so the question is taken back.
    emscripten_set_beforeunload_callback(nullptr, nullptr);
    if (game->window)
        game->renderer.reset(SDL_CreateRenderer(game->window.get(), -1,
                                                SDL_RENDERER_ACCELERATED | SDL_RENDERER_TARGETTEXTURE));
    if (game->renderer)
        game->screen.reset(SDL_CreateTexture(game->renderer.get(), SDL_PIXELFORMAT_RGBA8888,
                                             SDL_TEXTUREACCESS_TARGET, 1280, 720));
    if (!game->screen) {
        error = std::string("no WebGL drawing: ") + SDL_GetError();
        return false;
    }
    if (!(game->art = window::LoadGameArt(error))) return false;
    game->texts = std::make_unique<window::TextCache>(game->renderer.get());
    if (!game->texts->Open(window::TextCache::DEFAULT_FONT, error)) return false;
    game->drawer = std::make_unique<window::SceneDrawer>(game->renderer.get(), *game->art, *game->texts);
    if (!game->script) game->drawer->WarmUp();
    SDL_StartTextInput();

    game->world = std::make_unique<World>(seed);
    if (game->script) {
        game->world->Clock().UseSimulated(std::chrono::system_clock::now());
        game->finger = std::make_unique<window::Finger>(game->box, SDL_GetWindowID(game->window.get()));
    } else {
        game->world->Clock().UseReal();
    }
    game->world->SetPreferences(std::move(game->session.prefs));
    RegisterScenes(*game->world, game->session.env);
    game->world->LoadScene(TITLE_SCENE_INDEX);
    return true;
}

}  // namespace

}  // namespace bh::web

using bh::web::game;

// Called by the page's script.
extern "C" {

// The page was hidden (another tab, the phone's home screen, the tab closing) or shown again.
EMSCRIPTEN_KEEPALIVE void WebSetPaused(int paused) {
    if (!game || !game->world || game->ended) return;
    game->world->SetApplicationPaused(paused != 0);
    game->lastMs = -1;  // the time away is no frame time: the game makes up for it by its own rules
    game->owedMs = 0;
    if (paused) game->sync->Now();
}

// The browser's back gesture: a press and release of the back key, as Escape gives.
EMSCRIPTEN_KEEPALIVE void WebBack() {
    if (!game || !game->world || game->ended) return;
    for (const uint32_t type : {SDL_KEYDOWN, SDL_KEYUP}) {
        SDL_Event e{};
        e.type = type;
        e.key.state = type == SDL_KEYDOWN ? SDL_PRESSED : SDL_RELEASED;
        e.key.keysym.sym = SDLK_AC_BACK;
        e.key.keysym.scancode = SDL_SCANCODE_AC_BACK;
        SDL_PushEvent(&e);
    }
}

// The page is going away: the game hears that the application quits (it saves) and the save is copied.
EMSCRIPTEN_KEEPALIVE void WebQuit() {
    if (game && game->world) bh::web::EndGame("the page was closed");
}

// Test and page hooks: what the player holds and where the game is.
// Gold is -1 until the game scene has started (its save loaded, the tutorial or the offer begun).
EMSCRIPTEN_KEEPALIVE double WebGold() {
    const bh::GameDataManager* data = bh::GameDataManager::Instance();
    const bh::GameController* c = bh::GameController::Instance();
    return data && c && c->StartupFinished() ? static_cast<double>(data->GetHaveGold()) : -1;
}
EMSCRIPTEN_KEEPALIVE double WebDiamonds() {
    const bh::GameDataManager* data = bh::GameDataManager::Instance();
    return data ? static_cast<double>(data->GetHaveDiamond()) : -1;
}
EMSCRIPTEN_KEEPALIVE int WebSavesWritten() {
    const bh::GameDataManager* data = bh::GameDataManager::Instance();
    return data ? data->SavesWritten() : 0;
}
EMSCRIPTEN_KEEPALIVE const char* WebScene() {
    return game && game->world ? game->world->ActiveSceneName().c_str() : "";
}
EMSCRIPTEN_KEEPALIVE double WebFrames() { return game ? static_cast<double>(game->frames) : 0; }
EMSCRIPTEN_KEEPALIVE const char* WebStatus() { return game ? game->status.c_str() : ""; }

// The figures of the frames drawn since the last call: "count mean p95 worst" in milliseconds of
// logic and drawing (not counting the browser's own compositing), then the record starts anew.
EMSCRIPTEN_KEEPALIVE const char* WebFrameStats() {
    static std::string text;
    if (!game) return "";
    std::vector<float> v = game->frameMs;
    game->frameMs.clear();
    std::sort(v.begin(), v.end());
    double sum = 0;
    for (float x : v) sum += x;
    std::ostringstream out;
    out << v.size() << ' ' << (v.empty() ? 0 : sum / static_cast<double>(v.size())) << ' '
        << (v.empty() ? 0 : v[static_cast<std::size_t>(0.95 * static_cast<double>(v.size() - 1))]) << ' '
        << (v.empty() ? 0 : v.back());
    text = out.str();
    return text.c_str();
}

// Where a player would touch the active object `name` (its centre, in the page's CSS pixels), as
// "x y"; "" when it is absent or a finger would not reach it (under a popup or a fade, or a button
// that takes no touch yet). For the browser tests, which press what a player sees.
EMSCRIPTEN_KEEPALIVE const char* WebWhere(const char* name) {
    static std::string text;
    text.clear();
    if (!game || !game->world) return "";
    bh::World& world = *game->world;
    bh::GameObject* o = world.Find(name);
    if (!o) return "";
    const bh::Vector2 at = o->transform.Position().XY();
    bool reached = false;
    for (bh::GameObject* up = world.RaycastUI(at); up && !reached;
         up = up->transform.Parent() ? &up->transform.Parent()->gameObject : nullptr)
        reached = up == o;
    if (const bh::Button* button = o->GetComponent<bh::Button>(); !reached || (button && !button->interactable))
        return "";
    const SDL_FPoint p = game->box.ToWindow(at);
    text = std::to_string(p.x) + ' ' + std::to_string(p.y);
    return text.c_str();
}

// Where a gold box lies on the field, as WebWhere gives it; "" when none can be touched.
EMSCRIPTEN_KEEPALIVE const char* WebGoldBox() {
    static std::string text;
    text.clear();
    if (!game || !game->world || !game->world->MainCamera()) return "";
    const bh::World& world = *game->world;
    world.ForEachObject([&](bh::GameObject& o) {
        if (!text.empty() || o.tag != "Gold" || !o.ActiveInHierarchy()) return;
        const bh::Vector3 at = world.MainCamera()->WorldToScreenPoint(o.transform.Position());
        if (at.x <= 0 || at.x >= bh::Camera::SCREEN_WIDTH || at.y <= 150 || at.y >= 630 || world.RaycastUI(at.XY()))
            return;
        const SDL_FPoint p = game->box.ToWindow(at.XY());
        text = std::to_string(p.x) + ' ' + std::to_string(p.y);
    });
    return text.c_str();
}

// The tutorial's step (its TutorialState), -1 without a tutorial; and whether the battle runs.
EMSCRIPTEN_KEEPALIVE int WebTutorial() {
    const bh::GameController* c = bh::GameController::Instance();
    return c && c->Tutorial && c->isPlayTutorial ? static_cast<int>(c->Tutorial->tutorialState) : -1;
}
EMSCRIPTEN_KEEPALIVE int WebBattleRunning() {
    const bh::GameController* c = bh::GameController::Instance();
    return c && c->StartupFinished() && c->IsBattleRunning() ? 1 : 0;
}

// The online state for the page and its tests: 1 online, 0 offline (the server cannot be reached),
// -1 without a backend client; whether a session is held; the account id this profile signed in
// to ("" until its user info came); the nickname the game knows ("" for none yet); whether the chat
// socket is ready and the client entered a channel; the chat's shown lines, oldest first, each
// "[name] text" on a line of its own; how many times a lost link came back.
EMSCRIPTEN_KEEPALIVE int WebOnline() {
    const bh::Backend* backend = game ? game->session.backend.get() : nullptr;
    return backend ? (backend->IsOnline() ? 1 : 0) : -1;
}
EMSCRIPTEN_KEEPALIVE int WebLoggedIn() {
    const bh::Backend* backend = game ? game->session.backend.get() : nullptr;
    return backend && backend->IsLoggedIn() ? 1 : 0;
}
EMSCRIPTEN_KEEPALIVE const char* WebAccount() { return game ? game->accountId.c_str() : ""; }
EMSCRIPTEN_KEEPALIVE const char* WebNickname() {
    static std::string text;
    const bh::BackEndManager* manager = bh::BackEndManager::Instance();
    text = manager && manager->nickName ? *manager->nickName : std::string();
    return text.c_str();
}
EMSCRIPTEN_KEEPALIVE int WebChatJoined() {
    const bh::BackEndChat* chat = bh::BackEndChat::Instance();
    const bh::web::BrowserTransport* transport = game ? game->session.transport : nullptr;
    return chat && chat->chatStatus && transport && transport->ChatReady() ? 1 : 0;
}
EMSCRIPTEN_KEEPALIVE const char* WebChatLines() {
    static std::string text;
    text.clear();
    const bh::BackEndUI* ui = bh::BackEndUI::Instance();
    if (!ui || !ui->chatList) return "";
    for (const bh::Transform* line : ui->chatList->transform.Children()) {
        std::vector<bh::Text*> texts;
        line->gameObject.GetComponentsInChildren(texts, true);
        std::string shown;
        for (const bh::Text* t : texts) shown += (shown.empty() ? "" : " ") + t->text;
        text += shown + '\n';
    }
    return text.c_str();
}
// The ranking the game fetched last (the ranking window shows it), best first, each "rank nickname
// score" on a line of its own ("-" for a missing value); "" before the first fetch.
EMSCRIPTEN_KEEPALIVE const char* WebRankLines() {
    static std::string text;
    text.clear();
    const bh::BackEndManager* manager = bh::BackEndManager::Instance();
    if (!manager) return "";
    for (const bh::RankItem& item : manager->rankTop10DataList)
        text += item.rank.value_or("-") + ' ' + item.nickname.value_or("-") + ' ' + item.score.value_or("-") + '\n';
    return text.c_str();
}
EMSCRIPTEN_KEEPALIVE double WebReconnections() {
    const bh::Backend* backend = game ? game->session.backend.get() : nullptr;
    return backend ? static_cast<double>(backend->Reconnections()) : 0;
}

// What a player does with the online controls, through the same managers the controls call: open
// the ranking window (its first showing fetches the ranking), the chat window (it enters a
// channel), send a line, set a nickname (the popup's confirm after its
// check). For tests that cannot type into the canvas.
EMSCRIPTEN_KEEPALIVE void WebShowRanking() {
    if (bh::BackEndUI* ui = bh::BackEndUI::Instance()) ui->ShowRankUI();
}
EMSCRIPTEN_KEEPALIVE void WebOpenChat() {
    bh::UIManager* ui = bh::UIManager::Instance();
    if (ui && ui->chatPanel && !ui->chatPanel->ActiveSelf()) ui->ShowChatUI();
}
EMSCRIPTEN_KEEPALIVE void WebSendChat(const char* line) {
    if (bh::BackEndChat* chat = bh::BackEndChat::Instance()) chat->ChatToChannel(line);
}
EMSCRIPTEN_KEEPALIVE void WebSetNickname(const char* name) {
    if (bh::BackEndManager* manager = bh::BackEndManager::Instance()) manager->UpdateNickname(name);
}

// Writes the save as the native export does, to `file` in the page's file system; the page's script
// hands it to the player as a download. Returns the outcome line ("" on success).
EMSCRIPTEN_KEEPALIVE const char* WebExportSave(const char* file) {
    static std::string line;
    std::ostringstream out, err;
    line = bh::ExportSave(bh::web::DATA_DIR, file, out, err) == 0 ? std::string() : err.str();
    return line.c_str();
}

// Checks an uploaded save (at `file`) as the native import does, without taking it in: the outcome
// line, "" when it would import. The page then keeps it as the pending import and reloads.
EMSCRIPTEN_KEEPALIVE const char* WebCheckImport(const char* file) {
    static std::string line;
    // The check is the import's own, run on a scratch folder: it touches nothing of the save.
    const std::string scratch = "/tmp/import-check";
    std::error_code ec;
    std::filesystem::remove_all(scratch, ec);
    std::filesystem::create_directories(scratch, ec);
    std::ostringstream out, err;
    line = bh::ImportSave(scratch, file, out, err) == 0 ? std::string() : err.str();
    std::filesystem::remove_all(scratch, ec);
    return line.c_str();
}

}  // extern "C"

// The page's script passes the address's query: picture=SCRIPT seed=N seconds=S (a scripted picture),
// log=debug (the game's debug lines on the console too).
int main(int argc, char** argv) {
    game = new bh::web::PageGame;  // lives as long as the page
    bh::Log::SetLevel(bh::LogLevel::Warning);
    std::string picture, server;
    uint64_t seed = static_cast<uint64_t>(std::chrono::system_clock::now().time_since_epoch().count());
    double seconds = 10;
    for (int i = 1; i + 1 < argc; i += 2) {
        const std::string key = argv[i], value = argv[i + 1];
        if (key == "picture") picture = value;
        if (key == "seed") seed = std::strtoull(value.c_str(), nullptr, 10);
        if (key == "seconds") seconds = std::strtod(value.c_str(), nullptr);
        if (key == "log" && value == "debug") bh::Log::SetLevel(bh::LogLevel::Debug);  // the game's debug lines too
    }
    // The page talks to the server that serves it: one origin, so no cross-origin rules apply.
    char origin[512] = {};
    BrinehulkPageOrigin(origin, sizeof origin);
    server = origin;
    if (!picture.empty() && seed > 1000000000) seed = 1;  // the native pictures' default seed
    std::string error;
    if (!bh::web::Start(picture, seed, seconds, server, error)) {
        std::cerr << "brinehulk: " << error << '\n';
        bh::web::SetStatus("the game cannot start: " + error);
        return 1;
    }
    bh::web::SetStatus(picture.empty() ? "playing" : "drawing the picture");
    emscripten_set_main_loop(picture.empty() ? bh::web::Frame : bh::web::PictureFrame, 0, false);
    return 0;
}
