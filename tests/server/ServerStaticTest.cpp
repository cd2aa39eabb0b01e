// The server's web root against a real brinehulk-server process on a temporary one: types and
// caching by kind of file, the security headers, the precompressed copies chosen by
// Accept-Encoding, ETag and If-None-Match, hostile paths and links out of the root refused, HEAD,
// methods, and the API beside it untouched.
#include <algorithm>
#include <chrono>
#include <thread>

#include "server/ServerFixture.h"

namespace bh::test {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

class ServerStaticTest : public ServerTest {
public:
    fs::path web;
    // Larger than what the server keeps in memory, so that it is streamed.
    std::string large;

    void SetUp() override {
        ServerTest::SetUp();
        web = dir / "web";
        fs::create_directories(web / "sub");
        fs::create_directories(web / "game");
        fs::create_directories(web / ".git");
        Write("index.html", "<!doctype html><title>page</title>");
        Write("index.html.gz", "GZIP OF THE PAGE");
        Write("index.html.br", "BROTLI OF THE PAGE");
        Write("brinehulk.wasm", std::string("\0asm\1\0\0\0", 8) + std::string(4000, 'w'));
        Write("brinehulk.wasm.gz", "GZIP OF THE WASM");
        Write("brinehulk.js", "console.log('code');");
        Write("brinehulk.3fa8c9d2e1.js", "console.log('hashed');");
        Write("art-0123abcdef.png", "\x89PNG hashed");
        Write("icon-192.png", "\x89PNG");
        Write("app.webmanifest", "{\"name\":\"Brinehulk\"}");
        Write("sw.js", "self.addEventListener('fetch', () => {});");
        Write("page.css", "body{}");
        Write("assets.data", "DATA");
        Write("notes.unknownext", "?");
        Write("game/index.html", "<p>nested index</p>");
        Write("sub/only.txt", "no index here");
        Write(".hidden", "SECRET");
        Write(".git/config", "SECRET");
        WriteBytes(dir / "outside.txt", "SECRET OUTSIDE");
        fs::create_symlink(dir / "outside.txt", web / "out-link.txt");
        fs::create_symlink(dir.path, web / "out-dir");
        fs::create_symlink("brinehulk.js", web / "alias.js");
        large = std::string(17u << 20, 'L');
        large[12345] = 'x';
        Write("large.data", large);
    }

    void Write(const std::string& name, const std::string& bytes) { WriteBytes(web / name, bytes); }

