// The quit question as a player meets it over the online windows: the back key pressed for less
// than a frame still asks, and the question shows above the ranking and the chat window, where a
// finger on its buttons reaches them and not the window beneath.
#include <gtest/gtest.h>

#include "online/OnlineFixture.h"
#include "ui/PopupArming.h"
#include "ui/TwoButtonPopup.h"
#include "ui/UIManager.h"

namespace bh::test {
namespace {

class QuitQuestionTest : public ::testing::Test {
protected:
    void SetUp() override {
        Log::SetQuiet(true);
        PlayFirstRun(inst);
        ASSERT_TRUE(inst.SignInThisDevice("선장").IsSuccess());
        run = std::make_unique<OnlineRun>(inst);
        run->StartAndSettle();
    }
    void TearDown() override {
        run.reset();
        Log::SetQuiet(false);
    }

    // Whether a finger at the centre of `name` reaches that object (or something inside it).
    bool Reaches(std::string_view name) {
        GameObject& target = run->Obj(name);
        for (GameObject* hit = run->world.RaycastUI(target.transform.Position().XY()); hit;
             hit = hit->transform.Parent() ? &hit->transform.Parent()->gameObject : nullptr)
            if (hit == &target) return true;
        return false;
    }

    OnlineInstallation inst;
    std::unique_ptr<OnlineRun> run;
};

TEST_F(QuitQuestionTest, AShortBackPressAsksAboveTheRankingAndTheChatAndItsButtonsAnswer) {
    struct Case {
        const char* window;
        const char* opener;
    };
    for (const Case c : {Case{"RankPop", "RankButton"}, Case{"ChatPanel", "ChatButton"}}) {
        SCOPED_TRACE(c.window);
        run->Tap(c.opener);
        run->Step(10);
        ASSERT_TRUE(run->Shown(c.window));
        ASSERT_TRUE(Reaches(c.window));

        // Down and up between two frames, as a quick press on a slow frame comes.
        run->world.TouchInput().SetBackKey(true);
        run->world.TouchInput().SetBackKey(false);
        run->Step();
        ASSERT_TRUE(run->Shown("TwoButtonWindow")) << "the short press asked";
        EXPECT_EQ(run->TextOf("MessageText"), "그만 가실건가요?");
        EXPECT_TRUE(Reaches("YesButton")) << "drawn above the " << c.window;
        EXPECT_TRUE(Reaches("NoButton"));
        const GameObject* corner = run->world.RaycastUI({20, 20});
        EXPECT_TRUE(corner && corner->name == "TwoButtonDim") << "its dimming covers everything else";

        run->Step(static_cast<int>(PopupArming::ARMING_SECONDS / World::FIXED_FRAME_TIME) + 1);
        run->Tap("NoButton");
        EXPECT_FALSE(run->Shown("TwoButtonWindow"));
        EXPECT_FALSE(run->world.QuitRequested());
        EXPECT_TRUE(run->Shown(c.window)) << "the window stays open beneath";
        EXPECT_TRUE(Reaches(c.window));

        // Another question afterwards shows where popups always show, under the online windows.
        UIManager::Instance()->twoButtonPopup->SetTwoButtonPopup("진화할래용?", "네", "나중에요", {}, {});
        EXPECT_FALSE(UIManager::Instance()->twoButtonPopup->InFront());
        UIManager::Instance()->twoButtonPopup->No();
        if (run->Shown("RankPop")) run->Tap("RankPopWindowCloseButton");
        if (run->Shown("ChatPanel")) run->Tap("ChatButton");
        run->Step(10);
    }
}

}  // namespace
}  // namespace bh::test
