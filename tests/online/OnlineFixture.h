// Shared fixture for the online tests: one installation whose backend client reaches a real
// embedded service on a database in a scratch directory (never a mock), with a service clock the
// test sets, a games service that signs its ID tokens with the key the service trusts, and runs of the game
// through the title scene (so the games-service and cloud managers exist) into the game scene. The
// first run of an installation is played without the backend, so the runs under test are later
// runs: no tutorial, the main canvas and its online buttons live. Controls are pressed by touches.
#pragma once

#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <string_view>

#include "app/EmbeddedTransport.h"
#include "core/GameController.h"
#include "core/GameDataManager.h"
#include "core/GameFixture.h"
#include "core/StartScene.h"
#include "online/BackEndManager.h"
#include "platform/Backend.h"
#include "platform/GamesService.h"
#include "engine/Log.h"
#include "platform/Preferences.h"
#include "platform/SaveStore.h"
#include "platform/SaveTestSupport.h"
#include "engine/TextInput.h"
#include "scenes/Scenes.h"
#include "service/BackendService.h"
#include "kit/IdToken.h"
#include "tests/service/TestKeys.h"

namespace bh::test {

struct OnlineInstallation {
    // `gamesKey`: the games service's private key (the one the service trusts unless a test says).
    explicit OnlineInstallation(std::string gamesKey = TrustedKeys().privatePem, bool failSignIn = false)
        : games(GamesService::Config{failSignIn, "player-1", "Player One"},
                GamesService::Storage{{}, std::move(gamesKey), [this] { return serviceNow; }, "this-device"}) {
        BackendServiceConfig config;
        config.databasePath = dir / BACKEND_DB_FILE_NAME;
        config.idTokenPublicKey = TrustedKeys().publicPem;
        config.clock = [this] { return serviceNow; };
        std::string error;
        service = BackendService::Open(std::move(config), error);
        EXPECT_TRUE(service) << error;
        std::filesystem::create_directories(dir / "device");
        Backend::Config clientConfig;
        clientConfig.dataDir = dir / "device";
        clientConfig.transport = std::make_unique<EmbeddedTransport>(service);
        client = std::make_unique<Backend>(std::move(clientConfig));
        env.backend = client.get();
    }

    // A games-service ID token for `account`, valid for the next hour of the service's clock.
    std::string IdTokenFor(const std::string& account, const std::string& displayName) const {
        const int64_t now = std::chrono::duration_cast<std::chrono::seconds>(serviceNow.time_since_epoch()).count();
        return SignIdToken(IdTokenClaims{account, displayName, now, now + 3600}, TrustedKeys().privatePem);
    }

    // This device's player ("player-1") logged in by federation (so a token is stored), named
    // `nickname` unless it is empty; the login's result.
    BackendReturnObject SignInThisDevice(const std::string& nickname = {}) {
        BackendReturnObject login = client->AuthorizeFederation(IdTokenFor("player-1", "P"), FederationType::Google, "gpgs");
        if (!nickname.empty()) {
            client->UpdateNickname(nickname, [](BackendReturnObject) {});
            client->WaitForPending();
            client->DispatchCompletions();
        }
        return login;
    }

    // Another player's device on the same service, logged in by federation.
    std::unique_ptr<Backend> OtherDevice(const std::string& account, const std::string& nickname = {}) {
        const std::filesystem::path device = dir / ("device-" + account);
        std::filesystem::create_directories(device);
        Backend::Config config;
        config.dataDir = device;
        config.transport = std::make_unique<EmbeddedTransport>(service);
        auto other = std::make_unique<Backend>(std::move(config));
        const BackendReturnObject login =
            other->AuthorizeFederation(IdTokenFor(account, account), FederationType::Google, "gpgs");
        EXPECT_TRUE(login.IsSuccess()) << login.ToString();
        if (!nickname.empty()) {
            bool done = false;
            other->UpdateNickname(nickname, [&](BackendReturnObject r) {
                EXPECT_TRUE(r.IsSuccess()) << r.ToString();
                done = true;
            });
            other->WaitForPending();
            other->DispatchCompletions();
            EXPECT_TRUE(done);
        }
        return other;
    }

