#include "online/BackEndChat.h"

#include <charconv>
#include <ctime>

#include "online/BackEndManager.h"
#include "online/BackEndUI.h"
#include "engine/TextInput.h"
#include "kit/PrintableText.h"

namespace bh {
namespace {

// Replaces only the first "{0}", three characters long, and does not scan the inserted value
// again, so a nickname that itself contains "{0}" is shown as it is. A format without the
// placeholder comes back unchanged.
std::string Fill(std::string_view format, std::string_view value) {
    std::string out(format);
    if (const auto at = out.find("{0}"); at != std::string::npos) out.replace(at, 3, value);
    return out;
}

// Splits at each blank, keeping empty parts: "/ " is two parts, the second empty.
std::vector<std::string_view> SplitAtBlanks(std::string_view text) {
    // The parts are views into the text, so the caller's string must outlive them.
    std::vector<std::string_view> parts;
    std::size_t from = 0;
    for (std::size_t at = text.find(' '); at != std::string_view::npos; at = text.find(' ', from)) {
        parts.push_back(text.substr(from, at - from));
        from = at + 1;
    }
    // What follows the last blank is added even when empty, so the result has at least one part.
    parts.push_back(text.substr(from));
    return parts;
}

// Accepts a row only when all six fields are present with the right type: counts as JSON integers,
// the port as a string of digits. Anything else gives nullopt, never a partly filled node.
std::optional<ChannelNodeObject> NodeFromRow(const nlohmann::json& row, ChannelType type) {
    if (!row.is_object()) return std::nullopt;
    // Returns a pointer into the row rather than a copy, so it is valid only as long as the row;
    // null stands for a missing or non-string field.
    const auto text = [&](const char* key) -> const std::string* {
        const auto it = row.find(key);
        return it != row.end() && it->is_string() ? &it->get_ref<const std::string&>() : nullptr;
    };
    const auto count = [&](const char* key) -> std::optional<int32_t> {
        const auto it = row.find(key);
        if (it == row.end() || !it->is_number_integer()) return std::nullopt;
        // Read as 64 bits before the range test, so 3000000000 is refused instead of turning
        // negative when narrowed to int32_t.
        const int64_t v = it->get<int64_t>();
        if (v < 0 || v > INT32_MAX) return std::nullopt;
        return static_cast<int32_t>(v);
    };
    const std::string *uuid = text("uuid"), *host = text("serverHostName"), *portText = text("serverPort"),
                      *alias = text("alias");
    const auto joined = count("joinedUserCount"), capacity = count("maxUserCount");
    if (!uuid || !host || !portText || !alias || !joined || !capacity) return std::nullopt;
    uint16_t port = 0;
    // Parsing into uint16_t makes "65536" fail as out of range, and an empty string fails too. The
    // end check refuses trailing characters: "80a" parses as 80 but stops before the end.
    const auto [end, error] = std::from_chars(portText->data(), portText->data() + portText->size(), port);
    if (error != std::errc{} || end != portText->data() + portText->size()) return std::nullopt;
    return ChannelNodeObject(type, *uuid, *joined, *capacity, *host, port, *alias);
}

}  // namespace

void BackEndChat::Awake() { instance = this; }

void BackEndChat::OnDestroy() {
    *alive = false;
    backend.chatHandlers = {};
    if (instance == this) instance = nullptr;
}

void BackEndChat::Start() {
    chatStatus = false;
    channelType = ChannelType::Public;
    isFilterOn = true;
    channelList.clear();
    backend.SetFilterReplacementChar(FILTER_CHAR);
    // Also before the first join: a server's chat socket takes the filter when it opens.
    backend.SetFilterUse(isFilterOn);
    backend.SetRepeatedChatBlockMessage(std::string(REPEATED_CHAT_TEXT));
    backend.SetTimeoutMessage(std::string(TIMEOUT_TEXT));

    ChatHandlers& handlers = backend.chatHandlers;
    handlers.onJoinChannel = [this](const ErrorInfo& error, const SessionInfo& session) {
        Log::Debug("OnEnterChannel " + error.ToString());
        if (!error.IsSuccess()) return;
        if (session.isRemote) {
            AddSystemLine(Fill(JOINED_TEXT, session.nickName));
        } else {
            myNickName = session.nickName;
            backend.SetFilterUse(isFilterOn);
        }
    };
    handlers.onLeaveChannel = [](const ErrorInfo& error, const SessionInfo&) {
        Log::Debug("OnLeaveChannel " + error.ToString());
    };
    handlers.onSessionOfflineChannel = [this](const ErrorInfo& error, const SessionInfo& session) {
        Log::Debug("OnSessionOfflineChannel " + error.ToString());
        AddSystemLine(Fill(LEFT_TEXT, session.nickName));
    };
    handlers.onSessionListInChannel = [](const std::vector<SessionInfo>&) {};
    handlers.onChatLine = [this](const ErrorInfo& error, const SessionInfo& session, const std::string& message,
                                 int64_t lineId) {
        std::tm local{};
        const std::time_t now = std::chrono::system_clock::to_time_t(GetWorld().Now());
        localtime_r(&now, &local);
        char clock[16];
        std::strftime(clock, sizeof clock, "%H:%M:%S", &local);
        Log::Debug(std::string("OnChat ") + clock + ", " + text::Printable(message));
        if (error.IsSuccess()) {
            if (BackEndUI* ui = BackEndUI::Instance()) {
                ChatItem item(session, session.nickName, message, session.isRemote);
                item.lineId = lineId;
                ui->AddChat(item);
            }
        } else if (error.category == ErrorCategory::BannedChat) {
            AddSystemLine(error.reason);  // a refused line, a mute or a ban: the service's own text
        }
    };
    // An operator removed a line: it leaves the list wherever it is.
    handlers.onRemoveChat = [](int64_t lineId) {
        Log::Debug("OnRemoveChat " + std::to_string(lineId));
        if (BackEndUI* ui = BackEndUI::Instance()) ui->RemoveChat(lineId);
    };
    handlers.onException = [](const std::string& what) { Log::Error(what); };
}

void BackEndChat::Update() {
    if (chatStatus) backend.Poll();
}

void BackEndChat::OnApplicationQuit() { LeaveChatServer(); }

void BackEndChat::AddSystemLine(std::string text) {
    // Without a BackEndUI the line is dropped, not kept for later.
    if (BackEndUI* ui = BackEndUI::Instance())
        ui->AddChat(ChatItem(SessionInfo::None(), std::string(infoText), std::move(text), false));
}

void BackEndChat::OpenChatUI() {
    if (chatStatus) {
        Log::Debug("Open Chat UI");
        return;
    }
    EnterChatServer([](bool entered) { Log::Debug(entered ? "Open Chat UI" : "Fail To Enter Chat Server"); });
}

// Status, then the channel list, then the join, each answered in a later frame: the chat panel
// opens at once and its lines follow. One entry at a time: a press while one runs adds nothing.
void BackEndChat::EnterChatServer(std::function<void(bool)> entered) {
    if (entering) return;
    entering = true;
    GetChatStatus([this, entered = std::move(entered)](bool up) mutable {
        if (!up) {
            entering = false;
            if (entered) entered(false);
            return;
        }
        GetChannelList([this, entered = std::move(entered)](bool listed) {
            entering = false;
            if (listed)
                for (const ChannelNodeObject& node : channelList)
                    if (node.joinedUserCount < node.maxUserCount) {
                        JoinChannel(node);
                        break;
                    }
            if (entered) entered(listed);
        });
    });
}

void BackEndChat::GetChatStatus(std::function<void(bool)> answered) {
    chatStatus = false;
    channelType = ChannelType::Public;
    std::weak_ptr<bool> life = alive;
    backend.GetChatStatus([this, life, answered = std::move(answered)](BackendReturnObject result) {
        if (life.expired() || !*life.lock()) return;
        const bool up = ReadChatStatus(result);
        if (answered) answered(up);
    });
}

bool BackEndChat::ReadChatStatus(const BackendReturnObject& result) {
    chatStatus = false;
    if (!result.IsSuccess()) {
        Log::Debug("Fail To Connect Chat Server - " + RedactedResult(result));
        return false;
    }
    const nlohmann::json& value = result.GetReturnValuetoJSON();
    const nlohmann::json* server = nullptr;
    if (value.is_object())
        if (const auto status = value.find("chatServerStatus"); status != value.end() && status->is_object())
            if (const auto up = status->find("chatServer"); up != status->end()) server = &*up;
    chatStatus = server && server->is_string() && server->get<std::string>() == "y";
    Log::Debug(std::string("chatStatus - ") + (chatStatus ? "True" : "False"));
    return chatStatus;
}

void BackEndChat::GetChannelList(std::function<void(bool)> answered) {
    if (!chatStatus) {
        if (answered) answered(false);
        return;
    }
    channelList.clear();
    std::weak_ptr<bool> life = alive;
    backend.GetChannelList(channelType, [this, life, answered = std::move(answered)](BackendReturnObject result) {
        if (life.expired() || !*life.lock()) return;
        const bool listed = ReadChannelList(result);
        if (answered) answered(listed);
    });
}

bool BackEndChat::ReadChannelList(const BackendReturnObject& result) {
    const nlohmann::json& value = result.GetReturnValuetoJSON();
    const nlohmann::json* rows = nullptr;
    if (value.is_object())
        if (const auto it = value.find("rows"); it != value.end() && it->is_array()) rows = &*it;
    std::vector<ChannelNodeObject> nodes;
    bool wellFormed = rows != nullptr;
    if (rows)
        for (const nlohmann::json& row : *rows) {
            auto node = NodeFromRow(row, channelType);
            if (!node) {
                wellFormed = false;
                break;
            }
            nodes.push_back(std::move(*node));
        }
    if (!result.IsSuccess() || result.IsServerError() || !wellFormed) {
        chatStatus = false;
        Log::Debug("Fail To Get Chat Channel - " + RedactedResult(result));
        return false;
    }
    channelList = std::move(nodes);
    return true;
}

void BackEndChat::JoinChannel(const ChannelNodeObject& node) {
    std::weak_ptr<bool> life = alive;
    // The join's own record is not looked at: its outcome shows in the join event.
    backend.JoinChannel(node.type, node.host, node.port, node.channel_uuid,
                        [this, life, alias = node.alias](const ErrorInfo&) {
                            if (life.expired() || !*life.lock()) return;
                            AddSystemLine(Fill(ENTER_CHANNEL_TEXT, alias));
                        });
}

void BackEndChat::LeaveChatServer() {
    // Quitting before chat was ever up therefore sends no leave request.
    if (!chatStatus) return;
    Log::Debug("LeaveChatServer");
    backend.LeaveChannel(channelType);
}

void BackEndChat::ChatToChannel(const std::string& msg) {
    // Counts UTF-16 bytes, not the UTF-8 bytes of the string: 25 Hangul syllables are 50 and pass,
    // 26 are 52 and are dropped without a notice. A character outside the basic plane takes two
    // units, so four bytes.
    const std::size_t utf16Bytes = static_cast<std::size_t>(InputField::Utf16Length(msg)) * 2;
    // The empty test also protects the front() call below.
    if (!chatStatus || utf16Bytes > maxLength || msg.empty()) return;
    if (msg.front() != '/') {
        backend.ChatToChannel(channelType, msg);
        return;
    }
    const std::vector<std::string_view> parts = SplitAtBlanks(msg);
    // "/w" is one part and gets the no-target line; "/w " has an empty second part and gets the
    // wrong-target line, as does the player's own nickname.
    if (parts.size() < 2)
        AddSystemLine(std::string(NO_TARGET_TEXT));
    else if (parts[1] == myNickName || parts[1].empty())
        AddSystemLine(std::string(WRONG_TARGET_TEXT));
}

}  // namespace bh
