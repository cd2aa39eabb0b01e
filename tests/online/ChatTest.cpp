// The chat against the embedded service, opened, typed into and sent by touch: joining the first
// channel with room, the lines coming back through the per-frame poll, the 25-code-unit limit, the
// slash commands that are never sent, another player's arrival, a repeated line refused by the
// service, a line an operator removed and a mute, the colour of every line and the list kept at 100 lines.
#include <gtest/gtest.h>

#include "online/BackEndChat.h"
#include "online/BackEndUI.h"
#include "online/ChatItem.h"
#include "online/Color32.h"
#include "online/OnlineFixture.h"

namespace bh::test {
namespace {

constexpr Color LINE_COLOR = Color32(246, 94, 94, 255);

struct Line {
    std::string name, content;
    friend bool operator==(const Line&, const Line&) = default;
};
void PrintTo(const Line& l, std::ostream* os) { *os << l.name << " " << l.content; }

std::string Repeat(std::string_view unit, int times) {
    std::string out;
    for (int i = 0; i < times; ++i) out += unit;
    return out;
}

class ChatTest : public ::testing::Test {
protected:
    void SetUp() override {
        Log::SetQuiet(true);
        Log::ClearRecent();
        PlayFirstRun(inst);
        ASSERT_TRUE(inst.SignInThisDevice("선장").IsSuccess());
        run = std::make_unique<OnlineRun>(inst);
        run->StartAndSettle();
        run->Tap("ChatButton");
        ASSERT_TRUE(run->Shown("ChatPanel"));
        run->Step(3);
        chat = BackEndChat::Instance();
        ASSERT_TRUE(chat && chat->chatStatus);
    }
    void TearDown() override {
        run.reset();
        Log::SetQuiet(false);
    }

    std::vector<Line> Lines() {
        std::vector<Line> lines;
        for (Transform* child : run->Obj("ChatList").transform.Children()) {
            std::vector<Text*> texts;
            child->gameObject.GetComponentsInChildren(texts, true);
            lines.push_back({texts.at(0)->text, texts.at(1)->text});
        }
        return lines;
    }

    void Send(std::string_view text) {
        run->TypeInto("ChatInput", text);
        run->Tap("ChatSendButton");
        run->Step(3);
    }

    // Another player in the first channel; its own events are dropped.
    std::unique_ptr<Backend> Joiner(const std::string& account, const std::string& nickname) {
        auto other = inst.OtherDevice(account, nickname);
        const BackendReturnObject channels = other->GetChannelList(ChannelType::Public);
        const nlohmann::json& row = channels.GetReturnValuetoJSON().at("rows").at(0);
        ErrorInfo error;
        other->JoinChannel(ChannelType::Public, row.at("serverHostName").get<std::string>(),
                           static_cast<uint16_t>(std::stoi(row.at("serverPort").get<std::string>())),
                           row.at("uuid").get<std::string>(), error);
        other->Poll();
        return other;
    }

