// The fair ranking: the table of the fastest clears is the balance's (made again, it is the same),
// the simulator's fastest player never outruns it, every score that player would write is taken,
// and a score beyond the bound is refused with its category, flags the account and lowers nothing.
#include <gtest/gtest.h>

#include <fstream>
#include <sstream>

#include "core/GameAssets.h"
#include "service/FairRank.h"
#include "service/Sql.h"
#include "sim/FairRankModel.h"
#include "sim/Simulator.h"
#include "tests/service/ServiceFixture.h"

namespace bh::test {
namespace {

using json = nlohmann::json;

std::string CommittedTable() {
    std::ifstream in(std::string(BRINEHULK_SOURCE_DIR) + "/data/FairRankBound.csv", std::ios::binary);
    std::ostringstream text;
    text << in.rdbuf();
    return text.str();
}

TEST(FairRankTableTest, TheCommittedTableIsTheBalancesAndTheServiceReadsIt) {
    GameAssets assets;
    std::string error;
    ASSERT_TRUE(LoadGameAssets(std::string(BRINEHULK_SOURCE_DIR) + "/data", assets, error)) << error;
    const auto rows = FastestClears(assets, error);
    ASSERT_EQ(rows.size(), 500u) << error;
    EXPECT_EQ(FairRankTableText(rows), CommittedTable()) << "run build/debug/fair_rank_gen after a balance change";
    FairRankTable table;
    ASSERT_TRUE(table.Parse(CommittedTable(), error)) << error;
    EXPECT_EQ(FairRankTable::BuiltIn().Rows(), 500u) << "the build's copy of the table did not read";
    EXPECT_EQ(FairRankTable::BuiltIn().StagesWithin(rows[99].seconds * 1000), 100);
    EXPECT_EQ(FairRankTable::BuiltIn().StagesWithin(rows[99].seconds * 1000 - 1000), 99);
    EXPECT_EQ(FairRankTable::BuiltIn().StagesWithin(int64_t{1} << 50), 500);
}

TEST(FairRankTableTest, MalformedTablesAreRefusedNamingTheLine) {
    const struct {
        const char* text;
        const char* error;
    } cases[] = {
        {"", "the table has no rows"},
        {"# header\n1,9\n3,20\n", "line 3: stages must count up from 1 and seconds never fall"},
        {"1,9\n2,8\n", "line 2: stages must count up from 1 and seconds never fall"},
        {"1,9\n2;18\n", "line 2: not \"stages,seconds\""},
        {"1,9\n\n2,18\n", "line 2: not \"stages,seconds\""},
        {"1,-4\n", "line 1: stages must count up from 1 and seconds never fall"},
    };
    for (const auto& c : cases) {
        FairRankTable table;
        std::string error;
        EXPECT_FALSE(table.Parse(c.text, error)) << c.text;
        EXPECT_EQ(error, c.error) << c.text;
    }
}

class FairScoreTest : public ServiceTest {
public:
    BackendServiceConfig Strict() {
        BackendServiceConfig config = Settings();
        config.checkScores = true;
        return config;
    }
    void SetUp() override { OpenService(Strict()); }

