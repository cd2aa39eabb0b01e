// Coupons against the embedded service, typed and pressed in the coupon panel: a use, the same
// coupon again, a spent serial, an expired coupon, an empty code; the log line each outcome writes,
// the input kept, nothing on the device changed; the coupon list's lines; the phrase order.
#include <gtest/gtest.h>

#include "online/Coupon.h"
#include "online/OnlineFixture.h"

namespace bh::test {
namespace {

class CouponTest : public ::testing::Test {
protected:
    void SetUp() override {
        Log::SetQuiet(true);
        PlayFirstRun(inst);
        ASSERT_TRUE(inst.SignInThisDevice("선장").IsSuccess());
        run = std::make_unique<OnlineRun>(inst);
        run->StartAndSettle();
        run->Tap("CouponButton");
        ASSERT_TRUE(run->Shown("CouponPanel"));
    }
    void TearDown() override {
        run.reset();
        Log::SetQuiet(false);
    }

    // Types the code (replacing what the input held), presses the redeem control and returns the
    // outcome lines it wrote (those that begin with a line of the outcome table).
    std::vector<std::string> Use(const std::string& code) {
        run->Obj("CouponInput").GetComponent<InputField>()->SetText({});
        if (!code.empty()) run->TypeInto("CouponInput", code);
        Log::ClearRecent();
        run->Tap("CouponUseButton");
        std::vector<std::string> outcomes;
        for (const std::string& line : Log::Recent())
            for (const char* start : {"coupon has used successfully", "한 명의 게이머가", "시리얼 쿠폰 중복 사용",
                                      "기간 만료 또는", "서버 공통 에러 발생: "})
                if (line.rfind(start, 0) == 0) outcomes.push_back(line);
        return outcomes;
    }

    OnlineInstallation inst;
    std::unique_ptr<OnlineRun> run;
};

TEST_F(CouponTest, EachOutcomeWritesItsLineAndNothingOnTheDeviceChanges) {
    auto other = inst.OtherDevice("whale", "고래");
    ASSERT_TRUE(other->UseCoupon("SEA-0001-KRAKEN").IsSuccess());
    const DataInfo before = run->Data().dataInfo;

    struct Case {
        const char* code;
        const char* line;
    };
    const Case cases[] = {
        {"BRINEHULK2026", "coupon has used successfully"},
        {"BRINEHULK2026", "한 명의 게이머가 단일 쿠폰을 두번 이상 사용 시도한 경우"},
        {"SEA-0001-KRAKEN", "시리얼 쿠폰 중복 사용"},
        {"OLDTIDE2024", "기간 만료 또는 모두 회수된 단일쿠폰"},
        {"", "서버 공통 에러 발생: "},  // sent unchanged; the service's own message follows
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.code);
        const std::vector<std::string> lines = Use(c.code);
        ASSERT_EQ(lines.size(), 1u);
        EXPECT_EQ(lines[0].rfind(c.line, 0), 0u) << lines[0];
        EXPECT_EQ(run->Obj("CouponInput").GetComponent<InputField>()->GetText(), c.code) << "the input keeps its text";
    }
    EXPECT_EQ(run->Data().dataInfo, before);
    EXPECT_EQ(inst.Query("SELECT COUNT(*) FROM coupon_uses"), std::vector<std::string>{"2"});
}

TEST_F(CouponTest, TheListWritesFourLinesPerCouponAndTheCount) {
    Log::ClearRecent();
    run->Tap("CouponListButton");
    EXPECT_TRUE(Logged("출시 기념 쿠폰"));
    EXPECT_TRUE(Logged("c0a1e5f2-0004-4d6b-9a10-2b3c4d5e6f04"));
    EXPECT_TRUE(Logged("serial"));
    EXPECT_TRUE(Logged("total coupon count: 4"));
    // Four values per row in column order, then the count.
    const std::vector<std::string> recent = Log::Recent();
    ASSERT_GE(recent.size(), 4u);
    const std::vector<std::string> first(recent.begin(), recent.begin() + 4);
    EXPECT_EQ(first, (std::vector<std::string>{"출시 기념 쿠폰", "c0a1e5f2-0001-4d6b-9a10-2b3c4d5e6f01", "single", "false"}));
}

TEST(CouponFailureLineTest, TheFirstPhraseOfTheTableWins) {
    const std::pair<std::string, std::string> cases[] = {
        {"이미 사용되었거나 존재하지 않는 쿠폰입니다. 이미 사용하신 쿠폰입니다.", "시리얼 쿠폰 중복 사용"},
        {"이미 사용하신 쿠폰입니다. 전부 사용 된 쿠폰입니다", "기간 만료 또는 모두 회수된 단일쿠폰"},
        {"이미 사용하신 쿠폰입니다", "서버 공통 에러 발생: 이미 사용하신 쿠폰입니다"},  // without its full stop
        {"", "서버 공통 에러 발생: "},
    };
    for (const auto& [message, line] : cases) EXPECT_EQ(Coupon::FailureLine(message), line) << message;
}

}  // namespace
}  // namespace bh::test
