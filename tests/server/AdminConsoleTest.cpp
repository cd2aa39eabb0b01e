// The console page through the real admin listener: its files at their paths with the page's own
// policy, refusals of other paths (an API path is never taken for a file), and the figures' route
// closed without a session.
#include <gtest/gtest.h>

#include "server/ServerFixture.h"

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

}  // namespace
}  // namespace bh::test
