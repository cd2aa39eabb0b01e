// brinehulk-load run again as an operator runs it: an identity folder that does not exist yet is
// made, and a second run on the same server with the same players finds them free to join the chat
// (the first run's sockets ended, and their places in the channel with them).
#include <gtest/gtest.h>

#include "server/LoadProgram.h"

#include <sys/wait.h>

#include <cstdio>
#include <string>

#include "platform/SaveTestSupport.h"
#include "server/ServerProcess.h"

namespace bh::test {
namespace {

TEST(LoadRerunTest, AMissingIdentityFolderIsMadeAndARerunsPlayersJoinTheChatAgain) {
    ScratchDir dir;
    const std::filesystem::path identity = dir / "not" / "yet";
    const LoadOutcome first = RunLoad("--identity-dir " + identity.string() +
                                      " --clients 3 --chat-members 3 --rate 2 --chat-rate 1 --seconds 1 --threads 1");
    ASSERT_EQ(first.status, 0) << first.output;
    ASSERT_TRUE(std::filesystem::exists(identity / "id_token_key.pem")) << first.output;

    ServerProcess server;
    ASSERT_TRUE(server.Start({"--listen", "127.0.0.1:0", "--data-dir", (dir / "data").string(), "--id-token-public-key",
                              (identity / "id_token_key.pem").string()}))
        << server.Log();
    for (int run = 1; run <= 2; ++run) {
        SCOPED_TRACE("run " + std::to_string(run));
        const LoadOutcome again = RunLoad("--server " + server.Url() + " --identity-dir " + identity.string() +
                                          " --clients 3 --chat-members 3 --rate 2 --chat-rate 1 --seconds 1 --threads 1");
        EXPECT_EQ(again.status, 0) << again.output;
        EXPECT_NE(again.output.find("3 of 3 signed in"), std::string::npos) << again.output;
        EXPECT_NE(again.output.find("429: 0, failed: 0"), std::string::npos) << again.output;
        EXPECT_NE(again.output.find("(100.00 %)"), std::string::npos) << again.output;
    }
}

}  // namespace
}  // namespace bh::test
