// Nicknames through the client: the 400 shapes, 409 for a name another player holds (compared in
// NFC, so a decomposed spelling of a taken name is taken too), the update seen in user info, and
// SQL-looking text kept literally.
#include "tests/service/ServiceFixture.h"

namespace bh::test {
namespace {

class NicknameServiceTest : public StoreTest {};

TEST_P(NicknameServiceTest, MalformedNamesAreRefusedWith400) {
    Backend& client = LoggedIn("acct-n1");
    const struct {
        const char* what;
        std::string name;
    } cases[] = {
        {"empty", ""},
        {"blank", "   "},
        {"ideographic blank", "\u3000"},
        {"21 characters", std::string(21, 'a')},
        {"21 Korean characters", [] { std::string s; for (int i = 0; i < 21; ++i) s += "가"; return s; }()},
        {"leading blank", " name"},
        {"trailing blank", "name "},
        {"control character", "na\tme"},
        {"invalid UTF-8", "na\xff" "me"},
        {"zero-width format character", "na\u200Bme"},
    };
    for (const auto& c : cases) {
        const BackendReturnObject r = client.CheckNicknameDuplication(c.name);
        EXPECT_EQ(r.GetStatusCode(), "400") << c.what;
        const BackendReturnObject set = Await(client, [&](BackendCallback d) { client.UpdateNickname(c.name, d); });
        EXPECT_EQ(set.GetStatusCode(), "400") << c.what;
    }
    EXPECT_EQ(Query("SELECT COUNT(*) FROM users WHERE nickname IS NOT NULL"), std::vector<std::string>{"0"});
    // The longest allowed names pass.
    std::string twentyKorean;
    for (int i = 0; i < 20; ++i) twentyKorean += "가";
    EXPECT_TRUE(client.CheckNicknameDuplication(twentyKorean).IsSuccess());
    EXPECT_TRUE(client.CheckNicknameDuplication(std::string(20, 'a')).IsSuccess());
}

TEST_P(NicknameServiceTest, TakenNamesAre409ComparedAfterNfc) {
    Backend& owner = LoggedIn("acct-n2", "바다괴물");
    Backend& other = LoggedIn("acct-n3");
    // "바다괴물" spelled with conjoining jamo (decomposed), NFC-equal to the composed name.
    const std::string decomposed = "\u1107\u1161\u1103\u1161\u1100\u116C\u1106\u116E\u11AF";
    ASSERT_NE(decomposed, std::string("바다괴물"));
    const struct {
        const char* what;
        std::string name;
        const char* status;
    } cases[] = {
        {"same spelling", "바다괴물", "409"},
        {"decomposed spelling", decomposed, "409"},
        {"free name", "바다괴물2", "204"},
    };
    for (const auto& c : cases) EXPECT_EQ(other.CheckNicknameDuplication(c.name).GetStatusCode(), c.status) << c.what;
    const BackendReturnObject steal = Await(other, [&](BackendCallback d) { other.UpdateNickname(decomposed, d); });
    EXPECT_EQ(steal.GetStatusCode(), "409");
    // The owner may check and keep the name it has.
    EXPECT_TRUE(owner.CheckNicknameDuplication("바다괴물").IsSuccess());
}

TEST_P(NicknameServiceTest, UpdateShowsInUserInfoInNfc) {
    Backend& client = LoggedIn("acct-n4");
    const auto info = [&] { return Await(client, [&](BackendCallback d) { client.GetUserInfo(d); }); };
    EXPECT_TRUE(info().GetReturnValuetoJSON()["row"]["nickname"].is_null());
    const std::string decomposed = "\u1112\u1161\u11AB";  // "한" in conjoining jamo
    ASSERT_TRUE(Await(client, [&](BackendCallback d) { client.UpdateNickname(decomposed, d); }).IsSuccess());
    EXPECT_EQ(info().GetReturnValuetoJSON()["row"]["nickname"], "한");
    // Renaming frees the old name for others.
    ASSERT_TRUE(Await(client, [&](BackendCallback d) { client.UpdateNickname("새이름", d); }).IsSuccess());
    Backend& other = LoggedIn("acct-n5");
    EXPECT_TRUE(other.CheckNicknameDuplication("한").IsSuccess());
}

TEST_P(NicknameServiceTest, SqlLookingInputIsStoredLiterally) {
    const std::string name = "x'); DROP TABLE users;--";  // 24 characters: too long, refused as such
    Backend& client = LoggedIn("acct-n6");
    EXPECT_EQ(client.CheckNicknameDuplication(name).GetStatusCode(), "400");
    const std::string shortName = "' OR 1=1 --";
    ASSERT_TRUE(Await(client, [&](BackendCallback d) { client.UpdateNickname(shortName, d); }).IsSuccess());
    EXPECT_EQ(Query("SELECT nickname FROM users"), std::vector<std::string>{shortName});
    // Another player's "' OR 1=1 --" is that very name, taken; any other name is free.
    Backend& other = LoggedIn("acct-n7");
    EXPECT_EQ(other.CheckNicknameDuplication(shortName).GetStatusCode(), "409");
    EXPECT_TRUE(other.CheckNicknameDuplication("' OR 1=2 --").IsSuccess());
    const BackendReturnObject logged = Await(other, [&](BackendCallback d) {
        other.InsertLog("BestScoreUpdateSuccess", Param().Add("content", "'); DELETE FROM game_logs;--"), d);
    });
    EXPECT_TRUE(logged.IsSuccess()) << logged.ToString();
    EXPECT_EQ(Query("SELECT content FROM game_logs"),
              std::vector<std::string>{R"({"content":"'); DELETE FROM game_logs;--"})"});
    EXPECT_EQ(Query("SELECT COUNT(*) FROM users"), std::vector<std::string>{"2"});
}

INSTANTIATE_STORE_SUITE(NicknameServiceTest);

}  // namespace
}  // namespace bh::test
