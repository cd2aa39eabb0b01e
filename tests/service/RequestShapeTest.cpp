// The service's own door, below the client: request texts that are not the protocol's shape are
// refused with 400-type answers naming what is wrong, and the answer is always the protocol's shape.
#include "tests/service/ServiceFixture.h"

namespace bh::test {
namespace {

using json = nlohmann::json;

// Drives the embedded service through HandleText alone, with no client in between, to check how it
// refuses bad requests. Set-up logs one account in and keeps its session. Op wraps an operation
// and its arguments with that session, while Send passes raw text on and parses the answer. Broken
// texts and bad sessions therefore go through Send, and wrong arguments through Op, where a good
// session leaves the argument as the only thing to refuse.
class RequestShapeTest : public ServiceTest {
public:
    std::string session;
    void SetUp() override {
        ServiceTest::SetUp();
        const json login = json::parse(service->HandleText(
            json{{"op", "login.federation"}, {"args", {{"idToken", IdToken("acct-q1")}, {"federation", "google"}}}}.dump()));
        ASSERT_EQ(login["status"], 201) << login.dump();
        session = login["auth"]["session"];
    }
    json Send(const std::string& text) { return json::parse(service->HandleText(text)); }
    // dump throws on invalid UTF-8, so a broken text cannot be built here and has to go to Send as
    // it is.
    json Op(const std::string& op, json args) {
        return Send(json{{"op", op}, {"session", session}, {"args", std::move(args)}}.dump());
    }
};

TEST_F(RequestShapeTest, MalformedRequestTextsAreRefused) {
    const struct {
        const char* what;
        // A std::string, so that the zero-byte case keeps all 14 bytes; made from the bare literal
        // it would end after 12, before the zero and the closing brace.
        std::string text;
        // The 413 text is one byte over the limit and all spaces, so its status shows that the
        // size was judged, not the JSON.
        int status;
    } cases[] = {
        {"not JSON", "{op: init", 400},
        {"not an object", "[\"init\"]", 400},
        {"no op", R"({"args":{}})", 400},
        {"op not text", R"({"op":5})", 400},
        {"args not an object", R"({"op":"init","args":[]})", 400},
        {"unknown op", R"({"op":"drop.tables"})", 404},
        {"oversized", std::string(SERVICE_MAX_REQUEST_BYTES + 1, ' '), 413},
        {"invalid UTF-8 in a text", "{\"op\":\"init\",\"x\":\"\xff\"}", 400},
        {"deeply nested", std::string(30000, '[') + std::string(30000, ']'), 400},
        {"a number no double holds", R"({"op":"init","args":{"x":1e999}})", 400},
        {"an op no double holds", R"({"op":-1e400})", 400},
        {"a session no double holds", R"({"op":"user.info","session":1e999})", 400},
        {"empty", "", 400},
        {"a zero byte", std::string("{\"op\":\"init\"\0}", 14), 400},
        {"a lone surrogate", R"({"op":"\ud800"})", 400},
        {"trailing text", R"({"op":"init"} {"op":"init"})", 400},
        {"cut short", R"({"op":"init","args":{"a":)", 400},
    };
    for (const auto& c : cases) {
        const json answer = Send(c.text);
        EXPECT_EQ(answer["status"], c.status) << c.what;
        EXPECT_TRUE(answer["message"].is_string()) << c.what;
        EXPECT_TRUE(answer["body"].is_object()) << c.what;
    }
    // Deep nesting inside an argument the operation ignores is read and freed without harm.
    const std::string nested = std::string(20000, '[') + std::string(20000, ']');
    // The brackets are joined in as text, so the test never builds or dumps a value 20000 arrays
    // deep. Here the outermost value is an object with a known op, hence 200.
    EXPECT_EQ(Send(R"({"op":"server.time","args":{"a":)" + nested + "}}")["status"], 200);
}

TEST_F(RequestShapeTest, ArgumentsOfTheWrongShapeAreRefusedByName) {
    const struct {
        const char* op;
        json args;
        // The innermost name at fault: a Score of 1e300 is reported as Score, but values given as
        // the array [1,2] as values.
        const char* named;
    } cases[] = {
        {"table.insert", {{"table", "Score"}, {"values", {{"Score", 1e300}}}}, "Score"},
        {"table.update", {{"table", "Score"}, {"inDate", "x"}, {"values", {{"Score", -1e300}}}}, "Score"},
        {"rank.list", {{"uuid", SCORE_RANK_UUID}, {"limit", 1e300}}, "limit"},
        {"rank.mine", {{"uuid", SCORE_RANK_UUID}, {"gap", 18446744073709551615ULL}}, "gap"},
        {"nickname.check", json::object(), "nickname"},
        {"nickname.check", {{"nickname", 7}}, "nickname"},
        {"nickname.update", {{"nickname", std::string(300, 'a')}}, "nickname"},
        {"table.insert", {{"table", "Score"}, {"values", {1, 2}}}, "values"},
        {"table.update", {{"table", "Score"}, {"values", {{"Score", 1}}}}, "inDate"},
        {"rank.list", {{"uuid", SCORE_RANK_UUID}, {"limit", "10"}}, "limit"},
        {"rank.mine", {{"uuid", 5}, {"gap", 0}}, "uuid"},
        {"log.insert", {{"logType", "bad type!"}, {"values", json::object()}}, "logType"},
        {"log.insert", {{"logType", "Ok"}, {"values", {{"content", {1}}}}}, "values"},
        {"coupon.use", {{"code", nullptr}}, "code"},
        {"chat.send", {{"type", 0}, {"text", 12}}, "text"},
        {"chat.join", {{"type", 0}, {"host", "chat.embedded"}, {"port", 70000}, {"uuid", "x"}}, "port"},
        {"chat.poll", {{"filter", "yes"}}, "filter"},
        {"chat.poll", {{"replacement", "**"}}, "replacement"},
    };
    for (const auto& c : cases) {
        const json answer = Op(c.op, c.args);
        EXPECT_EQ(answer["status"], 400) << c.op << " " << c.args.dump();
        EXPECT_NE(answer["message"].get<std::string>().find(c.named), std::string::npos)
            << c.op << ": " << answer["message"];
    }
}

TEST_F(RequestShapeTest, SessionsOfTheWrongShapeOrUnknownAreRefused) {
    // A number, a short text, 64 characters that are not hex digits, and 64 that are but belong to
    // no login.
    for (const json& bad : {json(5), json("short"), json(std::string(64, 'g')), json(std::string(64, 'a'))}) {
        const json answer = Send(json{{"op", "user.info"}, {"session", bad}}.dump());
        EXPECT_EQ(answer["status"], 401) << bad.dump();
    }
    // The same operation with the good session succeeds, so the refusals above came from the
    // session and did not end the valid one.
    EXPECT_EQ(Op("user.info", json::object())["status"], 200);
}

}  // namespace
}  // namespace bh::test