    void StartWithWebRoot() { StartServer({"--web-root", web.string()}); }
};

TEST_F(ServerStaticTest, EachKindOfFileGetsItsTypeCachingAndTheSecurityHeaders) {
    StartWithWebRoot();
    struct Case {
        const char* target;
        const char* type;
        const char* cacheControl;
        const char* file;  // whose bytes are the body
    };
    const char* revalidate = "no-cache";
    const char* immutable = "public, max-age=31536000, immutable";
    const Case cases[] = {
        {"/", "text/html; charset=utf-8", revalidate, "index.html"},
        {"/?picture=title&seed=3", "text/html; charset=utf-8", revalidate, "index.html"},
        {"/index.html", "text/html; charset=utf-8", revalidate, "index.html"},
        {"/game/", "text/html; charset=utf-8", revalidate, "game/index.html"},
        {"/brinehulk.wasm", "application/wasm", revalidate, "brinehulk.wasm"},
        {"/brinehulk.js", "text/javascript", revalidate, "brinehulk.js"},
        {"/alias.js", "text/javascript", revalidate, "brinehulk.js"},  // a link inside the root
        {"/brinehulk.3fa8c9d2e1.js", "text/javascript", immutable, "brinehulk.3fa8c9d2e1.js"},
        {"/art-0123abcdef.png", "image/png", immutable, "art-0123abcdef.png"},
        {"/icon-192.png", "image/png", revalidate, "icon-192.png"},
        {"/app.webmanifest", "application/manifest+json", revalidate, "app.webmanifest"},
        {"/sw.js", "text/javascript", revalidate, "sw.js"},
        {"/page.css", "text/css; charset=utf-8", revalidate, "page.css"},
        {"/assets.data", "application/octet-stream", revalidate, "assets.data"},
        {"/notes.unknownext", "application/octet-stream", revalidate, "notes.unknownext"},
        {"/large.data", "application/octet-stream", revalidate, "large.data"},
    };
    load::HttpConnection connection(Endpoint());
    for (const Case& c : cases) {
        SCOPED_TRACE(c.target);
        load::HttpAnswer answer = connection.Fetch("GET", c.target);
        ASSERT_EQ(answer.status, 200) << answer.error << answer.body;
        EXPECT_EQ(answer.body, ReadBytes(web / c.file));
        EXPECT_EQ(answer.headers["content-type"], c.type);
        EXPECT_EQ(answer.headers["cache-control"], c.cacheControl);
        EXPECT_EQ(answer.headers.count("content-encoding"), 0u);
        EXPECT_EQ(answer.headers["vary"], "Accept-Encoding");
        EXPECT_EQ(answer.headers["x-content-type-options"], "nosniff");
        EXPECT_EQ(answer.headers["referrer-policy"], "no-referrer");
        const std::string& csp = answer.headers["content-security-policy"];
        for (const std::string& directive :
             {std::string("default-src 'self'"), std::string("script-src 'self' 'wasm-unsafe-eval'"),
              "connect-src 'self' ws://127.0.0.1:" + std::to_string(server.Port()), std::string("object-src 'none'"),
              std::string("base-uri 'none'"), std::string("frame-ancestors 'none'"), std::string("worker-src 'self'"),
              std::string("manifest-src 'self'"), std::string("img-src 'self' data: blob:")})
            EXPECT_NE(csp.find(directive), std::string::npos) << directive << " not in " << csp;
        EXPECT_EQ(csp.find("unsafe-inline"), std::string::npos);
        EXPECT_TRUE(answer.keepAlive);
    }
    // A Host the policy cannot name safely is left out of it, never copied in.
    load::HttpAnswer odd = connection.Fetch("GET", "/", {{"Host", "evil; script-src *"}});
    EXPECT_EQ(odd.status, 200);
    EXPECT_EQ(odd.headers["content-security-policy"].find("evil"), std::string::npos);

    // The API on the same port is as it was.
    EXPECT_EQ(connection.Request("GET", "/healthz").body, "ok\n");
    EXPECT_EQ(connection.Call(R"({"op":"server.time","args":{}})").status, 200);
    const std::string metrics = connection.Request("GET", "/metrics").body;
    EXPECT_NE(metrics.find("brinehulk_static_answers_total{status=\"200\"} " + std::to_string(std::size(cases) + 1)),
              std::string::npos)
        << metrics;
}

TEST_F(ServerStaticTest, ThePrecompressedCopyFollowsAcceptEncodingAndIsNeverOlderThanItsFile) {
    // A copy older than its file (left from an earlier build) is not sent.
    Write("stale.js", "console.log('new');");
    Write("stale.js.gz", "GZIP OF THE OLD CODE");
    fs::last_write_time(web / "stale.js.gz", fs::last_write_time(web / "stale.js") - 1h);
    StartWithWebRoot();
    struct Case {
        const char* target;
        const char* acceptEncoding;  // null: no header
        const char* encoding;        // empty: the file itself
        const char* body;
    };
    const char* page = "<!doctype html><title>page</title>";
    const Case cases[] = {
        {"/", nullptr, "", page},
        {"/", "gzip", "gzip", "GZIP OF THE PAGE"},
        {"/", "br", "br", "BROTLI OF THE PAGE"},
        {"/", "gzip, deflate, br", "br", "BROTLI OF THE PAGE"},  // what Chromium sends
        {"/", "BR;q=0.2, GZip;q=0.5", "gzip", "GZIP OF THE PAGE"},
        {"/", "br;q=0, gzip", "gzip", "GZIP OF THE PAGE"},
        {"/", "*", "br", "BROTLI OF THE PAGE"},
        {"/", "*, br;q=0", "gzip", "GZIP OF THE PAGE"},
        {"/", "identity", "", page},
        {"/", "gzip;q=0, br;q=0", "", page},
        {"/", "deflate", "", page},
        {"/brinehulk.wasm", "gzip, br", "gzip", "GZIP OF THE WASM"},  // no brotli copy beside it
        {"/brinehulk.js", "gzip, br", "", "console.log('code');"},     // no copy at all
        {"/stale.js", "gzip", "", "console.log('new');"},
        {"/index.html.gz", "gzip", "", "GZIP OF THE PAGE"},  // a copy asked for by name is itself
    };
    load::HttpConnection connection(Endpoint());
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.target) + " Accept-Encoding: " + (c.acceptEncoding ? c.acceptEncoding : "(none)"));
        std::map<std::string, std::string> headers;
        if (c.acceptEncoding) headers["Accept-Encoding"] = c.acceptEncoding;
        load::HttpAnswer answer = connection.Fetch("GET", c.target, headers);
        ASSERT_EQ(answer.status, 200) << answer.error;
        EXPECT_EQ(answer.body, c.body);
        EXPECT_EQ(answer.headers.count("content-encoding") ? answer.headers["content-encoding"] : "", c.encoding);
        EXPECT_EQ(answer.headers["vary"], "Accept-Encoding");
    }
    // The copy keeps its file's type.
    EXPECT_EQ(connection.Fetch("GET", "/brinehulk.wasm", {{"Accept-Encoding", "gzip"}}).headers["content-type"],
              "application/wasm");
}

