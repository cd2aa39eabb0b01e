// The admin route table the concerns plug into: a path's route by method with its {param}s
// decoded, a literal segment before a {param}, a last {rest*} segment that never answers an API
// path, 405 with the path's methods and 404 for an unknown path; and percent-decoding that refuses
// malformed escapes.
#include <gtest/gtest.h>

#include "server/AdminRoutes.h"

namespace bh::server {
namespace {

AdminHandler Named(const std::string& name) {
    return [name](const AdminRequest&, AdminContext&) { return AdminAnswer::Json({{"route", name}}); };
}

// The route's pattern as it was added, and "!" for one that needs the admin role.
std::string Pattern(const AdminRoutes::Route& route) {
    std::string out;
    for (const std::string& segment : route.segments) out += "/" + segment;
    return out + (route.access == AdminAccess::Admin ? "!" : "");
}

TEST(AdminRoutesTest, APathFindsItsRouteWithItsParamsOrSaysWhichMethodsItTakes) {
    AdminRoutes routes;
    routes.Add("GET", "/admin/api/players", AdminAccess::Viewer, Named("find"));
    routes.Add("GET", "/admin/api/players/{id}", AdminAccess::Viewer, Named("detail"));
    routes.Add("POST", "/admin/api/players/{id}/suspend", AdminAccess::Admin, Named("suspend"));
    routes.Add("GET", "/admin/api/coupons/{uuid}/codes.csv", AdminAccess::Viewer, Named("csv"));
    routes.Add("GET", "/admin/api/players/flagged", AdminAccess::Viewer, Named("flagged"));
    routes.Add("GET", "/{file*}", AdminAccess::Public, Named("page"));
    routes.Add("GET", "/admin/api/players/{id}", AdminAccess::Admin, Named("detail again"));  // replaces the first

    struct Case {
        const char* method;
        const char* path;
        const char* route;  // its pattern; nullptr: none
        std::map<std::string, std::string> params;
        const char* allowed;
    };
    const Case cases[] = {
        {"GET", "/admin/api/players", "/admin/api/players", {}, ""},
        {"GET", "/admin/api/players/42", "/admin/api/players/{id}!", {{"id", "42"}}, ""},
        {"GET", "/admin/api/players/%EB%A7%90", "/admin/api/players/{id}!", {{"id", "말"}}, ""},
        {"GET", "/admin/api/players/flagged", "/admin/api/players/flagged", {}, ""},  // the literal wins over {id}
        {"POST", "/admin/api/players/7/suspend", "/admin/api/players/{id}/suspend!", {{"id", "7"}}, ""},
        {"GET", "/admin/api/players/7/suspend", nullptr, {}, "POST"},
        {"DELETE", "/admin/api/players/7", nullptr, {}, "GET"},
        {"GET", "/admin/api/coupons/ab-12/codes.csv", "/admin/api/coupons/{uuid}/codes.csv", {{"uuid", "ab-12"}}, ""},
        {"GET", "/admin/api/players//suspend", nullptr, {}, ""},  // no empty {id}, and never the page
        {"GET", "/", "/{file*}", {{"file", ""}}, ""},
        {"GET", "/console/app.js", "/{file*}", {{"file", "console/app.js"}}, ""},
        {"GET", "/console/%2e%2e%2fsecret", nullptr, {}, ""},  // an escaped slash never joins the rest
        {"POST", "/admin/api/nothing/here", nullptr, {}, ""},
        {"GET", "/admin/api/players/%zz", nullptr, {}, ""},  // a malformed escape binds nothing
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.method) + " " + c.path);
        std::map<std::string, std::string> params;
        std::string allowed;
        const AdminRoutes::Route* route = routes.Find(c.method, c.path, params, allowed);
        if (c.route == nullptr) {
            EXPECT_EQ(route, nullptr);
            EXPECT_EQ(allowed, c.allowed);
            continue;
        }
        ASSERT_NE(route, nullptr);
        EXPECT_EQ(Pattern(*route), c.route);
        EXPECT_EQ(params, c.params);
        EXPECT_EQ(allowed, "");
    }
}

TEST(AdminRoutesTest, PercentDecodingRefusesMalformedEscapesAndTextThatIsNotUtf8) {
    EXPECT_EQ(PercentDecode("a%20b+c", true), "a b c");
    EXPECT_EQ(PercentDecode("a%20b+c", false), "a b+c");
    EXPECT_EQ(PercentDecode("%EB%A7%90", false), "말");
    for (const char* bad : {"%", "%4", "%G0", "ab%2", "%FF%FE"}) EXPECT_FALSE(PercentDecode(bad, true)) << bad;
}

}  // namespace
}  // namespace bh::server
