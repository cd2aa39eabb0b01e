// One chat line and one channel of the chat channel list: plain records the chat manager builds
// from the chat service's events and lists, and the chat list draws. They hold values only; the
// connection belongs to the chat manager, the shown lines to BackEndUI.
#pragma once

#include <cstdint>
#include <string>

#include "platform/Backend.h"

namespace bh {

struct ChatItem {
    SessionInfo session;  // the sender; SessionInfo::None() for system lines
    bool IsRemote = false;
    bool isWhisper = false;
    std::string Nickname;
    std::string Contents;
    int64_t lineId = 0;  // the service's id of a player's line (0: a system line), so that a removal finds it

    ChatItem(SessionInfo sender, std::string nick, std::string cont, bool isRemote)
        : session(std::move(sender)), IsRemote(isRemote), Nickname(std::move(nick)), Contents(std::move(cont)) {}
    ChatItem(SessionInfo sender, std::string nick, std::string cont, bool whisper, bool isRemote)
        : session(std::move(sender)), IsRemote(isRemote), isWhisper(whisper), Nickname(std::move(nick)),
          Contents(std::move(cont)) {}
};

struct ChannelNodeObject {
    ChannelType type;
    std::string channel_uuid;
    std::string participants;  // "joined/max", for example "12/100"
    int32_t joinedUserCount;
    int32_t maxUserCount;
    std::string host;
    uint16_t port;
    std::string alias;

    ChannelNodeObject(ChannelType channelType, std::string uuid, int32_t joinedUser, int32_t maxUser,
                      std::string serverHost, uint16_t serverPort, std::string channelAlias)
        : type(channelType),
          channel_uuid(std::move(uuid)),
          participants(std::to_string(joinedUser) + "/" + std::to_string(maxUser)),
          joinedUserCount(joinedUser),
          maxUserCount(maxUser),
          host(std::move(serverHost)),
          port(serverPort),
          alias(std::move(channelAlias)) {}
};

}  // namespace bh
