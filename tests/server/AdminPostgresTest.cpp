// The operators' side on PostgreSQL and Redis with two server processes on one store: operators
// added with --db, a login through one process's admin listener, a suspension that closes the
// player's chat socket on the other process (1008) and refuses its calls there, the restore, and
// one audit log seen from both.
#include "WaitFor.h"
#include "server/AdminFixture.h"
#include "service/LocalPostgres.h"
#include "service/LocalRedis.h"

namespace bh::test {
namespace {

using json = nlohmann::json;
using namespace std::chrono_literals;

constexpr const char* PASSWORD = "deep-water-console";

class AdminPostgresTest : public AdminTest {
public:
    std::unique_ptr<LocalRedis> redis;
    std::string databaseUrl;
    ServerProcess second;

    void SetUp() override {
        AdminTest::SetUp();
        LocalPostgres* postgres = LocalPostgres::Shared();
        ASSERT_NE(postgres, nullptr);
        databaseUrl = postgres->NewDatabase();
        std::string error;
        redis = LocalRedis::Launch(error);
        ASSERT_NE(redis, nullptr) << error;
    }

    load::Endpoint SecondEndpoint() const {
        load::Endpoint e;
        e.port = second.Port();
        return e;
    }
};

TEST_F(AdminPostgresTest, ASuspensionThroughOneProcessClosesTheChatSocketOnTheOtherAndRestoreLetsThePlayerBack) {
    const std::vector<std::string> shared = {"--db", databaseUrl, "--redis", redis->Url()};
    StartServer(shared);
    ASSERT_TRUE(second.Start(ServerArgs(shared))) << second.Log();
    AddOperator("root", "admin", PASSWORD, {"--db", databaseUrl});

    load::HttpConnection game(SecondEndpoint());
    const json signIn = Call(game, "login.federation", "",
                             {{"idToken", identity->Token("drifter")}, {"federation", "google"}, {"extra", "gpgs"}});
    ASSERT_TRUE(signIn.contains("auth")) << signIn.dump();
    const std::string session = signIn["auth"]["session"];
    ASSERT_EQ(Call(game, "nickname.update", session, {{"nickname", "표류자"}}).value("status", 0), 204);
    load::ChatConnection chat(SecondEndpoint());
    std::string error;
    ASSERT_TRUE(chat.Connect(5s, error)) << error;
    ASSERT_TRUE(chat.Send(json{{"session", session}}.dump(), 5s, error)) << error;
    ASSERT_EQ(chat.Read(5s).text, R"({"type":"ready"})");

    auto admin = LoggedIn("root", PASSWORD);  // the first process's listener
    const AdminClient::Answer found = admin->Send("GET", "/admin/api/players?q=%ED%91%9C%EB%A5%98");  // a prefix
    ASSERT_EQ(found.body["players"].size(), 1u) << found.text;
    const std::string player = "/admin/api/players/" + std::to_string(found.body["players"][0]["id"].get<int64_t>());
    const AdminClient::Answer detail = admin->Send("GET", player);
    ASSERT_EQ(detail.status, 200) << detail.text;
    EXPECT_TRUE(detail.body["lastLoginMs"].is_number());
    ASSERT_EQ(detail.body["nicknameHistory"].size(), 1u);

    ASSERT_EQ(admin->Send("POST", player + "/suspend", {{"reason", "cheating"}}).status, 200);
    load::ChatMessage closed;
    for (int i = 0; i < 20 && !closed.closed; ++i) closed = chat.Read(500ms);
    ASSERT_TRUE(closed.closed) << "the other process's chat socket stayed open";
    EXPECT_EQ(closed.closeCode, 1008);
    EXPECT_EQ(Call(game, "user.info", session).value("status", 0), 401);
    const json refused = Call(game, "login.federation", "",
                              {{"idToken", identity->Token("drifter")}, {"federation", "google"}, {"extra", "gpgs"}});
    EXPECT_EQ(refused.value("status", 0), 403) << refused.dump();
    EXPECT_EQ(refused["body"].value("category", ""), "AccountSuspended");

    ASSERT_EQ(admin->Send("POST", player + "/restore").status, 200);
    const json back = Call(game, "login.federation", "",
                           {{"idToken", identity->Token("drifter")}, {"federation", "google"}, {"extra", "gpgs"}});
    EXPECT_EQ(back.value("status", 0), 200) << back.dump();

    // One audit log for the cluster: the second process's listener lists the first one's changes.
    auto other = LoggedIn("root", PASSWORD, second.AdminPort());
    const AdminClient::Answer audit = other->Send("GET", "/admin/api/audit?limit=4");
    ASSERT_EQ(audit.status, 200) << audit.text;
    EXPECT_EQ(audit.body["entries"][0]["action"], "login");
    EXPECT_EQ(audit.body["entries"][1]["action"], "player.restore");
    EXPECT_EQ(audit.body["entries"][2]["action"], "player.suspend");
}

}  // namespace
}  // namespace bh::test
