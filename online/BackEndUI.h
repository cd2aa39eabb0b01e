// The backend panels and the chat lines. Panel half: a list of backend panels (login, ranking...)
// of which one is shown at a time. Chat half: the scrolling list of at most 100 lines, each a copy
// of a line template whose texts are the bracketed name and the content, and the send control of the
// chat input. The chat connection belongs to BackEndChat; this class only draws and forwards.
#pragma once

#include <cstdint>
#include <string_view>
#include <vector>

#include "online/Color32.h"
#include "engine/Engine.h"

namespace bh {

class InputField;
struct ChatItem;

class BackEndUI : public Behaviour {
public:
    static BackEndUI* Instance() { return instance; }

    static constexpr std::string_view CHAT_NICK = "[{0}]";
    static constexpr int32_t LIMIT_NUM_CHAT = 100;
    // How many of the newest lines fit the chat window; older ones stay in the list, hidden.
    static constexpr int32_t VISIBLE_LINES = 8;

    // Panel half.
    GameObject* rankUI = nullptr;
    std::vector<GameObject*> gameObjects;

    // Chat half.
    GameObject* baseChatFormat = nullptr;  // the line template, kept hidden
    GameObject* chatList = nullptr;        // the lines, oldest first
    InputField* inputField = nullptr;
    Color infoTextColor = Color32(246, 94, 94, 255);
    float chatLineHeight = 34;  // the newest line sits at the bottom of the list's rectangle

    void ShowUI(const GameObject* uiObejct);
    void CloseUI(const GameObject* uiObejct);
    void CloseAll();
    void ShowRankUI() { ShowUI(rankUI); }
    bool IsProcessing() const { return rankUI && rankUI->ActiveSelf(); }

    void AddChat(const ChatItem& chatItem);
    void SendChatMsgToChannel();
    void CheckNumOfChat();
    void ClearChat();
    // Drops the player's line with that id (an operator removed it); false when the list does not hold it.
    bool RemoveChat(int64_t lineId);

protected:
    void Awake() override;
    void OnDestroy() override;
    void OnApplicationQuit() override;

private:
    GameObject& CopyLine();
    void LayOutLines();

    static inline BackEndUI* instance = nullptr;
};

}  // namespace bh
