// The seeded coupons through the client: the list's typed rows, a single coupon used twice, a
// first-come coupon gone for the second player, an expired one, serial codes used once by anyone,
// and the failure messages carrying the phrases the game looks for.
#include "tests/service/ServiceFixture.h"

namespace bh::test {
namespace {

using json = nlohmann::json;

constexpr const char* SERIAL_GONE = "이미 사용되었거나";
constexpr const char* USED_UP = "전부 사용 된 쿠폰입니다";
constexpr const char* USED_BY_YOU = "이미 사용하신 쿠폰입니다.";

bool Holds(const BackendReturnObject& r, const char* phrase) { return r.GetMessage().find(phrase) != std::string::npos; }

class CouponServiceTest : public StoreTest {};

TEST_P(CouponServiceTest, ListShowsEveryCouponInTypedColumns) {
    Backend& client = LoggedIn("acct-c1");
    const BackendReturnObject list = client.GetCouponList();
    ASSERT_TRUE(list.IsSuccess()) << list.ToString();
    std::vector<std::string> seen;
    for (const json& row : list.GetReturnValuetoJSON()["rows"]) {
        for (const char* column : {"title", "uuid", "type", "old"}) EXPECT_TRUE(TypedColumnText(row, column)) << column;
        seen.push_back(*TypedColumnText(row, "title") + "/" + *TypedColumnText(row, "type") + "/" +
                       *TypedColumnText(row, "old"));
    }
    EXPECT_EQ(seen, (std::vector<std::string>{"출시 기념 쿠폰/single/false", "선착순 한정 쿠폰/single/false",
                                              "지난 이벤트 쿠폰/single/true", "바다 선물 시리얼 쿠폰/serial/false"}));
}

TEST_P(CouponServiceTest, SingleCouponsOncePerPlayerAndUntilGone) {
    Backend& first = LoggedIn("acct-c2");
    Backend& second = LoggedIn("acct-c3");
    EXPECT_TRUE(first.UseCoupon("BRINEHULK2026").IsSuccess());
    const BackendReturnObject twice = first.UseCoupon("BRINEHULK2026");
    EXPECT_FALSE(twice.IsSuccess());
    EXPECT_TRUE(Holds(twice, USED_BY_YOU)) << twice.GetMessage();
    EXPECT_FALSE(Holds(twice, SERIAL_GONE));
    EXPECT_TRUE(second.UseCoupon("BRINEHULK2026").IsSuccess());

    // One use in all: the second player finds it used up.
    EXPECT_TRUE(first.UseCoupon("FIRSTTIDE").IsSuccess());
    const BackendReturnObject gone = second.UseCoupon("FIRSTTIDE");
    EXPECT_TRUE(Holds(gone, USED_UP)) << gone.GetMessage();
    EXPECT_TRUE(Holds(first.UseCoupon("FIRSTTIDE"), USED_BY_YOU));

    const BackendReturnObject expired = first.UseCoupon("OLDTIDE2024");
    EXPECT_TRUE(Holds(expired, USED_UP)) << expired.GetMessage();
    EXPECT_EQ(Query("SELECT COUNT(*) FROM coupon_uses"), std::vector<std::string>{"3"});
}

TEST_P(CouponServiceTest, SerialCodesServeOneUseEach) {
    Backend& first = LoggedIn("acct-c4");
    Backend& second = LoggedIn("acct-c5");
    EXPECT_TRUE(first.UseCoupon("SEA-0001-KRAKEN").IsSuccess());
    const BackendReturnObject taken = second.UseCoupon("SEA-0001-KRAKEN");
    EXPECT_TRUE(Holds(taken, SERIAL_GONE)) << taken.GetMessage();
    // The same player with another code of the same coupon: once per player.
    EXPECT_TRUE(Holds(first.UseCoupon("SEA-0002-KRAKEN"), USED_BY_YOU));
    EXPECT_TRUE(second.UseCoupon("SEA-0002-KRAKEN").IsSuccess());
    EXPECT_EQ(Query("SELECT code FROM coupon_serials WHERE used_by IS NOT NULL ORDER BY code"),
              (std::vector<std::string>{"SEA-0001-KRAKEN", "SEA-0002-KRAKEN"}));
}

TEST_P(CouponServiceTest, UnknownEmptyAndOddCodesFail) {
    Backend& client = LoggedIn("acct-c6");
    const struct {
        const char* what;
        std::string code;
        const char* status;
        bool serialPhrase;
    } cases[] = {
        {"unknown", "NOPE-1234", "404", true},
        {"case differs", "brinehulk2026", "404", true},
        {"empty", "", "400", false},
        {"too long", std::string(65, 'A'), "400", false},
        {"SQL-looking", "' OR '1'='1", "404", true},
    };
    for (const auto& c : cases) {
        const BackendReturnObject r = client.UseCoupon(c.code);
        EXPECT_EQ(r.GetStatusCode(), c.status) << c.what;
        EXPECT_EQ(Holds(r, SERIAL_GONE), c.serialPhrase) << c.what << ": " << r.GetMessage();
        EXPECT_FALSE(Holds(r, USED_UP)) << c.what;
        EXPECT_FALSE(Holds(r, USED_BY_YOU)) << c.what;
    }
    EXPECT_EQ(Query("SELECT COUNT(*) FROM coupon_uses"), std::vector<std::string>{"0"});
}

INSTANTIATE_STORE_SUITE(CouponServiceTest);

}  // namespace
}  // namespace bh::test
