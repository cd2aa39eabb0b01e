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
    Wire(*hub);
    serverUp = config.chatServerUp;
    moderation.UseWords(ChatModeration::DefaultWords());  // until the store's list is read
}

// The hub first: its subscriber's thread may be reading the filter list.
ChatOps::~ChatOps() { hub.reset(); }

void ChatOps::Wire(ChatHub& to) {
    to.log = config.log;
    to.onPending = config.onChatPending;
    to.onSessionsEnded = config.onSessionsEnded;
    to.onModeration = [this](const std::string& what) { Heard(what); };
}

void ChatOps::Heard(const std::string& what) {
    if (what == "filter") ReadFilter();
}

void ChatOps::ReadFilterWith(std::function<bool(std::vector<std::string>&)> read) {
    {
        std::lock_guard lock(readerMutex);
        filterReader = std::move(read);
    }
    ReadFilter();
}

void ChatOps::ReadFilter() {
    std::lock_guard lock(readerMutex);  // one reading at a time, so an older list never lands last
    if (!filterReader) return;
    std::vector<std::string> words;
    if (filterReader(words)) moderation.UseWords(words);
    else if (config.log) config.log("service: cannot read the chat's filter list from the store; the previous one stays");
}

bool ChatOps::OpenInRedis(std::string& error) {
    RedisLinkSettings redisSettings;
    redisSettings.connections = std::max(1, config.connections);
    redis = RedisLink::Open(config.redisUrl, redisSettings, error);
    if (!redis || !redis->Ping(error)) return false;
    auto rooms = std::make_unique<RedisChatRooms>(redis, ChatSettingsOf(config));
    Wire(*rooms);
    // Always heard: the operators' announcements reach every process, pushing or not. After a lost
    // link an announcement may have been missed, so the filter list is read again.
    const auto reset = [this, owner = config.onChatReset](bool lost) {
        ReadFilter();
        if (owner) owner(lost);
    };
    if (!rooms->Listen(config.redisUrl, reset, error)) return false;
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
    bool failed = false;
    const std::optional<ChatSanction> sanction = ChatModeration::Standing(r.db, r.userId, r.nowMs, failed);
    if (failed) return ServerFault();
    if (sanction && sanction->kind == ChatSanctionKind::Ban) {
        // The game does not read a join's own record: the notice is what it shows.
        if (!hub->Notify(r.userId, CHAT_BANNED_CHAT, CHAT_BANNED_TEXT, "ChatBanned")) return ChatDown();
        return Fail(403, "ChatException", CHAT_BANNED_TEXT, json{{"category", CHAT_BANNED_CHAT}});
    }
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
    bool failed = false;
    const std::optional<ChatSanction> sanction = ChatModeration::Standing(r.db, r.userId, r.nowMs, failed);
    if (failed) return ServerFault();
    if (sanction) {
        // Refused as the repeated line is: an event the game shows as a system line. A ban also takes
        // the player out of a channel that still holds them (a process without shared channels).
        const bool told = sanction->kind == ChatSanctionKind::Ban
                              ? hub->Expel(r.userId, CHAT_BANNED_CHAT, CHAT_BANNED_TEXT, "ChatBanned")
                              : hub->Notify(r.userId, CHAT_BANNED_CHAT,
                                            ChatModeration::MutedText(sanction->untilMs.value_or(r.nowMs) - r.nowMs),
                                            "ChatMuted");
        if (!told) return ChatDown();
        return Ok(json::object(), 204);
    }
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
    if (!hub->Poll(r.userId, r.nowMs, events)) return ChatDown();
    if (filter) moderation.Filter(events, replacement);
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
    if (!serverUp || !hub->Poll(user, nowMs, events)) return json::array();
    if (filter) moderation.Filter(events, replacement);
    return events;
}

namespace {

json LineJson(const ChatLine& line) {
    return json{{"id", line.id},         {"channel", ChatChannelUuid(line.channel)}, {"user", line.user},
                {"nickname", line.nickname}, {"text", line.text},                     {"sentMs", line.sentMs},
                {"sent", IsoUtc(line.sentMs)}};
}

// A player's row id from {"user": N}: the account must exist.
Answer CheckPlayer(Request& r, int64_t user) {
    SqlStatement find = r.db.Prepare("SELECT 1 FROM users WHERE id = ?");
    find.Bind(1, user);
    if (find.Step()) return Ok();
    if (find.Failed()) {
        r.failed = true;
        return ServerFault();
    }
    return Fail(404, "NotFoundException", "no player with that id");
}

}  // namespace