TEST_F(ServerStaticTest, AnETagRevalidatesTo304UntilTheFileChanges) {
    StartWithWebRoot();
    load::HttpConnection connection(Endpoint());
    for (const char* target : {"/", "/brinehulk.wasm", "/large.data"}) {
        SCOPED_TRACE(target);
        load::HttpAnswer first = connection.Fetch("GET", target);
        ASSERT_EQ(first.status, 200);
        const std::string etag = first.headers["etag"];
        ASSERT_GE(etag.size(), 3u);
        EXPECT_EQ(etag.front(), '"');
        EXPECT_EQ(etag.back(), '"');  // strong
        struct Case {
            std::string ifNoneMatch;
            int status;
        };
        const Case cases[] = {
            {etag, 304}, {"W/" + etag, 304}, {"\"other\", " + etag, 304}, {"*", 304}, {"\"other\"", 200}};
        for (const Case& c : cases) {
            SCOPED_TRACE("If-None-Match: " + c.ifNoneMatch);
            load::HttpAnswer again = connection.Fetch("GET", target, {{"If-None-Match", c.ifNoneMatch}});
            EXPECT_EQ(again.status, c.status);
            EXPECT_EQ(again.headers["etag"], etag);
            EXPECT_EQ(again.headers["cache-control"], first.headers["cache-control"]);
            EXPECT_EQ(again.headers["vary"], "Accept-Encoding");
            if (c.status == 304) EXPECT_TRUE(again.body.empty());
            else EXPECT_EQ(again.body.size(), first.body.size());
        }
    }
    // Each copy is its own representation, with its own tag.
    const std::string plainTag = connection.Fetch("GET", "/").headers["etag"];
    const std::string gzipTag = connection.Fetch("GET", "/", {{"Accept-Encoding", "gzip"}}).headers["etag"];
    EXPECT_NE(plainTag, gzipTag);
    EXPECT_EQ(connection.Fetch("GET", "/", {{"If-None-Match", gzipTag}}).status, 200);

    // A new build under the same name is sent at once, with a new tag, and the old tag no longer matches.
    Write("index.html", "<!doctype html><title>the next build</title>");
    fs::last_write_time(web / "index.html", fs::last_write_time(web / "index.html") + 2s);
    load::HttpAnswer changed = connection.Fetch("GET", "/", {{"If-None-Match", plainTag}});
    EXPECT_EQ(changed.status, 200);
    EXPECT_EQ(changed.body, "<!doctype html><title>the next build</title>");
    EXPECT_NE(changed.headers["etag"], plainTag);
    // The stale copies beside it are no longer sent either.
    EXPECT_EQ(connection.Fetch("GET", "/", {{"Accept-Encoding", "gzip, br"}}).body, changed.body);
}

TEST_F(ServerStaticTest, HostilePathsAndLinksOutOfTheRootAreRefusedAndTheServerServesOn) {
    StartWithWebRoot();
    struct Case {
        std::string target;  // sent as it is
        int status;
    };
    const std::vector<Case> cases = {
        {"/../outside.txt", 400},
        {"/sub/../../outside.txt", 400},
        {"/./index.html", 400},
        {"/%2e%2e/outside.txt", 400},
        {"/%2E%2E/outside.txt", 400},
        {"/.%2e/outside.txt", 400},
        {"/sub/%2e%2e%2f%2e%2e%2foutside.txt", 400},
        {"/..%2foutside.txt", 400},
        {"/sub%2fonly.txt", 400},
        {"/%252e%252e/outside.txt", 400},  // encoded twice
        {"/..%5coutside.txt", 400},
        {"/sub\\..\\..\\outside.txt", 400},
        {"/index.html%00.png", 400},
        {"/index.html%0d%0aSet-Cookie:%20x", 400},
        {"/%zz", 400},
        {"/index.html%", 400},
        {"//etc/passwd", 400},
        {"/sub//only.txt", 400},
        {"http://127.0.0.1/index.html", 400},
        {"/.hidden", 404},
        {"/%2ehidden", 404},
        {"/.git/config", 404},
        {"/out-link.txt", 404},  // a link to a file outside
        {"/out-dir/outside.txt", 404},  // through a link to a directory outside
        {"/sub/", 404},  // a directory without an index
        {"/sub", 404},
        {"/game", 404},  // a directory is served only as "/game/"
        {"/nowhere.js", 404},
        {"/" + std::string(1100, 'a'), 414},
        {"/" + std::string(600, 'a') + "/" + std::string(600, 'b'), 414},
    };
    load::HttpConnection connection(Endpoint());
    for (const Case& c : cases) {
        SCOPED_TRACE(c.target.substr(0, 80));
        for (const char* method : {"GET", "HEAD"}) {
            SCOPED_TRACE(method);
            load::HttpAnswer answer = connection.Fetch(method, c.target);
            EXPECT_EQ(answer.status, c.status) << answer.error << answer.body;
            EXPECT_EQ(answer.body.find("SECRET"), std::string::npos);
            EXPECT_EQ(answer.headers["x-content-type-options"], "nosniff");
            EXPECT_NE(answer.headers["content-security-policy"].find("default-src 'self'"), std::string::npos);
        }
    }
    EXPECT_EQ(connection.Fetch("GET", "/sub/only.txt").body, "no index here");
    const std::string metrics = connection.Request("GET", "/metrics").body;
    EXPECT_NE(metrics.find("brinehulk_refused_total{reason=\"static_outside_root\",status=\"404\"} 4"), std::string::npos)
        << metrics;
    EXPECT_NE(metrics.find("reason=\"static_path_too_long\",status=\"414\"} 4"), std::string::npos);
    // A link that later comes to point out of the root is refused from then on.
    fs::remove(web / "alias.js");
    fs::create_symlink(dir / "outside.txt", web / "alias.js");
    EXPECT_EQ(connection.Fetch("GET", "/alias.js").status, 404);
}