    json Op(const std::string& session, const std::string& op, json args) {
        return service->Handle(json{{"op", op}, {"session", session}, {"args", std::move(args)}});
    }
    std::string Login(const std::string& subject) {
        const json login =
            service->Handle(json{{"op", "login.federation"}, {"args", {{"idToken", IdToken(subject)}, {"federation", "google"}}}});
        EXPECT_EQ(login["status"], 201) << login.dump();
        return login["auth"]["session"];
    }
    json Write(const std::string& session, const std::string& inDate, int64_t score) {
        return Op(session, "table.update", {{"table", "Score"}, {"inDate", inDate}, {"values", {{"Score", score}}}});
    }
    int64_t Kept(const std::string& session) {
        const json rows = Op(session, "table.mine", {{"table", "Score"}})["body"]["rows"];
        return std::stoll(rows[0]["Score"]["N"].get<std::string>());
    }
    int64_t Flags(const std::string& kind) {
        std::string error;
        auto db = SqlDatabase::Open(dir / BACKEND_DB_FILE_NAME, error);
        SqlStatement count = db->Prepare("SELECT COUNT(*) FROM account_flags WHERE kind = ?");
        count.Bind(1, kind);
        return count.Step() ? count.ColumnInt(0) : -1;
    }
};

// The simulator's fastest strategy (tapping beyond the attack gate, challenging a lost boss at once)
// for a simulated hour: each row's cleared stages stay within the table without its margin, and the
// service takes each as the player's game writes it, at that row's time after the first contact.
TEST_F(FairScoreTest, TheSimulatorsFastestPlayerIsNeverRefused) {
    SimulationSetup setup;
    std::string error;
    ASSERT_TRUE(OpenSimulationSetup("", "", setup, error)) << error;
    SimulationOptions options;
    options.strategy = StrategyKind::Active;
    options.rowEvery = 60;
    options.active.tapsPerSecond = 40;
    options.active.challengeAfter = 0;
    Simulation sim(setup, options);
    sim.Run(3600);
    ASSERT_GE(sim.Rows().size(), 59u);

    const std::string session = Login("honest");
    const json row = Op(session, "table.insert", {{"table", "Score"}, {"values", {{"Score", 0}}}});
    ASSERT_EQ(row["status"], 200) << row.dump();
    const std::string inDate = row["inDate"];
    const auto start = now;
    int64_t best = 0;
    for (const SimulationRow& r : sim.Rows()) {
        const int64_t cleared = r.stage - 1;
        EXPECT_LE(cleared, FairRankTable::BuiltIn().StagesWithin(static_cast<int64_t>(r.time * 1000)))
            << "the simulator cleared more than the balance's fastest player at " << r.time << " s";
        now = start + std::chrono::milliseconds(static_cast<int64_t>(r.time * 1000));
        EXPECT_EQ(Write(session, inDate, cleared)["status"], 204) << "at " << r.time << " s, stage " << cleared;
        best = std::max(best, cleared);
    }
    EXPECT_EQ(Kept(session), best);
    EXPECT_EQ(Flags(SCORE_REFUSED_CATEGORY), 0);
}

TEST_F(FairScoreTest, ForgedJumpsAreRefusedFlaggedAndLowerNothing) {
    const std::string session = Login("forger");
    // A first row above the bound is refused too; within it the row is made.
    const json forgedFirst = Op(session, "table.insert", {{"table", "Score"}, {"values", {{"Score", 500}}}});
    EXPECT_EQ(forgedFirst["status"], 403) << forgedFirst.dump();
    EXPECT_EQ(forgedFirst["body"]["category"], SCORE_REFUSED_CATEGORY);
    const json row = Op(session, "table.insert", {{"table", "Score"}, {"values", {{"Score", 5}}}});
    ASSERT_EQ(row["status"], 200) << row.dump();
    const std::string inDate = row["inDate"];

    Advance(std::chrono::minutes(30));
    const int64_t allowed = FairRankTable::BuiltIn().AllowedScore(30 * 60 * 1000);
    const struct {
        int64_t score;
        int status;
    } writes[] = {
        {allowed, 204},       // the bound itself is taken
        {allowed + 1, 403},   // one above it is not
        {500, 403},           // the last stage half an hour in
        {INT32_MAX, 403},
        {3, 204},             // lower: taken and changes nothing
    };
    for (const auto& w : writes) {
        const json answer = Write(session, inDate, w.score);
        EXPECT_EQ(answer["status"], w.status) << w.score << ": " << answer.dump();
        if (w.status == 403) {
            EXPECT_EQ(answer["body"]["category"], SCORE_REFUSED_CATEGORY);
        }
    }
    EXPECT_EQ(Kept(session), allowed);
    EXPECT_EQ(Flags(SCORE_REFUSED_CATEGORY), 4);
    EXPECT_TRUE(std::any_of(serviceLog.begin(), serviceLog.end(), [](const std::string& line) {
        return line.find(std::string("score refused (") + SCORE_REFUSED_CATEGORY + ")") != std::string::npos;
    }));
    // Hours later (within the session's day) the same stage is honest.
    Advance(std::chrono::hours(20));
    EXPECT_EQ(Write(session, inDate, 300)["status"], 204);
    EXPECT_EQ(Kept(session), 300);
}

}  // namespace
}  // namespace bh::test