json ChatOps::Moderate(const std::string& action, const json& args, const std::string& by, const InStore& inStore) {
    std::string why;
    bool committed = false;
    const auto refused = [](const Answer& a) { return AnswerJson(a); };
    if (!args.is_object()) return refused(BadParameter("the arguments must be an object"));

    if (action == "mute" || action == "ban" || action == "unmute" || action == "unban") {
        const ChatSanctionKind kind = action == "ban" || action == "unban" ? ChatSanctionKind::Ban : ChatSanctionKind::Mute;
        const bool put = action == "mute" || action == "ban";
        int64_t user = 0, seconds = 0;
        std::string reason;
        if (!ArgInt(args, "user", 1, INT64_MAX, user, why)) return refused(BadParameter(why));
        if (action == "mute" && !ArgInt(args, "seconds", 1, CHAT_MUTE_MAX_SECONDS, seconds, why))
            return refused(BadParameter(why));
        if (put && Arg(args, "reason") != nullptr && !ArgString(args, "reason", CHAT_SANCTION_REASON_MAX_BYTES, reason, why))
            return refused(BadParameter(why));
        bool lifted = false;
        const json answer = inStore(
            true,
            [&](Request& r) {
                if (Answer a = CheckPlayer(r, user); a.status != 200) return a;
                if (!put) {
                    if (!ChatModeration::Lift(r.db, user, kind, r.nowMs, lifted)) r.failed = true;
                    return r.failed ? ServerFault() : Ok(json{{"user", user}, {"kind", action.substr(2)}, {"lifted", lifted}});
                }
                ChatSanction s{user, kind, std::nullopt, reason, by, r.nowMs};
                if (kind == ChatSanctionKind::Mute) s.untilMs = r.nowMs + seconds * 1000;
                if (!ChatModeration::Put(r.db, s)) {
                    r.failed = true;
                    return ServerFault();
                }
                json body = {{"user", user}, {"kind", action}, {"reason", reason}};
                if (s.untilMs) body["untilMs"] = *s.untilMs, body["until"] = IsoUtc(*s.untilMs);
                return Ok(std::move(body));
            },
            committed);
        if (!committed || answer.value("status", 0) != 200 || !put) return answer;
        // In the store now: the player is told (and a banned one taken out of their channel) wherever
        // they are connected; a hub that cannot be reached is logged, and the sanction holds anyway.
        const bool told = kind == ChatSanctionKind::Ban
                              ? hub->Expel(user, CHAT_BANNED_CHAT, CHAT_BANNED_TEXT, "ChatBanned")
                              : hub->Notify(user, CHAT_BANNED_CHAT, ChatModeration::MutedText(seconds * 1000), "ChatMuted");
        if (!told && config.log) config.log("service: a chat sanction is stored, but the channels could not be told now");
        return answer;
    }

    if (action == "lines") {
        const int32_t count = std::max<int32_t>(1, config.chatChannelCount);
        int32_t channel = -1;
        const json* which = Arg(args, "channel");
        if (which != nullptr && which->is_string()) {
            for (int32_t i = 0; i < count; ++i)
                if (ChatChannelUuid(i) == which->get_ref<const std::string&>()) channel = i;
            if (channel < 0) return refused(Fail(404, "NotFoundException", "no channel with that uuid"));
        } else {
            int64_t index = 0;
            if (which != nullptr && !ArgInt(args, "channel", 0, count - 1, index, why))
                return refused(BadParameter("\"channel\" must be a channel's uuid or its index (0 to " +
                                            std::to_string(count - 1) + ")"));
            channel = static_cast<int32_t>(index);
        }
        int64_t limit = 50;
        if (Arg(args, "limit") != nullptr && !ArgInt(args, "limit", 1, static_cast<int64_t>(CHAT_LINES_KEPT), limit, why))
            return refused(BadParameter(why));
        std::vector<ChatLine> lines;
        if (!hub->Lines(channel, static_cast<std::size_t>(limit), lines)) return refused(ChatDown());
        json out = json::array();
        for (auto line = lines.rbegin(); line != lines.rend(); ++line) out.push_back(LineJson(*line));  // newest first
        return refused(Ok(json{{"channel", ChatChannelUuid(channel)}, {"alias", ChatChannelAlias(channel)}, {"lines", std::move(out)}}));
    }

    if (action == "remove") {
        int64_t lineId = 0;
        if (!ArgInt(args, "lineId", 1, INT64_MAX, lineId, why)) return refused(BadParameter(why));
        std::optional<ChatLine> removed;
        if (!hub->RemoveLine(lineId, removed)) return refused(ChatDown());
        if (!removed) return refused(Fail(404, "NotFoundException", "no channel keeps a line with that id (any more)"));
        const json answer = inStore(
            true,
            [&](Request& r) {
                if (!ChatModeration::RecordRemoved(r.db, *removed, by, r.nowMs)) {
                    r.failed = true;
                    return ServerFault();
                }
                return Ok(json{{"line", LineJson(*removed)}});
            },
            committed);
        if (!committed && config.log) config.log("service: a chat line was removed, but the store could not record it");
        return answer;
    }

    if (action == "filter") {
        return inStore(
            false,
            [&](Request& r) {
                std::vector<std::string> words;
                if (!ChatModeration::ReadWords(r.db, words)) {
                    r.failed = true;
                    return ServerFault();
                }
                return Ok(json{{"words", words}});
            },
            committed);
    }

    if (action == "filter.set") {
        std::vector<std::string> words;
        const json* given = Arg(args, "words");
        if (given == nullptr) return refused(BadParameter("\"words\" is missing"));
        if (!ChatModeration::CheckWords(*given, words, why)) return refused(BadParameter(why));
        const json answer = inStore(
            true,
            [&](Request& r) {
                if (!ChatModeration::WriteWords(r.db, words, by, r.nowMs)) {
                    r.failed = true;
                    return ServerFault();
                }
                return Ok(json{{"words", words}});
            },
            committed);
        if (!committed || answer.value("status", 0) != 200) return answer;
        moderation.UseWords(words);  // this process at once; every process (this one too) reads it again
        if (!hub->Announce("filter") && config.log)
            config.log("service: a new chat filter list is stored, but the other processes could not be told now");
        return answer;
    }
    return refused(Fail(404, "NotFoundException", "no chat moderation named " + action.substr(0, 32)));
}

}  // namespace bh
