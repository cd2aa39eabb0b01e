// Chat through the client: status and channel list, joins seen by the joiner and by the others,
// lines coming back to everyone inside Poll, the word filter per receiver, the repeated-line block
// and the idle time-out with the texts the client was given, capacity and the lines refused; on the
// channels of one process and on the channels in Redis alike.
#include "tests/service/ServiceFixture.h"

namespace bh::test {
namespace {

using json = nlohmann::json;

// Records what a client's chat handlers receive, one text per event.
struct ChatLog {
    std::vector<std::string> lines;
    explicit ChatLog(Backend& client) {
        auto who = [](const SessionInfo& s) { return s.nickName + (s.isRemote ? "(remote)" : ""); };
        client.chatHandlers.onJoinChannel = [this, who](const ErrorInfo& e, const SessionInfo& s) {
            lines.push_back("join " + e.ToString() + " " + who(s));
        };
        client.chatHandlers.onLeaveChannel = [this](const ErrorInfo& e, const SessionInfo&) {
            lines.push_back("leave " + e.ToString());
        };
        client.chatHandlers.onSessionOfflineChannel = [this, who](const ErrorInfo&, const SessionInfo& s) {
            lines.push_back("offline " + who(s));
        };
        client.chatHandlers.onSessionListInChannel = [this](const std::vector<SessionInfo>& present) {
            lines.push_back("list " + std::to_string(present.size()));
        };
        client.chatHandlers.onChat = [this, who](const ErrorInfo& e, const SessionInfo& s, const std::string& text) {
            lines.push_back(e.IsSuccess() ? "chat " + who(s) + ": " + text : "chat " + e.ToString());
        };
    }
    std::vector<std::string> Take() { return std::exchange(lines, {}); }
};

enum class Chat { Memory, Redis };

class ChatServiceTest : public ServiceTest, public ::testing::WithParamInterface<Chat> {
public:
    void SetUp() override {
        if (GetParam() == Chat::Redis) {
            UseRedis();
            ASSERT_FALSE(redisUrl.empty());
        }
        ServiceTest::SetUp();
    }