    // Plain values of the service's database, one column of every row of `sql`.
    std::vector<std::string> Query(const std::string& sql) const;

    ScratchDir dir;
    std::chrono::system_clock::time_point serviceNow = FixedStart();
    std::shared_ptr<BackendService> service;
    std::unique_ptr<Backend> client;
    std::unique_ptr<SaveStore> save = SaveStore::OpenInMemory();
    std::unique_ptr<PreferenceStore> prefs = Preferences::InMemory();
    GameAssets assets = SyntheticAssets();
    GamesService games;
    GameEnvironment env{save.get(), &assets, &games, nullptr};
};

// One run of the game on an installation, entered through the title scene.
class OnlineRun {
public:
    explicit OnlineRun(OnlineInstallation& inst, bool withBackend = true) : installation(inst), world(7) {
        world.Clock().UseSimulated(FixedStart());
        world.SetPreferences(std::move(inst.prefs));
        env = inst.env;
        if (!withBackend) env.backend = nullptr;
        RegisterScenes(world, env);
    }
    ~OnlineRun() {
        world.NotifyApplicationQuit();
        installation.prefs = world.TakePreferences();
    }

    // The title scene for one frame (its managers that survive scenes are made), then the game scene
    // until its start-up has finished.
    void Start() {
        EnterGameScene();
        for (int i = 0; i < 200 && !(GameController::Instance() && GameController::Instance()->StartupFinished()); ++i)
            Step();
        ASSERT_TRUE(GameController::Instance() && GameController::Instance()->StartupFinished());
    }

    // Start(), then past the start-up fade, with the offline-gold offer taken: the screen is free
    // for taps.
    void StartAndSettle() {
        Start();
        world.RunFor(2.1);
        if (Shown("NoButton")) {
            Tap("NoButton");
            Step(20);
            if (Shown("RewardButton")) Tap("RewardButton");
            Step(20);
        }
    }

    // The title scene for one frame, then the game scene is loaded (not stepped yet).
    void EnterGameScene() {
        world.LoadScene(TITLE_SCENE_INDEX);
        Step();
        world.LoadScene(GAME_SCENE_INDEX);
    }

    void Step(int frames = 1) {
        for (int i = 0; i < frames; ++i) world.Step(World::FIXED_FRAME_TIME);
    }

    GameObject& Obj(std::string_view name) {
        GameObject* found = nullptr;
        world.ForEachObject([&](GameObject& o) {
            if (!found && o.name == name) found = &o;
        });
        if (!found) ADD_FAILURE() << "no object named " << name;
        return found ? *found : *world.Find("GameController");
    }
    bool Shown(std::string_view name) { return Obj(name).ActiveInHierarchy(); }
    std::string& TextOf(std::string_view name) { return Obj(name).GetComponent<Text>()->text; }

    // A tap on one of the online buttons opens their list first, as a player would.
    void Tap(std::string_view target) {
        GameObject& o = Obj(target);
        const Transform* parent = o.transform.Parent();
        if (!o.ActiveInHierarchy() && parent && parent->gameObject.name == "OnlineMenu") Tap("OnlineButton");
        TapAt(o.transform.Position().XY());
    }
    void TapAt(Vector2 point) {
        world.TouchInput().PointerDown(0, point);
        Step();
        world.TouchInput().PointerUp(0, point);
        Step();
    }
    // Taps the field, then types into it as the keyboard would.
    void TypeInto(std::string_view field, std::string_view text) {
        Tap(field);
        EXPECT_TRUE(world.Keyboard().WantsText()) << field << " took no focus";
        world.Keyboard().Type(text);
    }

    BackEndManager& Backend() { return *BackEndManager::Instance(); }
    GameDataManager& Data() { return *GameDataManager::Instance(); }

    OnlineInstallation& installation;
    GameEnvironment env;
    World world;
};

// A first run without the backend, so that the runs under test start past the tutorial.
inline void PlayFirstRun(OnlineInstallation& inst) {
    OnlineRun first(inst, false);
    first.Start();
}

inline bool Logged(std::string_view fragment) { return Log::Contains(fragment); }

inline int CountLogged(std::string_view fragment) { return static_cast<int>(Log::Count(fragment)); }

}  // namespace bh::test
