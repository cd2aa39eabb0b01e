// The game over a server that stops answering: every online control the player can press (the
// games-account login, the nickname check, the chat, the coupons, the ranking) hands its call to
// the backend's worker and returns, so the frames go on while the call waits; its answer arrives
// later through the completion queue. The server is the embedded service behind a transport that
// holds chosen requests until the test lets them go (or a deadline passes, so a call made on the
// main thread by mistake still ends).
#include <gtest/gtest.h>

#include <condition_variable>
#include <functional>
#include <mutex>
#include <set>

#include "online/BackEndChat.h"
#include "online/NickNamePop.h"
#include "online/OnlineFixture.h"

namespace bh::test {
namespace {

using namespace std::chrono_literals;

class HoldingTransport final : public BackendTransport {
public:
    explicit HoldingTransport(std::shared_ptr<BackendService> service) : inner(std::move(service)) {}

    std::string Exchange(const std::string& request) override { return ExchangeWithin(request, 5s); }
    std::string ExchangeWithin(const std::string& request, std::chrono::milliseconds timeout) override {
        const std::string op = nlohmann::json::parse(request).value("op", std::string());
        {
            std::unique_lock lock(mutex);
            if (held.count(op)) {
                ++holding;
                changed.notify_all();
                changed.wait_for(lock, std::min<std::chrono::milliseconds>(timeout, 5s), [&] { return released; });
                --holding;
            }
        }
        return inner.Exchange(request);
    }
    bool TakeLog(std::vector<std::string>& lines) override { return inner.TakeLog(lines); }

    void Hold(std::string op) {
        std::lock_guard lock(mutex);
        held.insert(std::move(op));
        released = false;
    }
    void Release() {
        std::lock_guard lock(mutex);
        released = true;
        changed.notify_all();
    }
    // How many requests wait in the transport now; `within` lets the worker reach it first.
    int Holding(std::chrono::milliseconds within = 0ms) {
        std::unique_lock lock(mutex);
        changed.wait_for(lock, within, [&] { return holding > 0; });
        return holding;
    }

private:
    EmbeddedTransport inner;
    std::mutex mutex;
    std::condition_variable changed;
    std::set<std::string> held;
    bool released = false;
    int holding = 0;
};

struct HungCase {
    const char* name;
    const char* nickname;  // the player's name before the run; empty: the nickname popup asks for one
    const char* op;        // the request the server never answers while held
    std::function<void(OnlineRun&)> press;
    std::function<bool(OnlineRun&)> answered;  // the answer's mark in the game
};
void PrintTo(const HungCase& c, std::ostream* os) { *os << c.name; }

class HungServerFixture : public ::testing::Test {
protected:
    // A later run of a player named `nickname` (none when empty), settled past its start-up.
    void Open(const std::string& nickname) {
        Log::SetQuiet(true);
        Log::ClearRecent();
        PlayFirstRun(inst);
        ASSERT_TRUE(inst.SignInThisDevice(nickname).IsSuccess());
        // The game's client goes through the holding transport, on a worker as over a network.
        auto holding = std::make_unique<HoldingTransport>(inst.service);
        transport = holding.get();
        Backend::Config config;
        config.dataDir = inst.dir / "device";
        config.transport = std::move(holding);
        config.delivery = Backend::Delivery::Worker;
        inst.client = std::make_unique<Backend>(std::move(config));
        inst.env.backend = inst.client.get();
        run = std::make_unique<OnlineRun>(inst);
        run->Start();
        ASSERT_TRUE(StepUntilDone([&] { return run->Backend().userInDateScore.has_value(); }));
        run->world.RunFor(2.1);
        if (run->Shown("NoButton")) {
            run->Tap("NoButton");
            run->Step(20);
            if (run->Shown("RewardButton")) run->Tap("RewardButton");
            run->Step(20);
        }
    }
    void TearDown() override {
        if (transport) transport->Release();
        run.reset();
        Log::SetQuiet(false);
    }

    // Steps frames, letting the worker answer between them, until `done` (at most about 400 frames).
    template <typename Pred>
    bool StepUntilDone(Pred done) {
        for (int i = 0; i < 400 && !done(); ++i) {
            inst.client->WaitForPending();
            run->Step();
        }
        return done();
    }

