// The server's HTTP front against a real brinehulk-server process: paths and methods, the limits
// (body, header, malformed, slow, flood, connections), start-up refusals and TLS.
#include <algorithm>
#include <thread>

#include "server/ServerFixture.h"
#include "server/TestCertificate.h"

namespace bh::test {
namespace {

using json = nlohmann::json;
using namespace std::chrono_literals;

// Talks to a server child process over real sockets and checks what a client can see: the HTTP
// status, the JSON refusal body, whether the connection stays open, and the log on standard error.
// The tests pass the flags they need and then take Endpoint(), whose port is known only once the
// start line has been read. Well-formed requests go through Request and Call, while broken, slow
// or pipelined ones are written as raw bytes and their answers read separately. GoogleTest builds
// a new fixture for each test, so rate-limit buckets, metrics and connection counts start afresh
// with each server.
class ServerHttpTest : public ServerTest {};

TEST_F(ServerHttpTest, PathsAndMethodsAnswerTheirStatusWithABodyInTheAnswersShape) {
    StartServer();
    struct Case {
        const char* method;
        const char* target;
        const char* body;
        const char* contentType;
        int status;
        const char* errorCode;  // empty: not a refusal body
    };
    // Each row has one thing wrong. The text/plain row, for example, carries a valid call on the
    // right path and method, so only its content type can cause the 415; GET on /v1/chat lacks the
    // WebSocket upgrade, hence 426.
    const Case cases[] = {
        {"GET", "/v1/call", "", "", 405, "MethodNotAllowed"},
        {"GET", "/nowhere", "", "", 404, "NotFound"},
        {"POST", "/v1/call", R"({"op":"init","args":{}})", "text/plain", 415, "UnsupportedMediaType"},
        {"GET", "/v1/chat", "", "", 426, "UpgradeRequired"},
        {"DELETE", "/healthz", "", "", 405, "MethodNotAllowed"},
    };
    load::HttpConnection connection(Endpoint());
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.method) + " " + c.target);
        const load::HttpAnswer answer = connection.Request(c.method, c.target, c.body, c.contentType);
        EXPECT_EQ(answer.status, c.status) << answer.error;
        // With exceptions turned off, a body that is not JSON parses to a discarded value. The
        // object check that follows must stay ahead of the value() calls, which throw on anything
        // but an object.
        const json body = json::parse(answer.body, nullptr, false);
        ASSERT_TRUE(body.is_object()) << answer.body;
        EXPECT_EQ(body.value("status", 0), c.status);
        EXPECT_EQ(body.value("errorCode", ""), c.errorCode);
        EXPECT_FALSE(body.value("message", "").empty());
        EXPECT_TRUE(body["body"].is_object());
    }
    // Served calls answer 200 with the service's own answer, failures included.
    const load::HttpAnswer time = connection.Call(R"({"op":"server.time","args":{}})");
    EXPECT_EQ(time.status, 200);
    EXPECT_TRUE(json::parse(time.body)["body"].contains("utcTime"));
    // Two statuses are in play: HTTP 200 says the call endpoint answered, and the status inside
    // the JSON says how the call went. The broken text therefore gives 200 outside and 400 inside.
    const load::HttpAnswer notJson = connection.Call("{nope");
    EXPECT_EQ(notJson.status, 200);
    EXPECT_EQ(json::parse(notJson.body)["status"], 400);
    const load::HttpAnswer noSession = connection.Call(R"({"op":"user.info","args":{}})");
    EXPECT_EQ(json::parse(noSession.body)["status"], 401);

    const load::HttpAnswer health = connection.Request("GET", "/healthz");
    EXPECT_EQ(health.status, 200);
    EXPECT_EQ(health.body, "ok\n");
    const load::HttpAnswer metrics = connection.Request("GET", "/metrics");
    EXPECT_EQ(metrics.status, 200);
    // The expected count is 1 because this test has made exactly one server.time call so far.
    // Another one added above would change this number.
    EXPECT_NE(metrics.body.find("brinehulk_calls_total{op=\"server.time\",status=\"200\"} 1"), std::string::npos)
        << metrics.body;
    EXPECT_NE(metrics.body.find("brinehulk_call_seconds_count"), std::string::npos);
    // All requests of this test share one client connection, so the gauge is expected to show one.
    EXPECT_NE(metrics.body.find("brinehulk_open_connections 1"), std::string::npos);
}

