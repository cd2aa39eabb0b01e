// The console page's files as the admin listener serves them: the page at "/", types, ETags and
// 304s, the strict policy on every answer, refusals of paths outside the page, and a page that
// works under its own policy (every file it names is built in; no inline script, style or handler).

// GCC 12 at -O1 (the sanitizer builds) warns falsely of an uninitialized std::function inside
// <regex>'s matcher states.
#pragma GCC diagnostic ignored "-Wmaybe-uninitialized"
#include <gtest/gtest.h>

#include <regex>
#include <string>

#include "server/ConsoleFiles.h"

namespace bh::server {
namespace {

std::string Header(const ConsoleAnswer& a, std::string_view name) {
    for (const auto& [k, v] : a.headers)
        if (k == name) return std::string(v);
    return {};
}

TEST(ConsoleFilesTest, ServesThePageItsFilesAndRefusesTheRest) {
    struct Case {
        const char* target;
        int status;
        const char* type;
    };
    const Case cases[] = {
        {"/", 200, "text/html; charset=utf-8"},
        {"/?next=players", 200, "text/html; charset=utf-8"},
        {"/index.html", 200, "text/html; charset=utf-8"},
        {"/console.js", 200, "text/javascript; charset=utf-8"},
        {"/console.css", 200, "text/css; charset=utf-8"},
        {"/vendor/uplot/uPlot.iife.min.js", 200, "text/javascript; charset=utf-8"},
        {"/vendor/uplot/uPlot.min.css", 200, "text/css; charset=utf-8"},
        {"/vendor/uplot/LICENSE", 200, "text/plain; charset=utf-8"},
        {"/nothing.js", 404, "text/plain; charset=utf-8"},
        {"/vendor/../console.js", 404, "text/plain; charset=utf-8"},
        {"/vendor\\uplot\\LICENSE", 404, "text/plain; charset=utf-8"},
        {"/../../etc/passwd", 404, "text/plain; charset=utf-8"},
        {"", 404, "text/plain; charset=utf-8"},
    };
    for (const Case& c : cases) {
        const ConsoleAnswer a = ServeConsoleFile(c.target, "");
        EXPECT_EQ(a.status, c.status) << c.target;
        EXPECT_EQ(a.contentType, c.type) << c.target;
        EXPECT_EQ(Header(a, "Content-Security-Policy"), CONSOLE_CSP) << c.target;
        EXPECT_EQ(Header(a, "X-Content-Type-Options"), "nosniff") << c.target;
        if (c.status == 200) {
            EXPECT_FALSE(a.body.empty()) << c.target;
            EXPECT_EQ(Header(a, "Cache-Control"), "no-cache") << c.target;
        }
    }
    EXPECT_NE(CONSOLE_CSP.find("default-src 'self'"), std::string_view::npos);
    EXPECT_EQ(CONSOLE_CSP.find("unsafe"), std::string_view::npos);
}

TEST(ConsoleFilesTest, AnETagItKnowsIsAnsweredNotModified) {
    const ConsoleAnswer first = ServeConsoleFile("/console.js", "");
    const std::string etag = Header(first, "ETag");
    ASSERT_EQ(etag.size(), 34u) << etag;  // quoted, 32 hex digits
    const struct {
        std::string ifNoneMatch;
        int status;
    } cases[] = {
        {etag, 304}, {"W/" + etag, 304}, {"\"other\", " + etag, 304}, {"*", 304}, {"\"other\"", 200},
        {Header(ServeConsoleFile("/console.css", ""), "ETag"), 200},  // another file's
    };
    for (const auto& c : cases) {
        const ConsoleAnswer a = ServeConsoleFile("/console.js", c.ifNoneMatch);
        EXPECT_EQ(a.status, c.status) << c.ifNoneMatch;
        EXPECT_EQ(Header(a, "ETag"), etag);
        if (c.status == 304) {
            EXPECT_TRUE(a.body.empty());
        }
    }
}

TEST(ConsoleFilesTest, ThePageWorksUnderItsOwnPolicy) {
    const ConsoleFile* page = FindConsoleFile("/index.html");
    ASSERT_NE(page, nullptr);
    const std::string html(reinterpret_cast<const char*>(page->data), page->size);
    // Every file the page names is built in, and none comes from another origin.
    const std::regex named(R"re((?:src|href)="([^"#][^"]*)")re");
    int files = 0;
    for (auto it = std::sregex_iterator(html.begin(), html.end(), named); it != std::sregex_iterator(); ++it) {
        if ((*it)[1].str().starts_with("data:")) continue;  // inline data, no request at all
        const std::string path = "/" + (*it)[1].str();
        EXPECT_NE(FindConsoleFile(path), nullptr) << path << " is named by the page but not built in";
        ++files;
    }
    EXPECT_GE(files, 4);
    // The policy refuses inline code: none may be there (a <script> without src, a style block or
    // attribute, an on...= handler).
    EXPECT_FALSE(std::regex_search(html, std::regex(R"(<script(?![^>]*\ssrc=))"))) << "an inline script";
    EXPECT_FALSE(std::regex_search(html, std::regex(R"(<style|\sstyle=)"))) << "an inline style";
    EXPECT_FALSE(std::regex_search(html, std::regex(R"(\son[a-z]+=)"))) << "an inline handler";
}

}  // namespace
}  // namespace bh::server
