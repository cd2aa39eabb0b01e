// brinehulk-server admin add / passwd / remove: the password only from standard input, kept only as
// its Argon2id hash, every wrong case refused with a line and nothing changed, and a new password or
// a removal ending the operator's console sessions on a running server.
#include "server/AdminFixture.h"
#include "service/Sql.h"

namespace bh::test {
namespace {

using json = nlohmann::json;

constexpr const char* PASSWORD = "lighthouse-keeper-7";

class AdminCommandTest : public AdminTest {
public:
    CommandResult Admin(std::vector<std::string> args, const std::string& input) {
        args.insert(args.begin(), "admin");
        args.insert(args.end(), {"--data-dir", (dir / "data").string()});
        return RunServerCommand(args, input);
    }

    // The stored hashes by operator name, read from the store's file.
    std::map<std::string, std::string> StoredHashes() {
        std::string error;
        auto db = SqlDatabase::Open(dir / "data" / "server.sqlite", error);
        std::map<std::string, std::string> hashes;
        if (!db) return hashes;
        SqlStatement rows = db->Prepare("SELECT name, password_hash FROM operators");
        while (rows.Step()) hashes[rows.ColumnText(0)] = rows.ColumnText(1);
        return hashes;
    }
};

TEST_F(AdminCommandTest, WrongCasesAreRefusedWithALineAndChangeNothing) {
    ASSERT_EQ(Admin({"add", "root", "--role", "admin"}, std::string(PASSWORD) + "\n").exitCode, 0);
    struct Case {
        const char* what;
        std::vector<std::string> args;
        std::string input;
        const char* says;  // in the refusal's line
    };
    for (const Case& c : std::vector<Case>{
             {"a short password", {"add", "shorty"}, "short\n", "10 to 1024 bytes"},
             {"no password at all", {"add", "silent"}, "", "no password"},
             {"a control character", {"add", "ctrl"}, "tab\there-password\n", "control characters"},
             {"a name that is taken", {"add", "root"}, "another-password-1\n", "exists already"},
             {"a name that cannot be one", {"add", "Root Admin"}, "another-password-1\n", "operator's name"},
             {"an unknown role", {"add", "odd", "--role", "owner"}, "another-password-1\n", "role"},
             {"the password as an argument", {"add", "loud", "another-password-1"}, "", ""},
             {"a new password for nobody", {"passwd", "nobody"}, "another-password-1\n", "no operator is named"},
             {"removing nobody", {"remove", "nobody"}, "", "no operator is named"},
         }) {
        const CommandResult result = Admin(c.args, c.input);
        EXPECT_NE(result.exitCode, 0) << c.what << ": " << result.output;
        EXPECT_NE(result.output.find(c.says), std::string::npos) << c.what << ": " << result.output;
    }
    const auto hashes = StoredHashes();
    ASSERT_EQ(hashes.size(), 1u) << "only root was added";
    EXPECT_TRUE(hashes.at("root").starts_with("$argon2id$")) << hashes.at("root");
    EXPECT_EQ(hashes.at("root").find(PASSWORD), std::string::npos);
}

TEST_F(AdminCommandTest, ANewPasswordOrARemovalEndsTheOperatorsConsoleSessions) {
    ASSERT_EQ(Admin({"add", "root", "--role", "admin"}, std::string(PASSWORD) + "\n").exitCode, 0);
    ASSERT_EQ(Admin({"add", "deck"}, "deck-hand-password\n").exitCode, 0);
    StartServer();
    auto root = LoggedIn("root", PASSWORD);
    auto deck = LoggedIn("deck", "deck-hand-password");
    ASSERT_EQ(root->Send("GET", "/admin/api/session").body["role"], "admin");
    ASSERT_EQ(deck->Send("GET", "/admin/api/session").body["role"], "viewer");

    const CommandResult changed = Admin({"passwd", "root"}, "a-brand-new-password\n");
    ASSERT_EQ(changed.exitCode, 0) << changed.output;
    EXPECT_EQ(root->Send("GET", "/admin/api/session").status, 401) << "the old session ended";
    AdminClient fresh(server.AdminPort());
    EXPECT_EQ(fresh.Login("root", PASSWORD).status, 401) << "the old password is gone";
    EXPECT_EQ(fresh.Login("root", "a-brand-new-password").status, 200);

    ASSERT_EQ(Admin({"remove", "deck"}, "").exitCode, 0);
    EXPECT_EQ(deck->Send("GET", "/admin/api/session").status, 401);
    EXPECT_EQ(fresh.Login("deck", "deck-hand-password").status, 401);

    // The command line's changes are in the audit log too, and no password is in any output.
    const AdminClient::Answer audit = fresh.Send("GET", "/admin/api/audit");
    std::vector<std::string> actions;
    for (const json& e : audit.body["entries"]) actions.push_back(e["action"].get<std::string>() + " " + e["target"].get<std::string>());
    for (const char* expected : {"operator.add root", "operator.add deck", "operator.passwd root", "operator.remove deck"})
        EXPECT_NE(std::find(actions.begin(), actions.end(), expected), actions.end()) << expected;
    EXPECT_EQ(server.Log().find("a-brand-new-password"), std::string::npos);
    EXPECT_EQ(changed.output.find("a-brand-new-password"), std::string::npos) << changed.output;
}

}  // namespace
}  // namespace bh::test
