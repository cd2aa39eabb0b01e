// The chat manager: asks the backend whether the chat server is up, reads the public channel list
// and joins the first channel with room, polls the chat client every frame (its events arrive only
// inside that poll, on the main thread), turns the events into lines for the chat list, and sends
// the player's lines; a line that begins with "/" is a command and is never sent. Every request is
// answered in a later frame through the backend's completions: no frame waits for the chat server.
// The connection and the channel list are its own; drawing the lines belongs to BackEndUI.
#pragma once

#include <cstddef>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "online/ChatItem.h"
#include "platform/Backend.h"
#include "engine/Engine.h"

namespace bh {

class BackEndChat : public Behaviour {
public:
    static BackEndChat* Instance() { return instance; }

    static constexpr std::size_t maxLength = 50;  // bytes of the UTF-16 form: 25 code units
    static constexpr std::string_view infoText = "안내";
    static constexpr std::string_view ENTER_CHANNEL_TEXT = "{0} 채널에 입장하였습니다.";
    static constexpr std::string_view NO_TARGET_TEXT = "대상을 입력해주세요.";
    static constexpr std::string_view WRONG_TARGET_TEXT = "잘못된 대상입니다.";
    static constexpr std::string_view JOINED_TEXT = "{0}이 입장했습니다.";
    static constexpr std::string_view LEFT_TEXT = "{0}이 퇴장했습니다.";
    static constexpr std::string_view REPEATED_CHAT_TEXT = "도배하면 안되요.";
    static constexpr std::string_view TIMEOUT_TEXT = "챗 안해서 채널에서 퇴장당했습니다.";
    static constexpr char32_t FILTER_CHAR = U'*';

    explicit BackEndChat(Backend& client) : backend(client) {}

    bool chatStatus = false;
    ChannelType channelType = ChannelType::Public;
    std::vector<ChannelNodeObject> channelList;
    bool isFilterOn = false;
    std::string myNickName;

    void OpenChatUI();
    // Asks the status and the channel list and joins the first channel with room; `entered` learns
    // whether the list came (false: the chat server is down or unreachable).
    void EnterChatServer(std::function<void(bool)> entered = {});
    void EnterChatServerInUserInfo() { EnterChatServer(); }
    void LeaveChatServer();
    void ChatToChannel(const std::string& msg);
    bool IsEntering() const { return entering; }

    // Each answers `answered` with whether it succeeded, in a later frame.
    void GetChatStatus(std::function<void(bool)> answered);
    void GetChannelList(std::function<void(bool)> answered);
    void JoinChannel(const ChannelNodeObject& node);

protected:
    void Awake() override;
    void Start() override;
    void Update() override;
    void OnDestroy() override;
    void OnApplicationQuit() override;

private:
    void AddSystemLine(std::string text);
    bool ReadChatStatus(const BackendReturnObject& result);
    bool ReadChannelList(const BackendReturnObject& result);

    bool entering = false;  // an entry's requests are travelling
    // Completions check it: a scene change may destroy the manager while an answer travels.
    std::shared_ptr<bool> alive = std::make_shared<bool>(true);

    static inline BackEndChat* instance = nullptr;
    Backend& backend;
};

}  // namespace bh
