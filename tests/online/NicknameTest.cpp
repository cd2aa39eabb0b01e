// The nickname popup against the embedded service, typed into and pressed by touch: the answers of
// the check (blank or too long 400, taken 409, free) with their messages and colours, a checked name
// edited before confirm, and a confirmed name that closes the popup at once and becomes the
// player's nickname only when the service's answer arrives.
#include <gtest/gtest.h>

#include "online/NickNamePop.h"
#include "online/OnlineFixture.h"

namespace bh::test {
namespace {

class NicknameTest : public ::testing::Test {
protected:
    void SetUp() override {
        Log::SetQuiet(true);
        Log::ClearRecent();
        PlayFirstRun(inst);
        ASSERT_TRUE(inst.SignInThisDevice().IsSuccess());
        whale = inst.OtherDevice("whale", "고래");
        run = std::make_unique<OnlineRun>(inst);
        run->StartAndSettle();
        ASSERT_TRUE(run->Shown("NickNamePop")) << "a player without a nickname is asked for one";
        pop = run->Obj("NickNamePop").GetComponent<NickNamePop>();
    }
    void TearDown() override {
        run.reset();
        Log::SetQuiet(false);
    }

    void Check() { run->Tap("NickNameCheckButton"); }
    void Confirm() { run->Tap("NickNameConfirmButton"); }
    void Erase(int characters) {
        run->Tap("NickNameInput");
        for (int i = 0; i < characters; ++i) run->world.Keyboard().Backspace();
    }
    std::string Message() { return run->Shown("NickNameErrMsg") ? run->TextOf("NickNameErrMsg") : std::string("(hidden)"); }
    Color MessageColor() { return run->Obj("NickNameErrMsg").GetComponent<Text>()->color; }
    Color FrameColor() { return run->Obj("NickNameInput").GetComponent<Image>()->color; }
    std::vector<std::string> StoredNames() { return inst.Query("SELECT nickname FROM users WHERE subject = 'player-1'"); }

    OnlineInstallation inst;
    std::unique_ptr<Backend> whale;
    std::unique_ptr<OnlineRun> run;
    NickNamePop* pop = nullptr;
};

TEST_F(NicknameTest, TheCheckAnswersWithItsMessageAndStyle) {
    struct Case {
        const char* typed;
        std::string_view message;
        bool passes;
    };
    const Case cases[] = {
        {"", NickNamePop::NULLORLONG_MSG, false},                             // sent unchanged: blank
        {"가나다라마바사아자차카타파하가나다라마바사", NickNamePop::NULLORLONG_MSG, false},  // 21: too long
        {"고래", NickNamePop::DUPLICATE_MSG, false},                          // taken
        {"선장", NickNamePop::SUCCESS_MSG, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.typed);
        pop->inpFld->SetText({});
        if (*c.typed) run->TypeInto("NickNameInput", c.typed);
        Check();
        EXPECT_EQ(Message(), c.message);
        EXPECT_EQ(pop->isDuplicateCheck, c.passes);
        EXPECT_EQ(MessageColor(), c.passes ? NickNamePop::SUCCESS_COLOR : NickNamePop::ERROR_COLOR);
        EXPECT_EQ(FrameColor(), c.passes ? NickNamePop::NORMAL_COLOR : NickNamePop::ERROR_COLOR);
    }
    EXPECT_EQ(pop->tmpNickName, "선장");
}

TEST_F(NicknameTest, ANameEditedAfterItsCheckMustBeCheckedAgain) {
    run->TypeInto("NickNameInput", "선장");
    Check();
    ASSERT_TRUE(pop->isDuplicateCheck);
    run->TypeInto("NickNameInput", "님");  // one more letter
    EXPECT_FALSE(pop->isDuplicateCheck);
    EXPECT_EQ(Message(), "(hidden)");
    EXPECT_EQ(FrameColor(), NickNamePop::NORMAL_COLOR);

    Confirm();
    EXPECT_EQ(Message(), NickNamePop::MUST_MSG);
    EXPECT_EQ(FrameColor(), NickNamePop::ERROR_COLOR);
    EXPECT_TRUE(run->Shown("NickNamePop"));
    run->Step(5);
    EXPECT_EQ(StoredNames(), std::vector<std::string>{"<null>"}) << "nothing was sent";
}

TEST_F(NicknameTest, ConfirmClosesAtOnceAndTheNameArrivesWithTheAnswer) {
    run->TypeInto("NickNameInput", "선장님");
    Check();
    Erase(1);  // the edit drops the check; checked again below
    Check();
    ASSERT_TRUE(pop->isDuplicateCheck);
    run->world.TouchInput().PointerDown(0, run->Obj("NickNameConfirmButton").transform.Position().XY());
    run->Step();
    run->world.TouchInput().PointerUp(0, run->Obj("NickNameConfirmButton").transform.Position().XY());
    run->world.Step(World::FIXED_FRAME_TIME);  // the click, then the manager's dispatch of this frame
    EXPECT_FALSE(run->Shown("NickNamePop"));
    EXPECT_FALSE(run->Shown("NickNameErrMsg"));
    run->Step(3);
    EXPECT_EQ(run->Backend().GetNickName(), "선장");
    EXPECT_EQ(StoredNames(), std::vector<std::string>{"선장"});
}

}  // namespace
}  // namespace bh::test
