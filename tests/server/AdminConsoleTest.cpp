// The console page through the real admin listener: its files at their paths with the page's own
// policy, refusals of other paths (an API path is never taken for a file), and the figures' route
// closed without a session; then two servers on one PostgreSQL, whose figures each show both.
#include <gtest/gtest.h>

#include <cstdio>
#include <set>
#include <thread>

#include "server/ServerFixture.h"
#include "service/LocalPostgres.h"

namespace bh::test {
namespace {

class AdminConsoleTest : public ServerTest {};

TEST_F(AdminConsoleTest, ServesThePageAndKeepsTheApiApart) {
    StartServer();
    ASSERT_NE(server.AdminPort(), 0) << server.Log();
    load::Endpoint admin;
    admin.host = "127.0.0.1";
    admin.port = server.AdminPort();
    load::HttpConnection connection(admin);
    struct Case {
        const char* method;
        const char* target;
        int status;
        const char* type;  // the start of its Content-Type
    };
    const Case cases[] = {
        {"GET", "/", 200, "text/html"},
        {"GET", "/console.js", 200, "text/javascript"},
        {"GET", "/console.css", 200, "text/css"},
        {"GET", "/vendor/uplot/uPlot.iife.min.js", 200, "text/javascript"},
        {"GET", "/nothing.js", 404, "application/json"},
        {"GET", "/vendor/../console.js", 404, "application/json"},
        {"GET", "/vendor/uplot/../../console.js", 404, "application/json"},
        {"POST", "/admin/api/nothing", 404, "application/json"},
        {"POST", "/console.js", 405, "application/json"},
        {"GET", "/admin/api/metrics/history?minutes=60", 401, "application/json"},
    };
    for (const Case& c : cases) {
        load::HttpAnswer a = connection.Request(c.method, c.target, c.method == std::string("POST") ? "{}" : "");
        EXPECT_EQ(a.status, c.status) << c.method << " " << c.target << ": " << a.body;
        EXPECT_EQ(a.headers["content-type"].rfind(c.type, 0), 0u) << c.target << ": " << a.headers["content-type"];
        EXPECT_EQ(a.headers["x-content-type-options"], "nosniff") << c.target;
        if (c.status == 200) {
            EXPECT_NE(a.headers["content-security-policy"].find("default-src 'self'"), std::string::npos) << c.target;
            EXPECT_EQ(a.headers["content-security-policy"].find("unsafe"), std::string::npos) << c.target;
            EXPECT_FALSE(a.headers["etag"].empty()) << c.target;
        }
    }
}

// Makes an admin operator on the store `storeArgs` name, the password on standard input.
bool AddOperator(const std::string& storeArgs, const std::string& name, const std::string& password) {
    const std::string command = ServerBinary() + " " + storeArgs + " admin add " + name + " --role admin >/dev/null 2>&1";
    FILE* child = popen(command.c_str(), "w");
    if (child == nullptr) return false;
    std::fputs((password + "\n").c_str(), child);
    return pclose(child) == 0;
}

// GET `target` on the admin listener at `port` with the session cookie.
load::HttpAnswer AdminGet(uint16_t port, const std::string& cookie, const std::string& target) {
    load::Endpoint admin;
    admin.host = "127.0.0.1";
    admin.port = port;
    load::HttpConnection connection(admin);
    std::string error;
    if (!connection.Connect(std::chrono::seconds(5), error)) return load::HttpAnswer{0, {}, {}, false, error};
    const std::string request = "GET " + target + " HTTP/1.1\r\nHost: 127.0.0.1\r\nCookie: " + cookie + "\r\n\r\n";
    if (!connection.WriteRaw(request, std::chrono::seconds(5), error)) return load::HttpAnswer{0, {}, {}, false, error};
    return connection.ReadAnswer(std::chrono::seconds(5));
}

TEST_F(AdminConsoleTest, EveryProcessOnOneStoreShowsTheFiguresOfAll) {
    LocalPostgres* database = LocalPostgres::Shared();
    ASSERT_NE(database, nullptr);
    const std::string url = database->NewDatabase();
    ServerProcess second;
    int n = 0;
    for (ServerProcess* process : {&server, &second})
        ASSERT_TRUE(process->Start({"--listen", "127.0.0.1:0", "--data-dir", (dir / ("data" + std::to_string(++n))).string(),
                                    "--id-token-public-key", identity->ServerKeyFile().string(), "--db", url}))
            << process->Log();
    ASSERT_TRUE(AddOperator("--db '" + url + "'", "figures.op", "a passphrase for the figures"));
    load::Endpoint admin;
    admin.host = "127.0.0.1";
    admin.port = server.AdminPort();
    load::HttpConnection login(admin);
    const load::HttpAnswer in = login.Request("POST", "/admin/api/login",
                                              json{{"name", "figures.op"}, {"password", "a passphrase for the figures"}}.dump());
    ASSERT_EQ(in.status, 200) << in.body;
    const std::string setCookie = in.headers.at("set-cookie");
    const std::string cookie = setCookie.substr(0, setCookie.find(';'));

    // A call on each, then the processes' samples (every 10 s) as any of them answers.
    for (ServerProcess* process : {&server, &second}) {
        load::Endpoint game;
        game.host = "127.0.0.1";
        game.port = process->Port();
        load::HttpConnection connection(game);
        EXPECT_NE(Call(connection, "server.time", "").value("status", 0), 0);
    }
    const std::set<int64_t> pids = {server.Pid(), second.Pid()};
    json seen;
    const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(40);
    for (bool both = false; !both && std::chrono::steady_clock::now() < until;) {
        std::this_thread::sleep_for(std::chrono::milliseconds(500));
        both = true;
        for (const ServerProcess* asked : {&server, &second}) {
            const load::HttpAnswer a = AdminGet(asked->AdminPort(), cookie, "/admin/api/metrics/history?minutes=5");
            ASSERT_EQ(a.status, 200) << a.body;
            seen = json::parse(a.body);
            std::set<int64_t> listed, sampled;
            std::map<std::string, int64_t> pidOf;
            for (const json& p : seen["processes"]) {
                listed.insert(p["pid"].get<int64_t>());
                pidOf[p["id"]] = p["pid"].get<int64_t>();
            }
            for (const json& s : seen["samples"]) sampled.insert(pidOf[s["process"]]);
            both = both && listed == pids && sampled == pids;
        }
    }
    EXPECT_EQ(seen["processes"].size(), 2u) << seen.dump();
    for (const json& s : seen["samples"]) {
        EXPECT_TRUE(s["callsPerSecond"].is_object()) << s.dump();
        EXPECT_TRUE(s["refusals"].is_object()) << s.dump();
    }
    ASSERT_EQ(AdminGet(server.AdminPort(), cookie, "/admin/api/metrics/history?minutes=0").status, 400);
    ASSERT_EQ(AdminGet(server.AdminPort(), cookie, "/admin/api/metrics/history?minutes=x").status, 400);
}

}  // namespace
}  // namespace bh::test
