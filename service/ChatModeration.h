// The chat's moderation in the store: the sanctions operators put on a player (a mute for a time,
// a ban from the chat), the lines they removed, and the word filter's list (chat_sanctions,
// chat_removed_lines, chat_filter_words); and this process's live copy of that list, which masks
// the lines a receiver with the filter on is handed. Owns those rows and that copy; not the
// channels (the hubs act on a sanction or a removal, ChatOps decides when), nor the operators'
// accounts and their audit log.
#pragma once

#include <nlohmann/json.hpp>

#include <cstdint>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

namespace bh {

class SqlDatabase;
struct ChatLine;

inline constexpr std::size_t CHAT_FILTER_MAX_WORDS = 500;
inline constexpr std::size_t CHAT_FILTER_WORD_MAX_CODE_POINTS = 32;
inline constexpr int64_t CHAT_MUTE_MAX_SECONDS = 366LL * 24 * 3600;
inline constexpr std::size_t CHAT_SANCTION_REASON_MAX_BYTES = 500;
// What a banned player is shown when a join or a line is refused, and when the ban takes them out.
inline constexpr const char* CHAT_BANNED_TEXT = "채팅이 금지되었습니다.";

enum class ChatSanctionKind { Mute, Ban };

struct ChatSanction {
    int64_t user = 0;
    ChatSanctionKind kind = ChatSanctionKind::Mute;
    std::optional<int64_t> untilMs;  // empty: until an operator lifts it
    std::string reason;
    std::string by;  // the operator
    int64_t createdMs = 0;
};

class ChatModeration {
public:
    // The list a new store starts with (lower case).
    static std::vector<std::string> DefaultWords();
    // At the open: the default list into a store that never had one. False on failure.
    static bool Seed(SqlDatabase& db);

    // The sanction that holds now: a ban first, else a mute not yet over. `failed`: the store failed.
    static std::optional<ChatSanction> Standing(SqlDatabase& db, int64_t user, int64_t nowMs, bool& failed);
    // Puts the sanction in place of the player's earlier one of its kind.
    static bool Put(SqlDatabase& db, const ChatSanction& sanction);
    // Lifts the player's sanction of `kind`; `lifted`: one was standing.
    static bool Lift(SqlDatabase& db, int64_t user, ChatSanctionKind kind, int64_t nowMs, bool& lifted);
    static bool RecordRemoved(SqlDatabase& db, const ChatLine& line, const std::string& by, int64_t nowMs);
    static bool ReadWords(SqlDatabase& db, std::vector<std::string>& words);
    // Replaces the whole list.
    static bool WriteWords(SqlDatabase& db, const std::vector<std::string>& words, const std::string& by, int64_t nowMs);

    // A list as an operator sends it: an array of texts, each 1 to 32 code points without control
    // characters or blanks at either end, at most 500; lower-cased (ASCII, as the filter compares),
    // duplicates dropped, sorted. False with `why` naming the first fault.
    static bool CheckWords(const nlohmann::json& words, std::vector<std::string>& out, std::string& why);
    // What a muted player is shown: "채팅이 제한되었습니다 (N분 남음)", N the minutes left rounded up.
    static std::string MutedText(int64_t leftMs);

    // This process's copy of the list; thread-safe.
    void UseWords(const std::vector<std::string>& words);
    std::vector<std::string> Words() const;
    // Masks the listed words in the chat lines among `events` (a poll's answer), in place.
    void Filter(nlohmann::json& events, char32_t replacement) const;

private:
    mutable std::mutex mutex;
    std::shared_ptr<const std::vector<std::u32string>> words = std::make_shared<std::vector<std::u32string>>();
};

}  // namespace bh