    OnlineInstallation inst;
    HoldingTransport* transport = nullptr;
    std::unique_ptr<OnlineRun> run;
};

class HungServerTest : public HungServerFixture, public ::testing::WithParamInterface<HungCase> {
protected:
    void SetUp() override { Open(GetParam().nickname); }
};

TEST_P(HungServerTest, TheFrameReturnsAndTheAnswerArrivesLaterThroughTheQueue) {
    const HungCase& c = GetParam();
    transport->Hold(c.op);
    c.press(*run);
    // The press and the frames after it have returned while the server still holds the call: it
    // waits on the worker, not in a frame.
    ASSERT_EQ(transport->Holding(2s), 1) << "the call was not left waiting on the worker";
    run->Step(10);
    EXPECT_EQ(transport->Holding(), 1);
    EXPECT_FALSE(c.answered(*run)) << "answered before the server did";
    EXPECT_TRUE(GameController::Instance()->IsGamePlaying);

    transport->Release();
    EXPECT_TRUE(StepUntilDone([&] { return c.answered(*run); })) << "the answer never arrived";
}

INSTANTIATE_TEST_SUITE_P(
    Controls, HungServerTest,
    ::testing::Values(
        HungCase{"GamesAccountLogin", "선장", "login.federation",
                 [](OnlineRun& run) {
                     run.Tap("LoginButton");
                     run.Tap("GPGSLoginButton");
                 },
                 [](OnlineRun&) { return Logged("GPGS 로그인 성공"); }},
        HungCase{"NicknameCheck", "", "nickname.check",
                 [](OnlineRun& run) {
                     ASSERT_TRUE(run.Shown("NickNamePop"));
                     run.TypeInto("NickNameInput", "선장");
                     run.Tap("NickNameCheckButton");
                 },
                 [](OnlineRun& run) { return run.Shown("NickNameErrMsg"); }},
        HungCase{"ChatEntry", "선장", "chat.status", [](OnlineRun& run) { run.Tap("ChatButton"); },
                 [](OnlineRun&) { return Logged("chatStatus - True"); }},
        HungCase{"CouponUse", "선장", "coupon.use",
                 [](OnlineRun& run) {
                     run.Tap("CouponButton");
                     run.TypeInto("CouponInput", "BRINEHULK2026");
                     run.Tap("CouponUseButton");
                 },
                 [](OnlineRun&) { return Logged("coupon has used successfully"); }},
        HungCase{"CouponList", "선장", "coupon.list",
                 [](OnlineRun& run) {
                     run.Tap("CouponButton");
                     run.Tap("CouponListButton");
                 },
                 [](OnlineRun&) { return Logged("total coupon count: "); }},
        HungCase{"Ranking", "선장", "rank.list", [](OnlineRun& run) { run.Tap("RankButton"); },
                 [](OnlineRun& run) { return run.Backend().lastUpdatedRankTime >= 0; }}),
    [](const auto& p) { return std::string(p.param.name); });

// A check answered after the name was edited is stale: the edited name must be checked itself.
TEST_F(HungServerFixture, ANicknameCheckAnsweredAfterAnEditCountsForNothing) {
    Open("");
    ASSERT_TRUE(run->Shown("NickNamePop"));
    NickNamePop& pop = *run->Obj("NickNamePop").GetComponent<NickNamePop>();
    transport->Hold("nickname.check");
    run->TypeInto("NickNameInput", "선장");
    run->Tap("NickNameCheckButton");
    ASSERT_EQ(transport->Holding(2s), 1);
    run->TypeInto("NickNameInput", "님");
    transport->Release();
    ASSERT_TRUE(StepUntilDone([&] { return inst.client->PendingCount() == 0; }));
    run->Step(3);
    EXPECT_FALSE(pop.isDuplicateCheck);
    EXPECT_FALSE(run->Shown("NickNameErrMsg"));
    run->Tap("NickNameConfirmButton");
    EXPECT_EQ(run->TextOf("NickNameErrMsg"), NickNamePop::MUST_MSG);
}

}  // namespace
}  // namespace bh::test
