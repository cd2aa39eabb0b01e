// The "Score" table and its rank through the client: the first-login insert and its inDate, the own
// rows read back in the typed-column shape, updates that replace the value, the shapes the table
// refuses, and ranks with ties, players without a nickname, limits and gaps; on SQLite and PostgreSQL,
// each also with the rank's Redis index (whose answers must then come from the index).
#include "tests/service/ServiceFixture.h"

namespace bh::test {
namespace {

using json = nlohmann::json;

// Plays the client's part on the Score table and its rank, with every test run on four store
// set-ups. The helpers start one client call, await it and hand back the answer. Top and Mine also
// pass it through FromIndexWithRedis, which compares the service's answer counters with those kept
// in seen. That check needs rank calls made one at a time, and seen must belong to the service in
// use, so a test that reopens the service clears it. Rows turns a rank answer into short strings
// to compare.
class ScoreRankServiceTest : public StoreTest {
public:
    BackendReturnObject MyRows(Backend& c) {
        return Await(c, [&](BackendCallback d) { c.GetMyData("Score", d); });
    }
    BackendReturnObject Insert(Backend& c, int32_t score) {
        return Await(c, [&](BackendCallback d) { c.Insert("Score", Param().Add("Score", score), d); });
    }
    BackendReturnObject Update(Backend& c, const std::string& inDate, int32_t score) {
        return Await(c, [&](BackendCallback d) { c.Update("Score", inDate, Param().Add("Score", score), d); });
    }
    BackendReturnObject Top(Backend& c, int32_t limit) {
        return FromIndexWithRedis(Await(c, [&](BackendCallback d) { c.GetRankList(BACKEND_SCORE_RANK_UUID, limit, d); }));
    }
    BackendReturnObject Mine(Backend& c, int32_t gap) {
        return FromIndexWithRedis(Await(c, [&](BackendCallback d) { c.GetMyRank(BACKEND_SCORE_RANK_UUID, gap, d); }));
    }
    // With Redis, every rank answer that found rows came from the index, not the store's query.
    BackendReturnObject FromIndexWithRedis(BackendReturnObject r) {
        const BackendService::RankAnswers counts = service->RankAnswerCounts();
        if (WithRedis() && r.IsSuccess()) {
            EXPECT_EQ(counts.fromIndex, seen.fromIndex + 1);
        }
        // Taken after refusals too, so whatever they add to the counters cannot upset the next
        // comparison.
        seen = counts;
        return r;
    }
    BackendService::RankAnswers seen;
    bool WithRedis() const { return GetParam() == Store::PostgresRedis || GetParam() == Store::SqliteRedis; }
    void SetUp() override {
        StoreTest::SetUp();
        if (WithRedis()) {
            // Before the index is ready a rank answer may come from the store's query, which
            // FromIndexWithRedis would report as a failure.
            ASSERT_TRUE(service->RankIndexReady(std::chrono::seconds(10)));
        }
    }
    // "nickname:score:rank" per row, "-" for a missing nickname.
    static std::vector<std::string> Rows(const BackendReturnObject& r) {
        // A missing score or rank is written as "?", so it shows up in the comparison with the
        // expected rows.
        std::vector<std::string> out;
        for (const json& row : r.GetReturnValuetoJSON()["rows"])
            out.push_back(TypedColumnText(row, "nickname").value_or("-") + ":" + TypedColumnText(row, "score").value_or("?") +
                          ":" + TypedColumnText(row, "rank").value_or("?"));
        return out;
    }
};

TEST_P(ScoreRankServiceTest, FirstLoginInsertsThenTheRowIsFoundAndUpdated) {
    // Client and service each have their own constant for the rank; if the texts differed, the
    // client would ask for a rank the service does not know.
    EXPECT_STREQ(BACKEND_SCORE_RANK_UUID, SCORE_RANK_UUID);
    Backend& client = LoggedIn("acct-s1", "첫째");
    // A player without a row gets a success with an empty list, not an error.
    const BackendReturnObject empty = MyRows(client);
    ASSERT_TRUE(empty.IsSuccess());
    EXPECT_TRUE(empty.GetReturnValuetoJSON()["rows"].empty());

    const BackendReturnObject inserted = Insert(client, 0);
    ASSERT_TRUE(inserted.IsSuccess()) << inserted.ToString();
    ASSERT_FALSE(inserted.GetInDate().empty());

    const BackendReturnObject rows = MyRows(client);
    ASSERT_EQ(rows.GetReturnValuetoJSON()["rows"].size(), 1u);
    const json& row = rows.GetReturnValuetoJSON()["rows"][0];
    EXPECT_EQ(row["Score"], (json{{"N", "0"}}));
    EXPECT_EQ(row["inDate"]["S"], inserted.GetInDate());

    // The column keeps the best value: a lower write (the login's 0 among them) is answered as a
    // success and changes nothing, not even the update time that orders equal scores.
    ASSERT_TRUE(Update(client, inserted.GetInDate(), 1234).IsSuccess());
    const std::vector<std::string> updatedAt = Query("SELECT updated_ms FROM score_rows");
    // The test clock stands still unless moved. Without this step a wrongly repeated write would
    // store the same updated_ms, and the comparison below could not notice it.
    Advance(std::chrono::seconds(30));
    // 1234 equals the stored best, so this also checks that a tie does not renew the update time.
    for (int32_t lower : {7, 0, 1234}) ASSERT_TRUE(Update(client, inserted.GetInDate(), lower).IsSuccess());
    EXPECT_EQ(MyRows(client).GetReturnValuetoJSON()["rows"][0]["Score"]["N"], "1234");
    EXPECT_EQ(Query("SELECT updated_ms FROM score_rows"), updatedAt);
    ASSERT_TRUE(Update(client, inserted.GetInDate(), 1300).IsSuccess());
    EXPECT_EQ(MyRows(client).GetReturnValuetoJSON()["rows"][0]["Score"]["N"], "1300");
    EXPECT_NE(Query("SELECT updated_ms FROM score_rows"), updatedAt);
    // One row per player: a second insert is refused and changes nothing.
    EXPECT_EQ(Insert(client, 99).GetStatusCode(), "409");
    EXPECT_EQ(Query("SELECT score FROM score_rows"), std::vector<std::string>{"1300"});
}

TEST_P(ScoreRankServiceTest, RowsSurviveAReopenAndNewKeysStayUnique) {
    Backend& before = LoggedIn("acct-s4", "전");
    const std::string firstKey = Insert(before, 11).GetInDate();
    // OpenService destroys the old clients, so the reference before must not be used past this
    // point; firstKey is a copy and stays valid.
    OpenService(Settings());  // the same file, the same (unmoved) clock: a restart within the millisecond
    seen = {};
    Backend& after = LoggedIn("acct-s4");
    const BackendReturnObject rows = MyRows(after);
    ASSERT_EQ(rows.GetReturnValuetoJSON()["rows"].size(), 1u);
    EXPECT_EQ(rows.GetReturnValuetoJSON()["rows"][0]["inDate"]["S"], firstKey);
    Backend& newcomer = LoggedIn("acct-s5", "후");
    const BackendReturnObject inserted = Insert(newcomer, 12);
    ASSERT_TRUE(inserted.IsSuccess()) << inserted.ToString();
    // Keys are compared as text. Both were made at the same clock reading, so the time alone could
    // not put the later one after the first.
    EXPECT_GT(inserted.GetInDate(), firstKey);
    EXPECT_EQ(Rows(Top(newcomer, 10)), (std::vector<std::string>{"후:12:1", "전:11:2"}));
}

TEST_P(ScoreRankServiceTest, TableRefusesForeignRowsAndShapes) {
    Backend& owner = LoggedIn("acct-s2");
    const std::string inDate = Insert(owner, 5).GetInDate();
    Backend& other = LoggedIn("acct-s3");
    // Another player's row is answered like a row that does not exist.
    EXPECT_EQ(Update(other, inDate, 999).GetStatusCode(), "404");
    EXPECT_EQ(Update(owner, "no-such-row", 1).GetStatusCode(), "404");

    const struct {
        const char* what;
        std::string table;
        Param values;
        const char* status;
    } cases[] = {
        {"unknown table", "Gold", Param().Add("Score", 1), "404"},
        {"unknown column", "Score", Param().Add("Gold", 1), "400"},
        {"extra column", "Score", Param().Add("Score", 1).Add("Gold", 1), "400"},
        {"text score", "Score", Param().Add("Score", "1"), "400"},
        {"beyond 32 bits", "Score", Param().Add("Score", int64_t{1} << 40), "400"},
    };
    for (const auto& c : cases) {
        // Calls the client directly because the Update helper fixes the table and column. The
        // inDate is the owner's real row, leaving the table or the values as the only cause of a
        // refusal.
        const BackendReturnObject r = Await(owner, [&](BackendCallback d) { owner.Update(c.table, inDate, c.values, d); });
        EXPECT_EQ(r.GetStatusCode(), c.status) << c.what;
    }
    // The refused 999 and 1 << 40 are above 5 and would have replaced it under the best-value
    // rule, so a lone 5 shows that neither was stored.
    EXPECT_EQ(Query("SELECT score FROM score_rows"), std::vector<std::string>{"5"});
}

TEST_P(ScoreRankServiceTest, RanksShareEqualScoresAndShowMissingNicknamesAsAbsent) {
    Backend& a = LoggedIn("acct-r1", "가");
    Backend& b = LoggedIn("acct-r2", "나");
    Backend& c = LoggedIn("acct-r3");  // no nickname
    Backend& d = LoggedIn("acct-r4", "라");
    LoggedIn("acct-r5", "마");  // no row in Score: not ranked
    Update(a, Insert(a, 0).GetInDate(), 50);
    // Gives the two scores of 50 different update times; the earlier one is listed first, which
    // fixes the order expected below.
    Advance(std::chrono::seconds(1));
    Update(b, Insert(b, 0).GetInDate(), 50);
    Advance(std::chrono::seconds(1));
    Update(c, Insert(c, 0).GetInDate(), 80);
    Insert(d, 10);

    const BackendReturnObject top = Top(a, 10);
    ASSERT_TRUE(top.IsSuccess()) << top.ToString();
    // Equal scores share a rank and the next rank skips ahead: one row above 50 gives both rank 2,
    // three rows above 10 give rank 4.
    EXPECT_EQ(Rows(top), (std::vector<std::string>{"-:80:1", "가:50:2", "나:50:2", "라:10:4"}));
    EXPECT_FALSE(top.GetReturnValuetoJSON()["rows"][0].contains("nickname"));
    EXPECT_EQ(top.GetReturnValuetoJSON()["totalCount"], 4);
    // The limit counts rows, not ranks, so it cuts through the tie and leaves out the second 50.
    EXPECT_EQ(Rows(Top(a, 2)), (std::vector<std::string>{"-:80:1", "가:50:2"}));

    EXPECT_EQ(Rows(Mine(b, 0)), std::vector<std::string>{"나:50:2"});
    // The gap counts places in the list, not ranks: b is third, so a gap of 1 gives places two to
    // four, although a has the same rank.
    EXPECT_EQ(Rows(Mine(b, 1)), (std::vector<std::string>{"가:50:2", "나:50:2", "라:10:4"}));
    // Nobody stands above the first place, so the answer is shorter and is not filled up from
    // below.
    EXPECT_EQ(Rows(Mine(c, 1)), (std::vector<std::string>{"-:80:1", "가:50:2"}));
}

TEST_P(ScoreRankServiceTest, RankRequestsOutOfShapeAreRefused) {
    Backend& client = LoggedIn("acct-r6", "바");
    EXPECT_EQ(Mine(client, 0).GetStatusCode(), "404");  // no row yet
    Insert(client, 3);
    const struct {
        const char* what;
        std::string uuid;
        int32_t limit;
        const char* status;
    } lists[] = {
        {"unknown rank", "not-a-rank", 10, "404"},
        {"limit 0", BACKEND_SCORE_RANK_UUID, 0, "400"},
        {"limit 101", BACKEND_SCORE_RANK_UUID, 101, "400"},
        {"limit 100", BACKEND_SCORE_RANK_UUID, 100, "200"},
    };
    for (const auto& l : lists) {
        // Goes past Top, so seen is not brought up to date when limit 100 succeeds.
        const BackendReturnObject r = Await(client, [&](BackendCallback d) { client.GetRankList(l.uuid, l.limit, d); });
        EXPECT_EQ(r.GetStatusCode(), l.status) << l.what;
    }
    // These two refusals also refresh seen after the direct calls above, which the exact count in
    // the last Mine depends on with Redis.
    EXPECT_EQ(Mine(client, 26).GetStatusCode(), "400");
    EXPECT_EQ(Mine(client, -1).GetStatusCode(), "400");
    // 25 is the largest gap taken, and it may reach far beyond the single row there is.
    EXPECT_EQ(Rows(Mine(client, 25)), std::vector<std::string>{"바:3:1"});
}

// Written out because INSTANTIATE_STORE_SUITE covers only Sqlite and Postgres, without the two
// Redis set-ups.
INSTANTIATE_TEST_SUITE_P(Stores, ScoreRankServiceTest,
                         ::testing::Values(Store::Sqlite, Store::Postgres, Store::PostgresRedis, Store::SqliteRedis),
                         StoreName);

}  // namespace
}  // namespace bh::test