    // A logged-in player with a nickname, configured as the game configures its chat client, in the first channel.
    Backend& Joined(const std::string& subject, const std::string& nickname) {
        Backend& c = LoggedIn(subject, nickname);
        c.SetFilterReplacementChar(U'*');
        c.SetRepeatedChatBlockMessage("도배하면 안되요.");
        c.SetTimeoutMessage("챗 안해서 채널에서 퇴장당했습니다.");
        const BackendReturnObject list = c.GetChannelList(ChannelType::Public);
        EXPECT_TRUE(list.IsSuccess()) << list.ToString();
        const json& row = list.GetReturnValuetoJSON()["rows"][0];
        ErrorInfo error{ErrorCategory::Exception, "unset"};
        c.JoinChannel(ChannelType::Public, row["serverHostName"], static_cast<uint16_t>(std::stoi(row["serverPort"].get<std::string>())),
                      row["uuid"], error);
        EXPECT_TRUE(error.IsSuccess()) << error.ToString();
        return c;
    }
};

TEST_P(ChatServiceTest, StatusAndChannelListShapes) {
    Backend& client = LoggedIn("acct-h1", "하나");
    EXPECT_EQ(client.GetChatStatus().GetReturnValuetoJSON()["chatServerStatus"]["chatServer"], "y");
    const BackendReturnObject list = client.GetChannelList(ChannelType::Public);
    ASSERT_TRUE(list.IsSuccess());
    const json& rows = list.GetReturnValuetoJSON()["rows"];
    ASSERT_EQ(rows.size(), 2u);
    for (const json& row : rows) {
        EXPECT_TRUE(row["uuid"].is_string());
        EXPECT_EQ(row["joinedUserCount"], 0);
        EXPECT_EQ(row["maxUserCount"], 100);
        EXPECT_EQ(row["serverPort"], "7000");
        EXPECT_TRUE(row["alias"].is_string());
    }
    EXPECT_EQ(client.GetChannelList(ChannelType::Guild).GetStatusCode(), "400");

    service->SetChatServerUp(false);
    EXPECT_EQ(client.GetChatStatus().GetReturnValuetoJSON()["chatServerStatus"]["chatServer"], "n");
    EXPECT_TRUE(client.GetChannelList(ChannelType::Public).IsServerError());
}

TEST_P(ChatServiceTest, JoinsAndLinesReachEveryoneOnlyInsidePoll) {
    Backend& a = Joined("acct-h2", "고래");
    ChatLog aLog(a);
    a.Poll();
    EXPECT_EQ(aLog.Take(), (std::vector<std::string>{"join Success 고래", "list 0"}));

    Backend& b = Joined("acct-h3", "상어");
    ChatLog bLog(b);
    EXPECT_TRUE(aLog.lines.empty());  // nothing arrives outside Poll
    a.Poll();
    b.Poll();
    EXPECT_EQ(aLog.Take(), std::vector<std::string>{"join Success 상어(remote)"});
    EXPECT_EQ(bLog.Take(), (std::vector<std::string>{"join Success 상어", "list 1"}));
    EXPECT_EQ(a.GetChannelList(ChannelType::Public).GetReturnValuetoJSON()["rows"][0]["joinedUserCount"], 2);

    b.ChatToChannel(ChannelType::Public, "안녕하세요");
    a.Poll();
    b.Poll();
    EXPECT_EQ(aLog.Take(), std::vector<std::string>{"chat 상어(remote): 안녕하세요"});
    EXPECT_EQ(bLog.Take(), std::vector<std::string>{"chat 상어: 안녕하세요"});

    b.LeaveChannel(ChannelType::Public);
    a.Poll();
    b.Poll();
    EXPECT_EQ(aLog.Take(), std::vector<std::string>{"offline 상어(remote)"});
    EXPECT_EQ(bLog.Take(), std::vector<std::string>{"leave Success"});
}

TEST_P(ChatServiceTest, WordFilterAppliesPerReceiver) {
    Backend& a = Joined("acct-h4", "필터켬");
    Backend& b = Joined("acct-h5", "필터끔");
    ChatLog aLog(a), bLog(b);
    a.SetFilterUse(true);
    a.SetFilterReplacementChar(U'#');
    b.SetFilterUse(false);
    a.Poll();
    b.Poll();
    aLog.Take();
    bLog.Take();
    b.ChatToChannel(ChannelType::Public, "what the FUCK 씨발 ok");
    a.Poll();
    b.Poll();
    EXPECT_EQ(aLog.Take(), std::vector<std::string>{"chat 필터끔(remote): what the #### ## ok"});
    EXPECT_EQ(bLog.Take(), std::vector<std::string>{"chat 필터끔: what the FUCK 씨발 ok"});
}

TEST_P(ChatServiceTest, RepeatedLineIsBlockedWithTheConfiguredText) {
    Backend& a = Joined("acct-h6", "반복");
    ChatLog log(a);
    a.Poll();
    log.Take();
    a.ChatToChannel(ChannelType::Public, "같은 말");
    Advance(std::chrono::seconds(5));
    a.ChatToChannel(ChannelType::Public, "같은 말");
    a.Poll();
    EXPECT_EQ(log.Take(), (std::vector<std::string>{"chat 반복: 같은 말", "chat 12 : 도배하면 안되요."}));
    // The block is about the same line soon after: another line, or the same one later, goes through.
    a.ChatToChannel(ChannelType::Public, "다른 말");
    Advance(std::chrono::seconds(31));
    a.ChatToChannel(ChannelType::Public, "다른 말");
    a.Poll();
    EXPECT_EQ(log.Take(), (std::vector<std::string>{"chat 반복: 다른 말", "chat 반복: 다른 말"}));
}

TEST_P(ChatServiceTest, IdlePlayersAreRemovedWithTheTimeoutText) {
    Backend& idle = Joined("acct-h7", "잠수");
    Backend& talker = Joined("acct-h8", "수다");
    ChatLog idleLog(idle), talkLog(talker);
    idle.Poll();
    talker.Poll();
    idleLog.Take();
    talkLog.Take();
    Advance(std::chrono::seconds(590));
    talker.ChatToChannel(ChannelType::Public, "아무도 없나요");
    Advance(std::chrono::seconds(15));  // 605 s since the idle player joined, 15 s since the talker spoke
    idle.Poll();
    talker.Poll();
    EXPECT_EQ(idleLog.Take(), (std::vector<std::string>{"chat 수다(remote): 아무도 없나요",
                                                         "chat 12 : 챗 안해서 채널에서 퇴장당했습니다.",
                                                         "leave 9 : 챗 안해서 채널에서 퇴장당했습니다."}));
    EXPECT_EQ(talkLog.Take(), (std::vector<std::string>{"chat 수다: 아무도 없나요", "offline 잠수(remote)"}));
    // Removed: its lines go nowhere and say so.
    idle.ChatToChannel(ChannelType::Public, "돌아왔어요");
    idle.Poll();
    talker.Poll();
    EXPECT_EQ(idleLog.Take(), std::vector<std::string>{"chat 5 : not in a channel"});
    EXPECT_TRUE(talkLog.Take().empty());
}

TEST_P(ChatServiceTest, CapacityNicknameAndLineShapeAreEnforced) {
    BackendServiceConfig small = Settings();
    small.chatCapacity = 1;
    small.chatChannelCount = 1;
    OpenService(small);
    Backend& first = Joined("acct-h9", "먼저");
    Backend& late = LoggedIn("acct-h10", "나중");
    const json row = late.GetChannelList(ChannelType::Public).GetReturnValuetoJSON()["rows"][0];
    EXPECT_EQ(row["joinedUserCount"], 1);
    EXPECT_EQ(row["maxUserCount"], 1);
    ErrorInfo error;
    late.JoinChannel(ChannelType::Public, row["serverHostName"], 7000, row["uuid"], error);
    EXPECT_EQ(error.category, ErrorCategory::ChannelFull);
    Backend& nameless = LoggedIn("acct-h11");
    nameless.JoinChannel(ChannelType::Public, row["serverHostName"], 7000, row["uuid"], error);
    EXPECT_EQ(error.category, ErrorCategory::NoNickname);
    first.JoinChannel(ChannelType::Public, "elsewhere.example", 7000, row["uuid"], error);
    EXPECT_EQ(error.category, ErrorCategory::NotConnected);

    ChatLog log(first);
    first.Poll();
    log.Take();
    first.ChatToChannel(ChannelType::Public, std::string(101, 'a'));
    first.ChatToChannel(ChannelType::Public, "");
    first.ChatToChannel(ChannelType::Public, "bell\a");
    first.ChatToChannel(ChannelType::Public, std::string(100, 'a'));
    first.Poll();
    const std::vector<std::string> got = log.Take();
    ASSERT_EQ(got.size(), 4u);
    for (int i = 0; i < 3; ++i) EXPECT_EQ(got[i].rfind("chat 7 : ", 0), 0u) << got[i];
    EXPECT_EQ(got[3], "chat 먼저: " + std::string(100, 'a'));
}

std::string ChatName(const ::testing::TestParamInfo<Chat>& param) { return param.param == Chat::Memory ? "Memory" : "Redis"; }

INSTANTIATE_TEST_SUITE_P(Chats, ChatServiceTest, ::testing::Values(Chat::Memory, Chat::Redis), ChatName);

}  // namespace
}  // namespace bh::test
