// brinehulk-server's SQLite store at the start and when its disk fills: an empty or missing store
// with the server's earlier files beside it is refused (a first start only in a directory with
// nothing of the server's), a damaged store is refused naming the damage, and on a full disk the
// writes answer 507 naming the cause while /healthz says the store cannot write.
#include <sqlite3.h>

#include <filesystem>

#include "server/ServerCore.h"
#include "server/ServerFixture.h"
#include "server/StoreFiles.h"
#include "tests/platform/QuotaVfs.h"
#include "tests/service/TestKeys.h"

namespace bh::test {
namespace {

namespace fs = std::filesystem;
using json = nlohmann::json;
using namespace std::chrono_literals;

class ServerStoreTest : public ServerTest {
public:
    fs::path data() const { return dir / "data"; }
    fs::path store() const { return data() / server::SERVER_DB_FILE_NAME; }

    // Starts the server, signs a player in, stops it cleanly: a store with one account.
    void MakeStore() {
        StartServer();
        load::HttpConnection http(Endpoint());
        ASSERT_FALSE(SignIn(http, "old-player").empty());
        ASSERT_EQ(server.Stop(), 0) << server.Log();
    }

    std::optional<int> RefusedStart(std::string& log) {
        ServerProcess refused;
        EXPECT_FALSE(refused.Start(ServerArgs(), 10s));
        const std::optional<int> status = refused.Wait(10s);
        log = refused.Log();
        return status;
    }
};

TEST_F(ServerStoreTest, AnEmptyOrMissingStoreIsAFirstStartOnlyWithNothingElseOfTheServersBesideIt) {
    MakeStore();
    EXPECT_TRUE(fs::exists(data() / server::STORE_STAMP_FILE_NAME));
    struct Case {
        const char* what;
        bool truncate;                  // else removed
        std::vector<const char*> keep;  // of the server's other files, these stay (with the stamp, unless listed off)
        bool stamp;
    };
    const Case cases[] = {
        {"empty store beside its stamp", true, {}, true},
        {"missing store beside its stamp", false, {}, true},
        {"empty store beside its WAL", true, {"server.sqlite-wal"}, false},
        {"missing store beside one set aside", false, {"server.sqlite.unreadable-20260101-000000"}, false},
    };
    const std::string kept = ReadBytes(store());
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        fs::remove_all(data());
        fs::create_directories(data());
        if (c.truncate) WriteBytes(store(), "");
        if (c.stamp) WriteBytes(data() / server::STORE_STAMP_FILE_NAME, "stamp\n");
        for (const char* name : c.keep) WriteBytes(data() / name, kept);
        std::string log;
        EXPECT_EQ(RefusedStart(log), 1) << log;
        EXPECT_NE(log.find("refusing to start a fresh store over a lost one"), std::string::npos) << log;
        EXPECT_EQ(std::count(log.begin(), log.end(), '\n'), 1) << log;
        EXPECT_EQ(fs::exists(store()), c.truncate);
        if (c.truncate) {
            EXPECT_EQ(fs::file_size(store()), 0u);
        }
        for (const char* name : c.keep) EXPECT_EQ(ReadBytes(data() / name), kept) << name;
    }
    // Nothing of the server's: a first start, empty file or none; its stamp is left for the next start.
    for (const bool truncate : {true, false}) {
        fs::remove_all(data());
        fs::create_directories(data());
        WriteBytes(data() / "save.sqlite", "the game's, not the server's");
        if (truncate) WriteBytes(store(), "");
        ServerProcess fresh;
        ASSERT_TRUE(fresh.Start(ServerArgs())) << fresh.Log();
        EXPECT_NE(fresh.Log().find("the store passed its check (quick_check of "), std::string::npos) << fresh.Log();
        EXPECT_EQ(fresh.Stop(), 0);
        EXPECT_TRUE(fs::exists(data() / server::STORE_STAMP_FILE_NAME));
    }
}

TEST_F(ServerStoreTest, ADamagedStoreIsRefusedWithOneLineNamingTheDamageAndKeptAsItIs) {
    MakeStore();
    std::string bytes = ReadBytes(store());
    ASSERT_GE(bytes.size(), 3 * 4096u);
    for (std::size_t i = bytes.size() - 4096; i < bytes.size(); ++i) bytes[i] = '\xee';
    WriteBytes(store(), bytes);
    std::string log;
    EXPECT_EQ(RefusedStart(log), 1) << log;
    EXPECT_NE(log.find("cannot open the store: " + store().string() + " is damaged (quick_check: "), std::string::npos)
        << log;
    EXPECT_EQ(ReadBytes(store()), bytes);
}

// In process, on the quota file system: the server's own mapping of a full disk.
TEST(ServerDiskFullTest, WritesAnswer507NamingTheCauseAndTheHealthProbeSaysTheStoreCannotWrite) {
    ScratchDir dir;
    QuotaVfs disk(dir.path, int64_t{1} << 30);
    server::ServerOptions options;
    options.dataDir = dir.path;
    server::ServerCore core(options);
    BackendServiceConfig config;
    config.databasePath = dir / server::SERVER_DB_FILE_NAME;
    config.idTokenPublicKey = TrustedKeys().publicPem;
    std::vector<std::string> log;
    config.log = [&log](std::string_view line) { log.emplace_back(line); };
    std::string error;
    core.service = BackendService::Open(config, error);
    ASSERT_TRUE(core.service) << error;
    const auto now = std::chrono::duration_cast<std::chrono::seconds>(std::chrono::system_clock::now().time_since_epoch());
    const std::string token = SignIdToken({"disk", "Disk", now.count(), now.count() + 600}, TrustedKeys().privatePem);
    const json login = json::parse(core.ServeCall(
        json{{"op", "login.federation"}, {"args", {{"idToken", token}, {"federation", "google"}}}}.dump()).body);
    ASSERT_TRUE(login.contains("auth")) << login.dump();
    const std::string session = login["auth"]["session"];
    const std::string entry =
        json{{"op", "log.insert"}, {"session", session}, {"args", {{"logType", "t"}, {"values", {{"v", std::string(900, 'x')}}}}}}
            .dump();
    EXPECT_EQ(core.ServeCall(entry).httpStatus, 200);
    EXPECT_EQ(core.HealthProblem(), "");

    disk.SetFree(0);
    const server::CallOutcome full = core.ServeCall(entry);
    EXPECT_EQ(full.httpStatus, 507);
    const json body = json::parse(full.body);
    EXPECT_EQ(body.value("status", 0), 507);
    EXPECT_EQ(body.value("errorCode", ""), "InsufficientStorage");
    EXPECT_NE(body.value("message", "").find("disk is full"), std::string::npos) << full.body;
    EXPECT_NE(core.HealthProblem().find("the store cannot write: "), std::string::npos) << core.HealthProblem();
    EXPECT_NE(core.HealthProblem().find("database or disk is full"), std::string::npos) << core.HealthProblem();
    EXPECT_NE(core.RenderMetrics().find(R"(brinehulk_refused_total{reason="store_full",status="507"} 1)"),
              std::string::npos);

    disk.SetQuota(int64_t{1} << 30);
    EXPECT_EQ(core.ServeCall(entry).httpStatus, 200);
    EXPECT_EQ(core.HealthProblem(), "");
}

}  // namespace
}  // namespace bh::test
