#include "service/ChatModeration.h"

#include <algorithm>

#include "kit/Text.h"
#include "service/ChatHub.h"
#include "service/Sql.h"

namespace bh {
namespace {

using json = nlohmann::json;

const char* KindName(ChatSanctionKind kind) { return kind == ChatSanctionKind::Ban ? "ban" : "mute"; }

}  // namespace

std::vector<std::string> ChatModeration::DefaultWords() {
    return {"fuck", "shit", "bitch", "씨발", "시발", "병신", "개새끼", "존나"};
}

bool ChatModeration::Seed(SqlDatabase& db) {
    SqlStatement state = db.Prepare("SELECT 1 FROM chat_filter_state");
    if (state.Step()) return true;
    if (state.Failed()) return false;
    // Processes opening a new store together may both get here: each insert gives way to the other's.
    const bool postgres = db.Dialect() == SqlDialect::Postgres;
    for (const std::string& word : DefaultWords()) {
        SqlStatement add = db.Prepare(postgres ? "INSERT INTO chat_filter_words(word) VALUES(?) ON CONFLICT DO NOTHING"
                                               : "INSERT OR IGNORE INTO chat_filter_words(word) VALUES(?)");
        if (!add.Bind(1, word).Run()) return false;
    }
    SqlStatement mark = db.Prepare(
        postgres ? "INSERT INTO chat_filter_state(only_row, updated_ms, by_name) VALUES(1, 0, '') ON CONFLICT DO NOTHING"
                 : "INSERT OR IGNORE INTO chat_filter_state(only_row, updated_ms, by_name) VALUES(1, 0, '')");
    return mark.Run();
}

std::optional<ChatSanction> ChatModeration::Standing(SqlDatabase& db, int64_t user, int64_t nowMs, bool& failed) {
    failed = false;
    SqlStatement read = db.Prepare(
        "SELECT kind, until_ms, reason, by_name, created_ms FROM chat_sanctions "
        "WHERE user_id = ? AND (until_ms IS NULL OR until_ms > ?) ORDER BY kind");  // "ban" sorts before "mute"
    read.Bind(1, user).Bind(2, nowMs);
    if (!read.Step()) {
        failed = read.Failed();
        return std::nullopt;
    }
    ChatSanction s;
    s.user = user;
    s.kind = read.ColumnText(0) == "ban" ? ChatSanctionKind::Ban : ChatSanctionKind::Mute;
    if (!read.ColumnIsNull(1)) s.untilMs = read.ColumnInt(1);
    s.reason = read.ColumnText(2);
    s.by = read.ColumnText(3);
    s.createdMs = read.ColumnInt(4);
    return s;
}

bool ChatModeration::Put(SqlDatabase& db, const ChatSanction& s) {
    SqlStatement put = db.Prepare(
        "INSERT INTO chat_sanctions(user_id, kind, until_ms, reason, by_name, created_ms) VALUES(?, ?, ?, ?, ?, ?) "
        "ON CONFLICT(user_id, kind) DO UPDATE SET until_ms = excluded.until_ms, reason = excluded.reason, "
        "by_name = excluded.by_name, created_ms = excluded.created_ms");
    put.Bind(1, s.user).Bind(2, KindName(s.kind));
    if (s.untilMs) put.Bind(3, *s.untilMs);
    else put.BindNull(3);
    return put.Bind(4, s.reason).Bind(5, s.by).Bind(6, s.createdMs).Run();
}

bool ChatModeration::Lift(SqlDatabase& db, int64_t user, ChatSanctionKind kind, int64_t nowMs, bool& lifted) {
    lifted = false;
    {
        SqlStatement standing = db.Prepare(
            "SELECT 1 FROM chat_sanctions WHERE user_id = ? AND kind = ? AND (until_ms IS NULL OR until_ms > ?)");
        standing.Bind(1, user).Bind(2, KindName(kind)).Bind(3, nowMs);
        lifted = standing.Step();
        if (standing.Failed()) return false;
    }
    SqlStatement lift = db.Prepare("DELETE FROM chat_sanctions WHERE user_id = ? AND kind = ?");
    return lift.Bind(1, user).Bind(2, KindName(kind)).Run();
}

bool ChatModeration::RecordRemoved(SqlDatabase& db, const ChatLine& line, const std::string& by, int64_t nowMs) {
    SqlStatement add = db.Prepare(
        "INSERT INTO chat_removed_lines(line_id, channel, user_id, nickname, text, sent_ms, removed_ms, by_name) "
        "VALUES(?, ?, ?, ?, ?, ?, ?, ?)");
    return add.Bind(1, line.id)
        .Bind(2, static_cast<int64_t>(line.channel))
        .Bind(3, line.user)
        .Bind(4, line.nickname)
        .Bind(5, line.text)
        .Bind(6, line.sentMs)
        .Bind(7, nowMs)
        .Bind(8, by)
        .Run();
}

bool ChatModeration::ReadWords(SqlDatabase& db, std::vector<std::string>& words) {
    words.clear();
    SqlStatement read = db.Prepare("SELECT word FROM chat_filter_words ORDER BY word");
    while (read.Step()) words.push_back(read.ColumnText(0));
    return !read.Failed();
}

bool ChatModeration::WriteWords(SqlDatabase& db, const std::vector<std::string>& words, const std::string& by,
                                int64_t nowMs) {
    if (!db.Prepare("DELETE FROM chat_filter_words").Run()) return false;
    for (const std::string& word : words)
        if (!db.Prepare("INSERT INTO chat_filter_words(word) VALUES(?)").Bind(1, word).Run()) return false;
    SqlStatement mark = db.Prepare(
        "INSERT INTO chat_filter_state(only_row, updated_ms, by_name) VALUES(1, ?, ?) "
        "ON CONFLICT(only_row) DO UPDATE SET updated_ms = excluded.updated_ms, by_name = excluded.by_name");
    return mark.Bind(1, nowMs).Bind(2, by).Run();
}

bool ChatModeration::CheckWords(const json& words, std::vector<std::string>& out, std::string& why) {
    out.clear();
    if (!words.is_array()) {
        why = "\"words\" must be an array of texts";
        return false;
    }
    if (words.size() > CHAT_FILTER_MAX_WORDS) {
        why = "\"words\" holds " + std::to_string(words.size()) + " words; at most " + std::to_string(CHAT_FILTER_MAX_WORDS);
        return false;
    }
    for (std::size_t i = 0; i < words.size(); ++i) {
        const std::string where = "\"words\"[" + std::to_string(i) + "]";
        const json& w = words[i];
        const std::optional<std::string> nfc = w.is_string() ? NormalizeNfc(w.get_ref<const std::string&>()) : std::nullopt;
        std::optional<std::u32string> points = nfc ? DecodeUtf8(*nfc) : std::nullopt;
        if (!points) {
            why = where + " must be a text of valid UTF-8";
            return false;
        }
        if (points->empty() || points->size() > CHAT_FILTER_WORD_MAX_CODE_POINTS || HasForbiddenCodePoints(*points) ||
            IsWhiteSpace(points->front()) || IsWhiteSpace(points->back())) {
            why = where + " must be 1 to " + std::to_string(CHAT_FILTER_WORD_MAX_CODE_POINTS) +
                  " characters, without control characters or blanks at either end";
            return false;
        }
        for (char32_t& c : *points)
            if (c >= U'A' && c <= U'Z') c = c - U'A' + U'a';
        out.push_back(EncodeUtf8(*points));
    }
    std::sort(out.begin(), out.end());
    out.erase(std::unique(out.begin(), out.end()), out.end());
    return true;
}

std::string ChatModeration::MutedText(int64_t leftMs) {
    const int64_t minutes = std::max<int64_t>(1, (leftMs + 59'999) / 60'000);
    return "채팅이 제한되었습니다 (" + std::to_string(minutes) + "분 남음)";
}

void ChatModeration::UseWords(const std::vector<std::string>& list) {
    auto decoded = std::make_shared<std::vector<std::u32string>>();
    for (const std::string& word : list)
        if (auto points = DecodeUtf8(word); points && !points->empty()) decoded->push_back(std::move(*points));
    std::lock_guard lock(mutex);
    words = std::move(decoded);
}

std::vector<std::string> ChatModeration::Words() const {
    std::shared_ptr<const std::vector<std::u32string>> now;
    {
        std::lock_guard lock(mutex);
        now = words;
    }
    std::vector<std::string> out;
    for (const std::u32string& w : *now) out.push_back(EncodeUtf8(w));
    return out;
}

void ChatModeration::Filter(json& events, char32_t replacement) const {
    std::shared_ptr<const std::vector<std::u32string>> now;
    {
        std::lock_guard lock(mutex);
        now = words;
    }
    if (now->empty()) return;
    std::vector<std::u32string_view> views(now->begin(), now->end());
    for (json& e : events)
        if (e.is_object() && e.value("event", json()) == "chat" && e.value("category", json()) == CHAT_SUCCESS &&
            e.contains("text") && e["text"].is_string())
            e["text"] = FilterWords(e["text"].get<std::string>(), views, replacement);
}

}  // namespace bh
