// brinehulk-load as a user runs it: a short run against a server it starts prints its figures with
// every chat line delivered, the sign-in workloads count what they made, and a server off the
// loopback is refused before anything is sent.
#include <gtest/gtest.h>

#include <sys/wait.h>

#include <cstdio>
#include <string>

#include "server/LoadProgram.h"

namespace bh::test {
namespace {

TEST(LoadProgramTest, AShortRunPrintsItsFiguresWithEveryChatLineDelivered) {
    const LoadOutcome run = RunLoad("--clients 6 --chat-members 4 --rate 5 --chat-rate 2 --seconds 1.5 --threads 1");
    ASSERT_EQ(run.status, 0) << run.output;
    EXPECT_NE(run.output.find("6 of 6 signed in"), std::string::npos) << run.output;
    EXPECT_NE(run.output.find("calls/s"), std::string::npos) << run.output;
    EXPECT_NE(run.output.find("429: 0, failed: 0"), std::string::npos) << run.output;
    EXPECT_NE(run.output.find("(100.00 %)"), std::string::npos) << run.output;
    EXPECT_NE(run.output.find("KiB per connection"), std::string::npos) << run.output;
}

TEST(LoadProgramTest, TheSignInWorkloadsCountRegistrationsAndLogins) {
    for (const char* workload : {"register", "login", "signin"}) {
        SCOPED_TRACE(workload);
        const LoadOutcome run = RunLoad(std::string("--workload ") + workload + " --clients 4 --rate 10 --seconds 1 --threads 1");
        ASSERT_EQ(run.status, 0) << run.output;
        EXPECT_NE(run.output.find("429: 0, failed: 0"), std::string::npos) << run.output;
        const bool registers = std::string(workload) != "login", logsIn = std::string(workload) != "register";
        // Both sides are booleans: for "login" registers is false, so the zero figure must be
        // printed, while for "register" and "signin" it must be absent. The leading space keeps
        // "10 registrations/s" from matching.
        EXPECT_EQ(run.output.find(" 0 registrations/s (") == std::string::npos, registers) << run.output;
        EXPECT_EQ(run.output.find(" 0 logins/s (") == std::string::npos, logsIn) << run.output;
        EXPECT_NE(run.output.find("per server core: "), std::string::npos) << run.output;
    }
}

TEST(LoadProgramTest, ServersOffTheLoopbackAreRefused) {
    // The last URL is on the loopback, so its scheme alone must cause the refusal.
    for (const char* url : {"http://192.0.2.10:8470", "http://[2001:db8::1]:8470", "https://127.0.0.1:8470"}) {
        SCOPED_TRACE(url);
        const LoadOutcome run = RunLoad(std::string("--server ") + url + " --clients 1 --seconds 1");
        EXPECT_EQ(run.status, 1) << run.output;
        EXPECT_NE(run.output.find("only a plain-HTTP server on a loopback address"), std::string::npos) << run.output;
    }
}

}  // namespace
}  // namespace bh::test
