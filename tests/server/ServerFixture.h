// Shared fixture of the server tests: a scratch directory, the stand-in identity whose key the
// server is started with, the real server process on 127.0.0.1, and helpers that sign a player in
// and make calls over a connection of the test's own.
#pragma once

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <string>
#include <vector>

#include "load/BlockingClient.h"
#include "load/DevIdentity.h"
#include "platform/SaveTestSupport.h"
#include "server/ServerProcess.h"

namespace bh::test {

class ServerTest : public ::testing::Test {
public:
    using json = nlohmann::json;

    ScratchDir dir;
    std::optional<load::DevIdentity> identity;
    ServerProcess server;

    void SetUp() override {
        std::string error;
        identity = load::DevIdentity::Create(dir.path, error);
        ASSERT_TRUE(identity) << error;
    }

    std::vector<std::string> ServerArgs(const std::vector<std::string>& extra = {}) const {
        std::vector<std::string> args = {"--listen", "127.0.0.1:0", "--data-dir", (dir / "data").string(),
                                         "--id-token-public-key", identity->ServerKeyFile().string()};
        args.insert(args.end(), extra.begin(), extra.end());
        return args;
    }

    void StartServer(const std::vector<std::string>& extra = {}) {
        ASSERT_TRUE(server.Start(ServerArgs(extra))) << server.Log();
    }

    load::Endpoint Endpoint() const {
        load::Endpoint e;
        e.host = "127.0.0.1";
        e.port = server.Port();
        return e;
    }

    static json Request(const std::string& op, const std::string& session, json args = json::object()) {
        json r = {{"op", op}, {"args", std::move(args)}};
        if (!session.empty()) r["session"] = session;
        return r;
    }

    // A call's answer as JSON (null when the HTTP exchange failed or the body is not JSON).
    static json Call(load::HttpConnection& connection, const std::string& op, const std::string& session,
                     json args = json::object()) {
        const load::HttpAnswer answer = connection.Call(Request(op, session, std::move(args)).dump());
        if (answer.status == 0) return nullptr;
        return json::parse(answer.body, nullptr, false);
    }

    // Signs `subject` in by federation; its session token (empty on failure, with a test failure).
    std::string SignIn(load::HttpConnection& connection, const std::string& subject) {
        const json answer = Call(connection, "login.federation", "",
                                 {{"idToken", identity->Token(subject)}, {"federation", "google"}, {"extra", "gpgs"}});
        EXPECT_TRUE(answer.is_object() && answer.contains("auth")) << answer.dump();
        if (!answer.is_object() || !answer.contains("auth")) return {};
        return answer["auth"]["session"].get<std::string>();
    }

    std::string SignInWithNickname(load::HttpConnection& connection, const std::string& subject) {
        const std::string session = SignIn(connection, subject);
        const json set = Call(connection, "nickname.update", session, {{"nickname", subject}});
        EXPECT_EQ(set.value("status", 0), 204) << set.dump();
        return session;
    }

    // The public channel, as the first chat.channels call named it.
    json channel;

    // Joins the public channel with `session` (asserting the join's 204).
    void Join(load::HttpConnection& connection, const std::string& session) {
        if (channel.is_null()) channel = Call(connection, "chat.channels", session, {{"type", 0}})["body"]["rows"][0];
        const json joined = Call(connection, "chat.join", session,
                                 {{"type", 0},
                                  {"host", channel["serverHostName"]},
                                  {"port", std::stoll(channel["serverPort"].get<std::string>())},
                                  {"uuid", channel["uuid"]}});
        ASSERT_EQ(joined.value("status", 0), 204) << joined.dump();
    }
};

}  // namespace bh::test
