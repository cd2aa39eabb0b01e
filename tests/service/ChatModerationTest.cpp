// The operators' chat moderation through the service, seen by players' clients: a muted player's
// lines refused with the time left while they still read, the mute's end; a ban that takes a member
// out and refuses the joins; a removed line gone for later pollers and joiners and taken back from
// those who hold it; the filter's list edited live and kept by the store; the refused calls. On the
// channels of one process and on the channels in Redis alike.
#include <algorithm>
#include <map>

#include "service/ChatHub.h"
#include "service/ChatModeration.h"
#include "tests/service/ServiceFixture.h"

namespace bh::test {
namespace {

using json = nlohmann::json;
using namespace std::chrono_literals;

// Records what a client's chat handlers receive, one text per event, with the lines' ids.
struct ModerationLog {
    std::vector<std::string> lines;
    std::map<std::string, int64_t> ids;  // a line's text -> its id
    explicit ModerationLog(Backend& client) {
        client.chatHandlers.onJoinChannel = [this](const ErrorInfo& e, const SessionInfo& s) {
            lines.push_back("join " + e.ToString() + " " + s.nickName);
        };
        client.chatHandlers.onLeaveChannel = [this](const ErrorInfo& e, const SessionInfo&) {
            lines.push_back("leave " + e.ToString());
        };
        client.chatHandlers.onSessionOfflineChannel = [this](const ErrorInfo&, const SessionInfo& s) {
            lines.push_back("offline " + s.nickName);
        };
        client.chatHandlers.onSessionListInChannel = [](const std::vector<SessionInfo>&) {};
        client.chatHandlers.onChatLine = [this](const ErrorInfo& e, const SessionInfo& s, const std::string& text, int64_t id) {
            if (!e.IsSuccess()) return lines.push_back("chat " + e.ToString());
            EXPECT_GT(id, 0) << text;
            ids[text] = id;
            lines.push_back(s.nickName + ": " + text);
        };
        client.chatHandlers.onRemoveChat = [this](int64_t id) {
            std::string text = "?";
            for (const auto& [t, i] : ids)
                if (i == id) text = t;
            lines.push_back("removed " + text);
        };
    }
    std::vector<std::string> Take(Backend& client) {
        client.Poll();
        return std::exchange(lines, {});
    }
};

enum class Chat { Memory, Redis };

class ChatModerationTest : public ServiceTest, public ::testing::WithParamInterface<Chat> {
public:
    void SetUp() override {
        if (GetParam() == Chat::Redis) {
            UseRedis();
            ASSERT_FALSE(redisUrl.empty());
        }
        ServiceTest::SetUp();
    }