TEST_F(ServerStaticTest, HeadSendsTheHeadersAloneAndOtherMethodsAre405) {
    StartWithWebRoot();
    load::HttpConnection connection(Endpoint());
    for (const char* target : {"/", "/large.data", "/brinehulk.wasm"}) {
        SCOPED_TRACE(target);
        load::HttpAnswer get = connection.Fetch("GET", target);
        load::HttpAnswer head = connection.Fetch("HEAD", target);
        ASSERT_EQ(head.status, 200) << head.error;
        EXPECT_TRUE(head.body.empty());
        EXPECT_EQ(head.headers["content-length"], std::to_string(get.body.size()));
        EXPECT_EQ(head.headers["etag"], get.headers["etag"]);
        EXPECT_EQ(head.headers["content-type"], get.headers["content-type"]);
        EXPECT_TRUE(head.keepAlive);
    }
    EXPECT_EQ(connection.Fetch("GET", "/large.data").body, large);  // the streamed file whole, after HEADs
    for (const char* method : {"POST", "PUT", "DELETE", "PATCH", "OPTIONS"}) {
        SCOPED_TRACE(method);
        load::HttpAnswer answer = connection.Fetch(method, "/index.html", {{"Content-Length", "0"}});
        EXPECT_EQ(answer.status, 405);
        EXPECT_EQ(answer.headers["allow"], "GET, HEAD");
    }
    EXPECT_EQ(connection.Fetch("GET", "/").status, 200);
}

TEST_F(ServerStaticTest, StaticRequestsDrawOnTheConnectionsRateLimit) {
    StartWithWebRoot();
    load::HttpConnection connection(Endpoint());
    std::string all;
    const int count = 600;
    for (int i = 0; i < count; ++i) all += "GET /sw.js HTTP/1.1\r\nHost: 127.0.0.1\r\n\r\n";
    std::string error;
    ASSERT_TRUE(connection.WriteRaw(all, 10s, error)) << error;
    int served = 0, refused = 0;
    for (int i = 0; i < count; ++i) {
        load::HttpAnswer answer = connection.ReadAnswer(10s);
        served += answer.status == 200;
        if (answer.status == 429) {
            ++refused;
            EXPECT_GE(std::stoi(answer.headers["retry-after"]), 1);
        }
    }
    EXPECT_GE(served, 400);  // the burst
    EXPECT_GE(refused, 1);
    EXPECT_EQ(served + refused, count);
}

TEST_F(ServerStaticTest, WithoutAWebRootTheServerIsTheApiAloneAndABadOneStopsTheStart) {
    StartServer();
    load::HttpConnection connection(Endpoint());
    load::HttpAnswer page = connection.Fetch("GET", "/");
    EXPECT_EQ(page.status, 404);
    EXPECT_EQ(nlohmann::json::parse(page.body, nullptr, false).value("errorCode", ""), "NotFound");
    EXPECT_NE(server.Log().find("no web root"), std::string::npos) << server.Log();
    server.Stop();

    for (const fs::path& bad : {dir / "missing", web / "index.html"}) {
        SCOPED_TRACE(bad.string());
        ServerProcess refused;
        EXPECT_FALSE(refused.Start(ServerArgs({"--web-root", bad.string()})));
        EXPECT_EQ(refused.Wait(10s), 1);
        EXPECT_NE(refused.Log().find(bad.string()), std::string::npos) << refused.Log();
    }
}

}  // namespace
}  // namespace bh::test