    OnlineInstallation inst;
    std::unique_ptr<OnlineRun> run;
    BackEndChat* chat = nullptr;
};

TEST_F(ChatTest, OpeningJoinsTheFirstChannelAndSentLinesComeBackThroughThePoll) {
    ASSERT_FALSE(chat->channelList.empty());
    const std::string alias = chat->channelList.front().alias;
    EXPECT_EQ(chat->myNickName, "선장");
    EXPECT_TRUE(Logged("Open Chat UI"));
    EXPECT_TRUE(Logged("chatStatus - True"));
    ASSERT_FALSE(Lines().empty());
    EXPECT_EQ(Lines().front(), (Line{"[안내]", alias + " 채널에 입장하였습니다."}));

    Send(Repeat("가", 24) + "a");  // 25 code units
    EXPECT_EQ(run->Obj("ChatInput").GetComponent<InputField>()->GetText(), "");
    EXPECT_EQ(Lines().back(), (Line{"[선장]", Repeat("가", 24) + "a"}));

    const std::size_t before = Lines().size();
    Send(Repeat("나", 26));  // 26 code units: dropped after the input was emptied
    EXPECT_EQ(run->Obj("ChatInput").GetComponent<InputField>()->GetText(), "");
    run->Step(5);
    EXPECT_EQ(Lines().size(), before);

    Send("\xF0\x9F\x90\x99" + Repeat("b", 23));  // an emoji is two code units: 25 in all
    EXPECT_EQ(Lines().back().content, "\xF0\x9F\x90\x99" + Repeat("b", 23));
    for (Transform* child : run->Obj("ChatList").transform.Children()) {
        std::vector<Text*> texts;
        child->gameObject.GetComponentsInChildren(texts, true);
        for (Text* t : texts) EXPECT_EQ(t->color, LINE_COLOR);
    }
}

// The chat window leaves the battle playable beside it: a player who taps the input, attacks on the
// field and then types still sends what was typed; a tap on another control ends the typing.
TEST_F(ChatTest, AttackingBesideTheChatKeepsTheLineBeingTyped) {
    constexpr Vector2 FIELD{700, 460};
    ASSERT_EQ(run->world.RaycastUI(FIELD), nullptr) << "the test's field point lies under a widget";
    InputField& input = *run->Obj("ChatInput").GetComponent<InputField>();

    run->Tap("ChatInput");
    run->TapAt(FIELD);
    run->TapAt(FIELD);
    EXPECT_TRUE(input.IsFocused());
    run->world.Keyboard().Type("안녕하세요!");
    EXPECT_EQ(input.GetText(), "안녕하세요!");
    run->Tap("ChatSendButton");
    run->Step(3);
    EXPECT_EQ(Lines().back(), (Line{"[선장]", "안녕하세요!"}));
    EXPECT_EQ(input.GetText(), "");

    run->Tap("ChatInput");
    run->Tap("ChatSendButton");  // a control: the input ends its edit
    EXPECT_FALSE(run->world.Keyboard().WantsText());
}

TEST_F(ChatTest, SlashCommandsAreAnsweredHereAndNeverSent) {
    auto whale = Joiner("whale", "고래");
    run->Step(3);
    struct Case {
        const char* typed;
        const char* answer;  // null: nothing at all
    };
    const Case cases[] = {
        {"/", "대상을 입력해주세요."},
        {"/고래", "대상을 입력해주세요."},
        {"/ ", "잘못된 대상입니다."},
        {"/ 선장", "잘못된 대상입니다."},
        {"/ 고래", nullptr},
    };
    std::vector<std::string> heard;
    whale->chatHandlers.onChat = [&](const ErrorInfo&, const SessionInfo&, const std::string& line) {
        heard.push_back(line);
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.typed);
        const std::size_t before = Lines().size();
        Send(c.typed);
        if (c.answer) {
            ASSERT_EQ(Lines().size(), before + 1);
            EXPECT_EQ(Lines().back(), (Line{"[안내]", c.answer}));
        } else {
            EXPECT_EQ(Lines().size(), before);
        }
    }
    whale->Poll();
    EXPECT_TRUE(heard.empty()) << heard.front();
}

TEST_F(ChatTest, AJoiningPlayerGetsALineAndARepeatedLineIsRefused) {
    auto whale = Joiner("whale", "고래");
    run->Step(3);
    EXPECT_EQ(Lines().back(), (Line{"[안내]", "고래이 입장했습니다."}));

    Send("안녕하세요");
    Send("안녕하세요");
    EXPECT_EQ(Lines().back(), (Line{"[안내]", "도배하면 안되요."}));
    EXPECT_EQ(Lines()[Lines().size() - 2], (Line{"[선장]", "안녕하세요"}));
}

// The operators' moderation as the player sees it: a removed line leaves the list wherever it is,
// and a mute shows its notice with the time left, then refuses every line the player sends.
TEST_F(ChatTest, ARemovedLineLeavesTheListAndAMutedPlayerIsToldWhy) {
    auto whale = Joiner("whale", "고래");
    whale->ChatToChannel(ChannelType::Public, "지울 말");
    whale->ChatToChannel(ChannelType::Public, "남길 말");
    run->Step(3);
    const std::size_t shown = Lines().size();
    ASSERT_EQ(Lines()[shown - 2], (Line{"[고래]", "지울 말"}));
    const nlohmann::json listed = inst.service->ModerateChat("lines", {{"channel", 0}}, "운영자");
    ASSERT_EQ(listed["body"]["lines"].size(), 2u) << listed.dump();
    ASSERT_EQ(listed["body"]["lines"][1]["text"], "지울 말");
    ASSERT_EQ(inst.service->ModerateChat("remove", {{"lineId", listed["body"]["lines"][1]["id"]}}, "운영자")["status"], 200);
    run->Step(3);
    ASSERT_EQ(Lines().size(), shown - 1);
    EXPECT_EQ(Lines().back(), (Line{"[고래]", "남길 말"}));
    EXPECT_EQ(Lines()[shown - 3], (Line{"[안내]", "고래이 입장했습니다."}));  // the lines around it stay

    const int64_t me = std::stoll(inst.Query("SELECT id FROM users WHERE nickname = '선장'").at(0));
    ASSERT_EQ(inst.service->ModerateChat("mute", {{"user", me}, {"seconds", 300}}, "운영자")["status"], 200);
    run->Step(3);
    EXPECT_EQ(Lines().back(), (Line{"[안내]", "채팅이 제한되었습니다 (5분 남음)"}));
    Send("들리나요");
    EXPECT_EQ(Lines().back(), (Line{"[안내]", "채팅이 제한되었습니다 (5분 남음)"}));
    for (const Line& line : Lines()) EXPECT_NE(line.content, "들리나요");
}

TEST_F(ChatTest, TheListKeepsTheNewestHundredLines) {
    BackEndUI& ui = *BackEndUI::Instance();
    ui.ClearChat();
    run->Step();
    for (int i = 1; i <= 101; ++i)
        ui.AddChat(ChatItem(SessionInfo::None(), "안내", "line " + std::to_string(i), false));
    run->Step();
    const std::vector<Line> lines = Lines();
    ASSERT_EQ(lines.size(), 100u);
    EXPECT_EQ(lines.front().content, "line 2");
    EXPECT_EQ(lines.back().content, "line 101");
    // Only the newest lines that fit the window are shown, the newest at the bottom.
    const auto& children = run->Obj("ChatList").transform.Children();
    EXPECT_TRUE(children.back()->gameObject.ActiveSelf());
    EXPECT_FALSE(children.front()->gameObject.ActiveSelf());
    EXPECT_LT(children.back()->LocalPosition().y, children[children.size() - 2]->LocalPosition().y);
}

}  // namespace
}  // namespace bh::test