    Backend& Joined(const std::string& subject, const std::string& nickname) {
        Backend& c = LoggedIn(subject, nickname);
        ErrorInfo error = Join(c);
        EXPECT_TRUE(error.IsSuccess()) << error.ToString();
        return c;
    }
    static ErrorInfo Join(Backend& c) {
        ErrorInfo error{ErrorCategory::Exception, "unset"};
        c.JoinChannel(ChannelType::Public, CHAT_HOST, static_cast<uint16_t>(CHAT_PORT), ChatChannelUuid(0), error);
        return error;
    }
    int64_t UserId(const std::string& nickname) {
        return std::stoll(Query("SELECT id FROM users WHERE nickname = '" + nickname + "'").at(0));
    }
    json Moderate(const std::string& action, json args) { return service->ModerateChat(action, args, "운영자"); }
    int64_t Members() {
        return clients.front()->GetChannelList(ChannelType::Public).GetReturnValuetoJSON()["rows"][0]["joinedUserCount"];
    }
};

TEST_P(ChatModerationTest, AMutedPlayerIsRefusedWithTheTimeLeftAndStillReads) {
    Backend& talker = Joined("acct-m1", "수다");
    Backend& muted = Joined("acct-m2", "입막");
    ModerationLog talkerLog(talker), mutedLog(muted);
    talkerLog.Take(talker);
    mutedLog.Take(muted);

    const json mute = Moderate("mute", {{"user", UserId("입막")}, {"seconds", 120}, {"reason", "도배"}});
    ASSERT_EQ(mute["status"], 200) << mute.dump();
    EXPECT_EQ(mute["body"]["untilMs"], std::chrono::duration_cast<std::chrono::milliseconds>(now.time_since_epoch()).count() + 120'000);
    EXPECT_EQ(mutedLog.Take(muted), std::vector<std::string>{"chat 12 : 채팅이 제한되었습니다 (2분 남음)"});

    muted.ChatToChannel(ChannelType::Public, "안녕");
    talker.ChatToChannel(ChannelType::Public, "누구 있어요");
    EXPECT_EQ(mutedLog.Take(muted), (std::vector<std::string>{"chat 12 : 채팅이 제한되었습니다 (2분 남음)", "수다: 누구 있어요"}));
    EXPECT_EQ(talkerLog.Take(talker), std::vector<std::string>{"수다: 누구 있어요"});

    Advance(61s);  // 59 s left: one minute, rounded up
    muted.ChatToChannel(ChannelType::Public, "아직인가요");
    EXPECT_EQ(mutedLog.Take(muted), std::vector<std::string>{"chat 12 : 채팅이 제한되었습니다 (1분 남음)"});
    Advance(59s);  // over
    muted.ChatToChannel(ChannelType::Public, "돌아왔어요");
    EXPECT_EQ(mutedLog.Take(muted), std::vector<std::string>{"입막: 돌아왔어요"});
    EXPECT_EQ(talkerLog.Take(talker), std::vector<std::string>{"입막: 돌아왔어요"});

    // A mute lifted early, and lifting one that is not there, which says so.
    ASSERT_EQ(Moderate("mute", {{"user", UserId("입막")}, {"seconds", 3600}})["status"], 200);
    const json unmute = Moderate("unmute", {{"user", UserId("입막")}});
    EXPECT_EQ(unmute["body"]["lifted"], true) << unmute.dump();
    EXPECT_EQ(Moderate("unmute", {{"user", UserId("입막")}})["body"]["lifted"], false);
    mutedLog.Take(muted);
    muted.ChatToChannel(ChannelType::Public, "풀렸다");
    EXPECT_EQ(mutedLog.Take(muted), std::vector<std::string>{"입막: 풀렸다"});
    EXPECT_EQ(Query("SELECT COUNT(*) FROM chat_sanctions"), std::vector<std::string>{"0"});
}

TEST_P(ChatModerationTest, ABanTakesAMemberOutAndRefusesTheirJoinsUntilLifted) {
    Backend& stays = Joined("acct-m3", "남는이");
    Backend& banned = Joined("acct-m4", "쫓겨난이");
    ModerationLog staysLog(stays), bannedLog(banned);
    staysLog.Take(stays);
    bannedLog.Take(banned);

    ASSERT_EQ(Moderate("ban", {{"user", UserId("쫓겨난이")}, {"reason", "욕설"}})["status"], 200);
    EXPECT_EQ(bannedLog.Take(banned),
              (std::vector<std::string>{"chat 12 : 채팅이 금지되었습니다.", "leave 12 : 채팅이 금지되었습니다."}));
    EXPECT_EQ(staysLog.Take(stays), std::vector<std::string>{"offline 쫓겨난이"});
    EXPECT_EQ(Members(), 1);

    const ErrorInfo refused = Join(banned);
    EXPECT_EQ(refused.category, ErrorCategory::BannedChat);
    EXPECT_EQ(refused.reason, "채팅이 금지되었습니다.");
    banned.ChatToChannel(ChannelType::Public, "들여보내줘");
    EXPECT_EQ(bannedLog.Take(banned),
              (std::vector<std::string>{"chat 12 : 채팅이 금지되었습니다.", "chat 12 : 채팅이 금지되었습니다."}));
    EXPECT_EQ(Members(), 1);
    EXPECT_TRUE(staysLog.Take(stays).empty());

    ASSERT_EQ(Moderate("unban", {{"user", UserId("쫓겨난이")}})["body"]["lifted"], true);
    EXPECT_TRUE(Join(banned).IsSuccess());
    EXPECT_EQ(Members(), 2);
}

TEST_P(ChatModerationTest, ARemovedLineIsGoneForPollersAndJoinersAndHoldersDropIt) {
    Backend& holder = Joined("acct-m5", "본사람");
    Backend& late = Joined("acct-m6", "늦은이");
    ModerationLog holderLog(holder), lateLog(late);
    holderLog.Take(holder);
    lateLog.Take(late);
    holder.ChatToChannel(ChannelType::Public, "지울 말");
    holder.ChatToChannel(ChannelType::Public, "남길 말");
    EXPECT_EQ(holderLog.Take(holder), (std::vector<std::string>{"본사람: 지울 말", "본사람: 남길 말"}));

    const json listed = Moderate("lines", {{"channel", ChatChannelUuid(0)}, {"limit", 10}});
    ASSERT_EQ(listed["body"]["lines"].size(), 2u) << listed.dump();
    EXPECT_EQ(listed["body"]["lines"][0]["text"], "남길 말");  // newest first
    const json line = listed["body"]["lines"][1];
    EXPECT_EQ(line["id"], holderLog.ids.at("지울 말"));
    EXPECT_EQ(line["nickname"], "본사람");
    EXPECT_EQ(line["user"], UserId("본사람"));

    const json removed = Moderate("remove", {{"lineId", line["id"]}});
    ASSERT_EQ(removed["status"], 200) << removed.dump();
    EXPECT_EQ(holderLog.Take(holder), std::vector<std::string>{"removed 지울 말"});
    // The one who had not polled yet never gets it; a joiner is handed only the line that stays.
    const std::vector<std::string> lateSaw = lateLog.Take(late);
    EXPECT_EQ(lateSaw.front(), "본사람: 남길 말");
    EXPECT_EQ(lateSaw.size(), 2u);  // and the removal, which finds nothing to drop
    Backend& joiner = Joined("acct-m7", "새사람");
    ModerationLog joinerLog(joiner);
    EXPECT_EQ(joinerLog.Take(joiner), (std::vector<std::string>{"join Success 새사람", "본사람: 남길 말"}));
    EXPECT_EQ(Moderate("lines", {{"channel", 0}})["body"]["lines"].size(), 1u);
    EXPECT_EQ(Query("SELECT text || '/' || nickname || '/' || by_name FROM chat_removed_lines"),
              std::vector<std::string>{"지울 말/본사람/운영자"});
    EXPECT_EQ(Moderate("remove", {{"lineId", line["id"]}})["status"], 404);  // once
}

TEST_P(ChatModerationTest, TheFilterListIsEditedLiveAndKeptByTheStore) {
    Backend& reader = Joined("acct-m8", "읽는이");
    Backend& writer = Joined("acct-m9", "쓰는이");
    reader.SetFilterUse(true);
    reader.SetFilterReplacementChar(U'*');
    ModerationLog readerLog(reader), writerLog(writer);
    readerLog.Take(reader);
    std::vector<std::string> defaults = ChatModeration::DefaultWords();
    std::sort(defaults.begin(), defaults.end());
    EXPECT_EQ(Moderate("filter", json::object())["body"]["words"], json(defaults));  // a new store's list
    writer.ChatToChannel(ChannelType::Public, "fuck 바보 Darn");
    EXPECT_EQ(readerLog.Take(reader), std::vector<std::string>{"쓰는이: **** 바보 Darn"});

    const json set = Moderate("filter.set", {{"words", {"바보", "DARN", "darn"}}});
    ASSERT_EQ(set["status"], 200) << set.dump();
    EXPECT_EQ(set["body"]["words"], json({"darn", "바보"}));
    writer.ChatToChannel(ChannelType::Public, "fuck 바보 Darn!");
    EXPECT_EQ(readerLog.Take(reader), std::vector<std::string>{"쓰는이: fuck ** ****!"});
    EXPECT_EQ(writerLog.Take(writer).back(), "쓰는이: fuck 바보 Darn!");  // filter off: as written

    // A restarted service reads the operators' list, not the one a new store starts with.
    OpenService(Settings());
    Backend& again = Joined("acct-m11", "다시온이");
    EXPECT_EQ(Moderate("filter", json::object())["body"]["words"], json({"darn", "바보"}));
    ModerationLog againLog(again);
    again.SetFilterUse(true);
    againLog.Take(again);
    again.ChatToChannel(ChannelType::Public, "바보 shit");
    EXPECT_EQ(againLog.Take(again).back(), "다시온이: ** shit");
    // Emptied: nothing is masked.
    ASSERT_EQ(Moderate("filter.set", {{"words", json::array()}})["status"], 200);
    again.ChatToChannel(ChannelType::Public, "바보 darn");
    EXPECT_EQ(againLog.Take(again), std::vector<std::string>{"다시온이: 바보 darn"});
}

TEST_P(ChatModerationTest, MalformedOrUnknownTargetsAreRefusedAndChangeNothing) {
    Backend& player = Joined("acct-m10", "선수");
    const int64_t id = UserId("선수");
    struct Case {
        const char* action;
        json args;
        int status;
    };
    const Case cases[] = {
        {"mute", {{"user", id}}, 400},                                   // no time
        {"mute", {{"user", id}, {"seconds", 0}}, 400},
        {"mute", {{"user", id}, {"seconds", 400LL * 24 * 3600}}, 400},  // over a year
        {"mute", {{"user", id}, {"seconds", "60"}}, 400},
        {"mute", {{"user", id}, {"seconds", 60}, {"reason", 7}}, 400},
        {"mute", {{"user", id}, {"seconds", 60}, {"reason", std::string(501, 'x')}}, 400},
        {"mute", {{"user", id + 1000}, {"seconds", 60}}, 404},
        {"ban", {{"user", "선수"}}, 400},
        {"ban", json::object(), 400},
        {"unban", {{"user", id + 1000}}, 404},
        {"lines", {{"channel", "no-such-channel"}}, 404},
        {"lines", {{"channel", 2}}, 400},
        {"lines", {{"limit", 201}}, 400},
        {"remove", {{"lineId", 123456}}, 404},
        {"remove", {{"lineId", "1"}}, 400},
        {"filter.set", {{"words", "fuck"}}, 400},
        {"filter.set", {{"words", {"ok", ""}}}, 400},
        {"filter.set", {{"words", {" 앞공백"}}}, 400},
        {"filter.set", {{"words", {"bell\a"}}}, 400},
        {"filter.set", {{"words", {std::string(33, 'w')}}}, 400},
        {"filter.set", {{"words", std::vector<std::string>(501, "w")}}, 400},
        {"filter.set", json::object(), 400},
        {"silence", {{"user", id}}, 404},
    };
    for (const Case& c : cases) {
        const json answer = Moderate(c.action, c.args);
        EXPECT_EQ(answer["status"], c.status) << c.action << " " << c.args.dump() << " -> " << answer.dump();
        EXPECT_FALSE(answer["message"].get<std::string>().empty());
    }
    EXPECT_EQ(Query("SELECT COUNT(*) FROM chat_sanctions"), std::vector<std::string>{"0"});
    EXPECT_EQ(Moderate("filter", json::object())["body"]["words"].size(), ChatModeration::DefaultWords().size());
    ModerationLog log(player);
    log.Take(player);
    player.ChatToChannel(ChannelType::Public, "멀쩡해요");
    EXPECT_EQ(log.Take(player), std::vector<std::string>{"선수: 멀쩡해요"});
}

std::string ChatName(const ::testing::TestParamInfo<Chat>& param) { return param.param == Chat::Memory ? "Memory" : "Redis"; }

INSTANTIATE_TEST_SUITE_P(Chats, ChatModerationTest, ::testing::Values(Chat::Memory, Chat::Redis), ChatName);

}  // namespace
}  // namespace bh::test
