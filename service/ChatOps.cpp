#include "service/ChatOps.h"

#include <algorithm>
#include <string>

#include "kit/Text.h"
#include "service/ChatRooms.h"
#include "service/RedisChatRooms.h"
#include "service/RedisLink.h"
#include "service/Sql.h"

namespace bh {

using namespace ops;

namespace {

ChatSettings ChatSettingsOf(const BackendServiceConfig& config) {
    ChatSettings chatSettings;
    chatSettings.channelCount = config.chatChannelCount;
    chatSettings.capacity = config.chatCapacity;
    chatSettings.idleTimeout = config.chatIdleTimeout;
    chatSettings.repeatWindow = config.chatRepeatWindow;
    chatSettings.lineMaxCodePoints = CHAT_LINE_MAX_CODE_POINTS;
    return chatSettings;
}

Answer ChatDown() { return Fail(503, "ServiceUnavailable", "the chat server is down"); }

}  // namespace

ChatOps::ChatOps(const BackendServiceConfig& settings) : config(settings) {
    hub = std::make_unique<ChatRooms>(ChatSettingsOf(config));
    hub->log = config.log;
    hub->onPending = config.onChatPending;
    hub->onSessionsEnded = config.onSessionsEnded;
    serverUp = config.chatServerUp;
}

ChatOps::~ChatOps() = default;

bool ChatOps::OpenInRedis(std::string& error) {
    RedisLinkSettings redisSettings;
    redisSettings.connections = std::max(1, config.connections);
    redis = RedisLink::Open(config.redisUrl, redisSettings, error);
    if (!redis || !redis->Ping(error)) return false;
    auto rooms = std::make_unique<RedisChatRooms>(redis, ChatSettingsOf(config));
    rooms->log = config.log;
    rooms->onPending = config.onChatPending;
    rooms->onSessionsEnded = config.onSessionsEnded;
    if ((config.onChatPending || config.onChatReset || config.onSessionsEnded) &&
        !rooms->Listen(config.redisUrl, config.onChatReset, error))
        return false;
    hub = std::move(rooms);
    return true;
}

Answer ChatOps::Status() {
    return Ok(json{{"chatServerStatus", {{"chatServer", serverUp && hub->Reachable() ? "y" : "n"}}}});
}

Answer ChatOps::CheckType(const json& args) {
    std::string why;
    int64_t type = 0;
    if (!serverUp) return ChatDown();
    if (!ArgInt(args, "type", 0, 3, type, why)) return BadParameter(why);
    if (type != 0) return BadParameter("only public channels exist");
    return Ok();
}

Answer ChatOps::Channels(Request& r, const json& args) {
    if (Answer a = CheckType(args); a.status != 200) return a;
    json rows;
    if (!hub->ChannelRows(r.nowMs, rows)) return ChatDown();
    return Ok(json{{"rows", std::move(rows)}});
}

Answer ChatOps::Join(Request& r, const json& args) {
    if (Answer a = CheckType(args); a.status != 200) return a;
    std::string why, host, uuid;
    int64_t port = 0;
    if (!ArgString(args, "host", 255, host, why) || !ArgInt(args, "port", 0, 65535, port, why) ||
        !ArgString(args, "uuid", 64, uuid, why))
        return BadParameter(why);
    SqlStatement nick = r.db.Prepare("SELECT nickname FROM users WHERE id = ?");
    nick.Bind(1, r.userId);
    if (!nick.Step()) return ServerFault();
    const ChatOutcome joined = hub->Join(r.userId, nick.ColumnText(0), host, port, uuid, r.nowMs);
    if (joined.status == 503) return ChatDown();
    if (joined.status != 204)
        return Fail(joined.status, "ChatException", joined.message, json{{"category", joined.category}});
    return Ok(json::object(), 204);
}

Answer ChatOps::Leave(Request& r, const json& args) {
    if (Answer a = CheckType(args); a.status != 200) return a;
    if (!hub->Leave(r.userId, r.nowMs)) return ChatDown();
    return Ok(json::object(), 204);
}

Answer ChatOps::Send(Request& r, const json& args) {
    if (Answer a = CheckType(args); a.status != 200) return a;
    const json* text = Arg(args, "text");
    if (text == nullptr || !text->is_string() || text->get_ref<const std::string&>().size() > 1024)
        return BadParameter("\"text\" must be a text of at most 1024 bytes");
    if (!hub->Send(r.userId, text->get_ref<const std::string&>(), r.nowMs)) return ChatDown();
    return Ok(json::object(), 204);
}

Answer ChatOps::Poll(Request& r, const json& args) {
    if (!serverUp) return Fail(503, "ServiceUnavailable", "the chat server is down");
    bool filter = false;
    if (const json* f = Arg(args, "filter"); f != nullptr) {
        if (!f->is_boolean()) return BadParameter("\"filter\" must be a bool");
        filter = f->get<bool>();
    }
    char32_t replacement = U'*';
    if (const json* p = Arg(args, "replacement"); p != nullptr) {
        const auto points = p->is_string() ? DecodeUtf8(p->get_ref<const std::string&>()) : std::nullopt;
        if (!points || points->size() != 1 || HasForbiddenCodePoints(*points))
            return BadParameter("\"replacement\" must be one printable character");
        replacement = (*points)[0];
    }
    json events;
    if (!hub->Poll(r.userId, filter, replacement, r.nowMs, events)) return ChatDown();
    return Ok(json{{"events", std::move(events)}});
}

void ChatOps::SessionsEnded(int64_t user) {
    if (!hub->Drop(user) && config.log)
        config.log("service: a logout could not take the player out of the chat (unreachable)");
    if (!hub->SessionsEnded(user) && config.log)
        config.log("service: a logout could not tell the other processes to close the player's chat sockets");
}

bool ChatOps::LeaveOnSocketEnd(int64_t user) { return serverUp && hub->Drop(user); }

json ChatOps::TakeEvents(int64_t user, bool filter, char32_t replacement, int64_t nowMs) {
    json events = json::array();
    if (!serverUp || !hub->Poll(user, filter, replacement, nowMs, events)) return json::array();
    return events;
}

}  // namespace bh