TEST_F(ServerHttpTest, OversizedAndMalformedRequestsAreRefusedAndTheServerServesOn) {
    StartServer();
    struct Case {
        std::string name;
        std::string bytes;
        int status;
        const char* errorCode;
    };
    const std::string bigBody(70 * 1024, 'x');
    const Case cases[] = {
        {"body over 64 KiB",
         "POST /v1/call HTTP/1.1\r\nHost: x\r\nContent-Type: application/json\r\nContent-Length: " +
             std::to_string(bigBody.size()) + "\r\n\r\n" + bigBody,
         413, "PayloadTooLarge"},
        {"headers over the limit", "GET /healthz HTTP/1.1\r\nHost: x\r\nX-Filler: " + std::string(10000, 'a') + "\r\n\r\n",
         431, "HeaderTooLarge"},
        {"many small headers over the limit",
         [] {
             std::string r = "GET /healthz HTTP/1.1\r\nHost: x\r\n";
             for (int i = 0; i < 200; ++i) r += "X-Filler-" + std::to_string(1000 + i) + ": " + std::string(34, 'a') + "\r\n";
             return r + "\r\n";
         }(),
         431, "HeaderTooLarge"},
        {"not HTTP", "HELLO THERE\r\n\r\n", 400, "BadRequest"},
        {"request line with its version cut", "GET / HT\r\n\r\n", 400, "BadRequest"},
        {"request line ended by a bare line feed", "GET / HTTP/1.1\n\n", 400, "BadRequest"},
        {"bad content length", "POST /v1/call HTTP/1.1\r\nHost: x\r\nContent-Length: zebra\r\n\r\n", 400, "BadRequest"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        load::HttpConnection connection(Endpoint());
        std::string error;
        ASSERT_TRUE(connection.WriteRaw(c.bytes, 5s, error)) << error;
        const load::HttpAnswer answer = connection.ReadAnswer(5s);
        EXPECT_EQ(answer.status, c.status) << answer.error;
        EXPECT_EQ(json::parse(answer.body, nullptr, false).value("errorCode", ""), c.errorCode) << answer.body;
        EXPECT_FALSE(answer.keepAlive);
    }
    load::HttpConnection after(Endpoint());
    EXPECT_EQ(after.Request("GET", "/healthz").status, 200);

    // A request that arrives in pieces, the first cut inside its version and the header only just
    // under the limit, is served as if sent at once.
    load::HttpConnection pieces(Endpoint());
    std::string error;
    ASSERT_TRUE(pieces.WriteRaw("GET /healthz HT", 5s, error)) << error;
    std::this_thread::sleep_for(50ms);  // lets the server read the piece alone (no result depends on it)
    std::string rest = "TP/1.1\r\nHost: x\r\n";
    while (rest.size() < 7000) rest += "X-Filler-" + std::to_string(rest.size()) + ": " + std::string(40, 'b') + "\r\n";
    ASSERT_TRUE(pieces.WriteRaw(rest.substr(0, 3000), 5s, error)) << error;
    std::this_thread::sleep_for(50ms);
    ASSERT_TRUE(pieces.WriteRaw(rest.substr(3000) + "\r\n", 5s, error)) << error;
    EXPECT_EQ(pieces.ReadAnswer(5s).status, 200);
}

TEST_F(ServerHttpTest, ASlowClientIsCutOffAtTheRequestDeadlineWhileOthersAreServed) {
    // A single I/O thread makes the second client meaningful: if reading the slow request blocked
    // that thread, the quick health checks below would stall.
    StartServer({"--request-deadline", "1500", "--threads", "1"});
    load::HttpConnection slow(Endpoint());
    std::string error;
    ASSERT_TRUE(slow.WriteRaw("P", 2s, error)) << error;
    // These 64 bytes lack the blank line that ends the headers, so the request is never complete.
    // At 100 ms a byte they last at least 6.4 s, well past the 1.5 s deadline and the 4 s cap, so
    // the client cannot run out of bytes first.
    const std::string rest = "OST /v1/call HTTP/1.1\r\nHost: x\r\nContent-Type: application/json\r\n";
    const auto start = std::chrono::steady_clock::now();
    bool cut = false;
    for (char c : rest) {  // a byte every 100 ms: the idle timer alone would never fire
        if (!slow.WriteRaw(std::string(1, c), 2s, error)) {
            cut = true;
            break;
        }
        // Meanwhile another client on the one I/O thread is served at once.
        load::HttpConnection other(Endpoint());
        const auto asked = std::chrono::steady_clock::now();
        EXPECT_EQ(other.Request("GET", "/healthz", {}, {}, 2s).status, 200);
        EXPECT_LT(std::chrono::steady_clock::now() - asked, 1s);
        std::this_thread::sleep_for(100ms);
        if (std::chrono::steady_clock::now() - start > 4s) break;
    }
    // TCP may accept a write after the peer has closed, so the cut can go unnoticed by the loop.
    // Either a failed write or an observed close counts.
    EXPECT_TRUE(cut || slow.ClosedByServer(2s)) << "a trickling request held its connection past the deadline";
    // Measured after the wait for the close, so a loop that ran to its 4 s cap fails here too.
    EXPECT_LT(std::chrono::steady_clock::now() - start, 4s);
}

// `count` copies of one call written at once (pipelined), then their answers in order: a flood that
// arrives faster than any bucket refills, however slow the machine.
std::vector<load::HttpAnswer> Flood(load::HttpConnection& connection, const std::string& requestJson, int count) {
    // The exact Content-Length is what lets the server find where one pipelined request ends and
    // the next begins.
    std::string one = "POST /v1/call HTTP/1.1\r\nHost: 127.0.0.1\r\nContent-Type: application/json\r\nContent-Length: " +
                      std::to_string(requestJson.size()) + "\r\n\r\n" + requestJson;
    std::string all;
    for (int i = 0; i < count; ++i) all += one;
    std::vector<load::HttpAnswer> answers;
    std::string error;
    if (!connection.WriteRaw(all, 10s, error)) {
        // ASSERT macros need a function returning void, so the failure is recorded by hand and an
        // empty list returned; the callers' count checks then fail as well.
        ADD_FAILURE() << error;
        return answers;
    }
    for (int i = 0; i < count; ++i) answers.push_back(connection.ReadAnswer(10s));
    return answers;
}

TEST_F(ServerHttpTest, AFloodIsAnswered429WithRetryAfterPerConnectionAndPerAccount) {
    StartServer();
    // One connection, no session: the connection's bucket (bursts of 400).
    load::HttpConnection connection(Endpoint());
    const std::vector<load::HttpAnswer> flood = Flood(connection, R"({"op":"server.time","args":{}})", 600);
    ASSERT_EQ(flood.size(), 600u);
    const auto firstRefused = std::find_if(flood.begin(), flood.end(), [](const auto& a) { return a.status == 429; });
    // Must stop the test here, since the lines below dereference the iterator.
    ASSERT_NE(firstRefused, flood.end()) << "600 calls at once on one connection were never limited";
    // The index equals the number of answers before the first 429, so 400 or more means the whole
    // burst got through.
    EXPECT_GE(firstRefused - flood.begin(), 400);  // the burst itself is served
    EXPECT_GE(std::stoi(firstRefused->headers.at("retry-after")), 1);
    EXPECT_EQ(json::parse(firstRefused->body)["status"], 429);
    EXPECT_TRUE(firstRefused->keepAlive);
    // The bucket may have refilled by the last call, so either status is right; what matters is
    // that the final request was still answered properly.
    EXPECT_EQ(flood.back().status == 200 || flood.back().status == 429, true);

    // One account: the tighter buckets of chat lines, nickname checks and log entries (bursts of 5, 5
    // and 20), then the account's bucket for every call over several connections (bursts of 200).
    load::HttpConnection signIn(Endpoint());
    const std::string session = SignInWithNickname(signIn, "flooder");
    struct Tight {
        const char* op;
        json args;
        int count;
        long atLeastRefused;
    };
    // The thresholds leave room for refills during the run. Twenty chat lines against a burst of 5
    // leave 15 over, of which 10 must be refused; forty log entries against 20 leave 20, of which
    // 15 must be.
    const Tight tight[] = {
        {"chat.send", {{"type", 0}, {"text", "the same flood"}}, 20, 10},
        {"nickname.check", {{"nickname", "someone"}}, 20, 10},
        {"log.insert", {{"logType", "Flood"}, {"values", {{"content", "x"}}}}, 40, 15},
    };
    for (const Tight& t : tight) {
        SCOPED_TRACE(t.op);
        // A new connection brings a full connection bucket, and 20 or 40 calls cannot drain its
        // 400, so the refusals come from the account's limits.
        load::HttpConnection fresh(Endpoint());
        const std::vector<load::HttpAnswer> answers = Flood(fresh, Request(t.op, session, t.args).dump(), t.count);
        EXPECT_GE(std::count_if(answers.begin(), answers.end(), [](const auto& a) { return a.status == 429; }),
                  t.atLeastRefused);
    }
    int accountRefused = 0;
    // Each connection sends 150 calls, below its own burst of 400, while the account sends 450
    // against 200. That leaves at least 250 over, and asking for more than 100 refusals allows for
    // refills.
    for (int c = 0; c < 3; ++c) {
        load::HttpConnection fresh(Endpoint());
        for (const load::HttpAnswer& answer : Flood(fresh, Request("user.info", session).dump(), 150)) {
            if (answer.status != 429) continue;
            if (accountRefused++ == 0) {
                EXPECT_NE(answer.body.find("account"), std::string::npos) << answer.body;
                EXPECT_GE(std::stoi(answer.headers.at("retry-after")), 1);
            }
        }
    }
    EXPECT_GT(accountRefused, 100) << "450 calls of one account over three connections were barely limited";
}

// A device login opens a new account each time; one address opens ten at once, then as many an
// hour as the setting says; the accounts it opened still log in with their tokens.
TEST_F(ServerHttpTest, NewDeviceAccountsOfOneAddressAreBoundedAndTheirTokensStillLogIn) {
    StartServer({"--device-accounts-per-hour", "1"});
    std::vector<std::string> tokens;
    json refused;
    for (int i = 0; i < 12 && refused.is_null(); ++i) {
        load::HttpConnection fresh(Endpoint());  // a connection each: the connection's own bucket is not what stops it
        const json answer = Call(fresh, "login.device", "");
        if (answer.value("status", 0) == 201) {
            tokens.push_back(answer["auth"]["device"]);
        } else {
            refused = answer;
        }
    }
    EXPECT_EQ(tokens.size(), 10u);
    ASSERT_FALSE(refused.is_null()) << "twelve new accounts from one address were never limited";
    EXPECT_EQ(refused.value("status", 0), 429) << refused.dump();
    EXPECT_NE(refused.dump().find("new accounts from this address"), std::string::npos) << refused.dump();
    load::HttpConnection again(Endpoint());
    for (const std::string& token : {tokens.front(), tokens.back()}) {
        const json login = Call(again, "login.token", "", {{"deviceToken", token}});
        EXPECT_EQ(login.value("status", 0), 200) << login.dump();
    }
}

TEST_F(ServerHttpTest, CallsWithADeadSessionSpendTheConnectionsBudgetNeverTheAccounts) {
    StartServer();
    load::HttpConnection connection(Endpoint());
    const std::string dead = SignIn(connection, "logged-out");
    ASSERT_EQ(Call(connection, "user.info", dead).value("status", 0), 200);  // known to the server
    ASSERT_EQ(Call(connection, "logout", dead).value("status", 0), 204);
    const std::string live = SignIn(connection, "logged-out");
    // 450 calls with the ended session over three connections: more than the account's burst of 200.
    for (int c = 0; c < 3; ++c) {
        load::HttpConnection fresh(Endpoint());
        for (const load::HttpAnswer& answer : Flood(fresh, Request("user.info", dead).dump(), 150))
            ASSERT_EQ(answer.status == 200 ? json::parse(answer.body).value("status", 0) : answer.status, 401) << answer.body;
    }
    const json answer = Call(connection, "user.info", live);
    EXPECT_EQ(answer.value("status", 0), 200) << answer.dump();
    // The connection's own bucket still counts them: 600 at once on one connection are limited.
    load::HttpConnection one(Endpoint());
    const std::vector<load::HttpAnswer> flood = Flood(one, Request("user.info", dead).dump(), 600);
    EXPECT_TRUE(std::any_of(flood.begin(), flood.end(), [](const auto& a) { return a.status == 429; }));
    EXPECT_EQ(Call(connection, "user.info", live).value("status", 0), 200);
}

TEST_F(ServerHttpTest, ConnectionsBeyondTheLimitAre503AndASlotFreesWhenOneCloses) {
    StartServer({"--max-connections", "3"});
    std::vector<std::unique_ptr<load::HttpConnection>> held;
    for (int i = 0; i < 3; ++i) {
        held.push_back(std::make_unique<load::HttpConnection>(Endpoint()));
        ASSERT_EQ(held.back()->Request("GET", "/healthz").status, 200);
    }
    load::HttpConnection extra(Endpoint());
    const load::HttpAnswer refused = extra.Request("GET", "/healthz");
    EXPECT_EQ(refused.status, 503);
    EXPECT_EQ(json::parse(refused.body, nullptr, false).value("errorCode", ""), "TooManyConnections");
    EXPECT_TRUE(extra.ClosedByServer(2s));
    held.pop_back();
    bool servedAgain = false;
    for (int i = 0; i < 50 && !servedAgain; ++i) {  // the server sees the close a moment later
        load::HttpConnection again(Endpoint());
        servedAgain = again.Request("GET", "/healthz").status == 200;
        if (!servedAgain) std::this_thread::sleep_for(20ms);
    }
    EXPECT_TRUE(servedAgain);
    // The log is read from the server's pipe by a thread of the fixture: the line may come a moment later.
    const auto until = std::chrono::steady_clock::now() + 5s;
    while (server.Log().find("refused a connection: too many connections") == std::string::npos &&
           std::chrono::steady_clock::now() < until)
        std::this_thread::sleep_for(10ms);
    EXPECT_NE(server.Log().find("refused a connection: too many connections"), std::string::npos) << server.Log();
}

TEST_F(ServerHttpTest, ListensOnTheIpv6LoopbackToo) {
    ASSERT_TRUE(server.Start({"--listen", "[::1]:0", "--data-dir", (dir / "data").string()})) << server.Log();
    EXPECT_EQ(server.Url().rfind("http://[::1]:", 0), 0u) << server.Url();
    // The port still comes from the server's URL, where it is taken after the last colon, so the
    // colons inside the bracketed address do no harm. Only the host needs replacing.
    load::Endpoint v6 = Endpoint();
    v6.host = "::1";
    load::HttpConnection connection(v6);
    EXPECT_EQ(connection.Request("GET", "/healthz").status, 200);
}

TEST_F(ServerHttpTest, StartUpRefusalsNameTheirReason) {
    struct Case {
        std::vector<std::string> args;
        const char* says;
    };
    const std::string missing = (dir / "no-such-key.pem").string();
    const Case cases[] = {
        {{"--listen", "localhost"}, "--listen needs ADDR:PORT"},
        {{"--listen", "example.org:80"}, "is not an IP address"},
        {{"--listen", "0.0.0.0:0"}, "refusing to serve plain HTTP on the non-loopback address 0.0.0.0"},
        {{"--id-token-public-key", missing}, "cannot read the ID-token public key"},
        {{"--tls-cert", missing}, "TLS needs both --tls-cert and --tls-key"},
        {{"--tls-cert", missing, "--tls-key", missing}, "cannot use the TLS certificate"},
        {{"--redis", "redis://:hunter2@127.0.0.1:x"}, "--redis: bad Redis address \"redis://:***@127.0.0.1:x\""},
        {{"--redis", "redis://127.0.0.1:1"}, "cannot reach Redis at \"redis://127.0.0.1:1\""},
    };
    for (const Case& c : cases) {
        std::string joined;
        for (const std::string& a : c.args) joined += a + " ";
        SCOPED_TRACE(joined);
        ServerProcess refused;
        std::vector<std::string> args = {"--data-dir", (dir / "data").string()};
        args.insert(args.end(), c.args.begin(), c.args.end());
        // Start also returns false when its deadline passes with the server still running. The
        // Wait below tells the two apart: it gives a status only if the process ended, and joins
        // the log reader so the log is complete.
        EXPECT_FALSE(refused.Start(args, 10s));
        const std::optional<int> status = refused.Wait(10s);
        ASSERT_TRUE(status);
        EXPECT_NE(*status, 0);
        EXPECT_NE(refused.Log().find(c.says), std::string::npos) << refused.Log();
        // The password in the malformed Redis address must not reach the log; the expected message
        // shows it masked.
        EXPECT_EQ(refused.Log().find("hunter2"), std::string::npos) << refused.Log();
    }
    // A store that is not a database: said so, and kept as it was.
    std::filesystem::create_directories(dir / "garbage");
    WriteBytes(dir / "garbage" / "server.sqlite", "not a database at all");
    ServerProcess refused;
    EXPECT_FALSE(refused.Start({"--listen", "127.0.0.1:0", "--data-dir", (dir / "garbage").string()}, 10s));
    // An empty optional never equals 1, so a server still running fails this check too.
    EXPECT_EQ(refused.Wait(10s), 1);
    EXPECT_NE(refused.Log().find("cannot open the store"), std::string::npos) << refused.Log();
    EXPECT_EQ(ReadBytes(dir / "garbage" / "server.sqlite"), "not a database at all");
}

TEST_F(ServerHttpTest, TlsServesHttpsAndWssWithTheTestsCertificateAndRefusesPlainText) {
    std::string error;
    const auto cert = MakeSelfSignedCertificate(dir.path, error);
    ASSERT_TRUE(cert) << error;
    StartServer({"--tls-cert", cert->certFile.string(), "--tls-key", cert->keyFile.string()});
    EXPECT_EQ(server.Url().rfind("https://127.0.0.1:", 0), 0u) << server.Url();

    load::Endpoint secure = Endpoint();
    secure.tls = true;
    // The certificate is self-signed, so it serves as its own CA file for the client.
    secure.caFile = cert->certFile;
    load::HttpConnection https(secure);
    EXPECT_EQ(https.Request("GET", "/healthz").status, 200);
    const std::string session = SignIn(https, "tls-player");
    ASSERT_FALSE(session.empty());
    load::ChatConnection wss(secure);
    ASSERT_TRUE(wss.Connect(5s, error)) << error;
    // The session goes in the first message on the chat socket, and the ready message is the
    // server's reply to it.
    ASSERT_TRUE(wss.Send(json{{"session", session}}.dump(), 5s, error)) << error;
    EXPECT_EQ(wss.Read(5s).text, R"({"type":"ready"})");

    load::HttpConnection plain(Endpoint());
    // Status 0 means no HTTP answer came back at all, as expected when plain text meets a TLS
    // port.
    EXPECT_EQ(plain.Request("GET", "/healthz", {}, {}, 3s).status, 0);
    load::Endpoint untrusting = secure;
    untrusting.caFile = dir / "other-ca.pem";
    const auto other = MakeSelfSignedCertificate(dir / "other", error);
    ASSERT_TRUE(other) << error;
    // Everything but the CA file matches the working endpoint, so the failed connect below comes
    // from certificate verification.
    untrusting.caFile = other->certFile;
    load::HttpConnection wrongCa(untrusting);
    EXPECT_FALSE(wrongCa.Connect(3s, error));
}

}  // namespace
}  // namespace bh::test
