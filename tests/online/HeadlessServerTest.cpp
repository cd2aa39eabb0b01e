// The headless program given a server: it plays through it as the window does (a device token
// stored by an earlier login logs in and writes the player's score row), says in its report where
// it played and whether it logged in, and still finishes its run when the server cannot be reached.
#include <gtest/gtest.h>
#include <sqlite3.h>
#include <sys/wait.h>

#include <array>
#include <cstdio>
#include <ctime>
#include <string>

#include "online/ServerChild.h"
#include "platform/Backend.h"
#include "platform/HttpTransport.h"
#include "platform/SaveTestSupport.h"
#include "kit/IdToken.h"
#include "tests/service/TestKeys.h"

namespace bh::test {
namespace {

struct ProgramResult {
    int status = -1;
    std::string output;  // stdout and stderr together
};

ProgramResult RunHeadlessProgram(const std::string& server, const std::filesystem::path& dataDir) {
    const std::string command = "'" + std::string(BRINEHULK_BINARY_DIR) + "/brinehulk' --headless --seconds 20 --server '" +
                                server + "' --data-dir '" + dataDir.string() + "' 2>&1";
    ProgramResult r;
    FILE* pipe = popen(command.c_str(), "r");
    if (!pipe) return r;
    std::array<char, 4096> buffer{};
    while (std::fgets(buffer.data(), static_cast<int>(buffer.size()), pipe)) r.output += buffer.data();
    const int raw = pclose(pipe);
    r.status = WIFEXITED(raw) ? WEXITSTATUS(raw) : -1;
    return r;
}

// Logs an account in by federation on `dataDir`, as the window's games-account control does, so
// that the directory holds a device token.
void StoreDeviceToken(const std::string& url, const std::filesystem::path& dataDir, const std::string& account) {
    HttpTransport::Config link;
    link.url = url;
    std::string error;
    auto transport = HttpTransport::Open(std::move(link), error);
    ASSERT_TRUE(transport) << error;
    Backend::Config config;
    config.dataDir = dataDir;
    config.transport = std::move(transport);
    Backend client(std::move(config));
    const int64_t now = std::time(nullptr);
    const BackendReturnObject login = client.AuthorizeFederation(
        SignIdToken({account, account, now, now + 600}, TrustedKeys().privatePem), FederationType::Google, "gpgs");
    ASSERT_TRUE(login.IsSuccess()) << login.ToString();
}

int64_t ScoreRows(const std::filesystem::path& serverDir) {
    sqlite3* db = nullptr;
    int64_t rows = -1;
    if (sqlite3_open_v2((serverDir / "server.sqlite").c_str(), &db, SQLITE_OPEN_READONLY, nullptr) == SQLITE_OK) {
        sqlite3_stmt* statement = nullptr;
        if (sqlite3_prepare_v2(db, "SELECT COUNT(*) FROM score_rows", -1, &statement, nullptr) == SQLITE_OK &&
            sqlite3_step(statement) == SQLITE_ROW)
            rows = sqlite3_column_int64(statement, 0);
        sqlite3_finalize(statement);
    }
    sqlite3_close(db);
    return rows;
}

TEST(HeadlessServerTest, PlaysThroughTheServerItIsGivenAndSaysSo) {
    ScratchDir serverDir, fresh, returning;
    ServerChild server(serverDir.path, TrustedKeys().publicPem);
    ASSERT_TRUE(server.Start());
    StoreDeviceToken(server.url, returning.path, "sailor-headless");

    struct Case {
        const char* name;
        std::filesystem::path dataDir;
        const char* online;  // the report's line after "online: <url>, "
    };
    const Case cases[] = {
        {"no device token", fresh.path, "reached, not logged in"},
        {"a stored device token", returning.path, "reached, logged in"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const ProgramResult run = RunHeadlessProgram(server.url, c.dataDir);
        EXPECT_EQ(run.status, 0) << run.output;
        EXPECT_NE(run.output.find("online: " + server.url + ", " + c.online), std::string::npos) << run.output;
        EXPECT_EQ(run.output.find("no backend client"), std::string::npos) << run.output;
    }
    EXPECT_EQ(server.Stop(), 0);
    EXPECT_EQ(ScoreRows(serverDir.path), 1) << "the logged-in run wrote its score row";

    // A server that is not there: the run is played offline to its end and says so.
    const ProgramResult gone = RunHeadlessProgram(server.url, fresh.path);
    EXPECT_EQ(gone.status, 0) << gone.output;
    EXPECT_NE(gone.output.find("online: " + server.url + ", not reached"), std::string::npos) << gone.output;
    EXPECT_NE(gone.output.find("battle: wave"), std::string::npos) << gone.output;
}

}  // namespace
}  // namespace bh::test
