#include "service/PlayerAdmin.h"

#include <algorithm>
#include <charconv>

#include "kit/Text.h"
#include "service/BackendService.h"
#include "service/Sql.h"

namespace bh {

namespace {

using json = nlohmann::json;

constexpr int64_t FIND_LIMIT = 50;
constexpr int64_t RECENT_LOGS = 50;
constexpr int64_t RECENT_FLAGS = 50;

std::optional<int64_t> WholeNumber(std::string_view text) {
    int64_t value = 0;
    const auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), value);
    if (text.empty() || ec != std::errc() || end != text.data() + text.size() || value <= 0) return std::nullopt;
    return value;
}

json NullableInt(const SqlStatement& s, int column) {
    return s.ColumnIsNull(column) ? json(nullptr) : json(s.ColumnInt(column));
}

json NullableText(const SqlStatement& s, int column) {
    return s.ColumnIsNull(column) ? json(nullptr) : json(s.ColumnText(column));
}

}  // namespace

PlayerAdmin::PlayerAdmin(BackendService& owner) : service(owner) {}

PlayerAdmin::Outcome PlayerAdmin::Find(std::string_view query, json& rows, std::string& why) {
    const auto nfc = NormalizeNfc(query);
    if (!nfc || query.size() > 256) {
        why = "the query must be UTF-8 text of at most 256 bytes";
        return Outcome::BadInput;
    }
    std::string text = *nfc;
    while (!text.empty() && text.back() == ' ') text.pop_back();
    while (!text.empty() && text.front() == ' ') text.erase(text.begin());
    if (text.empty()) {
        why = "give a nickname, an account id, a gamer id or a row key";
        return Outcome::BadInput;
    }
    const int64_t id = WholeNumber(text).value_or(0);
    const bool ok = service.RunTransaction("players find", false, [&](SqlDatabase& db, int64_t) {
        rows = json::array();
        // Exact matches of every kind first, then nickname prefixes; one row per account.
        SqlStatement find = db.Prepare(
            "SELECT u.id, u.gamer_id, u.in_date, u.in_date_ms, u.nickname, st.suspended_ms, "
            "CASE WHEN u.id = ? OR u.gamer_id = ? OR u.in_date = ? OR u.nickname = ? THEN 0 ELSE 1 END AS closeness "
            "FROM users u LEFT JOIN account_states st ON st.user_id = u.id "
            "WHERE u.id = ? OR u.gamer_id = ? OR u.in_date = ? OR u.nickname = ? "
            "OR u.id IN (SELECT user_id FROM score_rows WHERE in_date = ?) "
            "OR u.id IN (SELECT user_id FROM nickname_history WHERE nickname = ?) "
            "OR substr(u.nickname, 1, length(CAST(? AS TEXT))) = ? "
            "ORDER BY closeness, u.nickname, u.id LIMIT ?");
        find.Bind(1, id).Bind(2, text).Bind(3, text).Bind(4, text);
        find.Bind(5, id).Bind(6, text).Bind(7, text).Bind(8, text).Bind(9, text).Bind(10, text);
        find.Bind(11, text).Bind(12, text).Bind(13, FIND_LIMIT);
        while (find.Step())
            rows.push_back({{"id", find.ColumnInt(0)},
                            {"gamerId", find.ColumnText(1)},
                            {"inDate", find.ColumnText(2)},
                            {"createdMs", find.ColumnInt(3)},
                            {"nickname", NullableText(find, 4)},
                            {"suspended", !find.ColumnIsNull(5)}});
        return !find.Failed();
    });
    return ok ? Outcome::Done : Outcome::Fault;
}

PlayerAdmin::Outcome PlayerAdmin::Flags(int64_t limit, json& rows) {
    const bool ok = service.RunTransaction("players flags", false, [&](SqlDatabase& db, int64_t) {
        rows = json::array();
        SqlStatement flags = db.Prepare(
            "SELECT f.id, f.user_id, u.nickname, f.kind, f.detail, f.created_ms, st.suspended_ms FROM account_flags f "
            "JOIN users u ON u.id = f.user_id LEFT JOIN account_states st ON st.user_id = f.user_id "
            "ORDER BY f.created_ms DESC, f.id DESC LIMIT ?");
        flags.Bind(1, std::clamp<int64_t>(limit, 1, 1000));
        while (flags.Step())
            rows.push_back({{"id", flags.ColumnInt(0)},
                            {"userId", flags.ColumnInt(1)},
                            {"nickname", NullableText(flags, 2)},
                            {"kind", flags.ColumnText(3)},
                            {"detail", flags.ColumnText(4)},
                            {"createdMs", flags.ColumnInt(5)},
                            {"suspended", !flags.ColumnIsNull(6)}});
        return !flags.Failed();
    });
    return ok ? Outcome::Done : Outcome::Fault;
}

PlayerAdmin::Outcome PlayerAdmin::Detail(int64_t user, json& detail) {
    bool found = false;
    const bool ok = service.RunTransaction("player detail", false, [&](SqlDatabase& db, int64_t) {
        detail = json::object();
        SqlStatement account = db.Prepare(
            "SELECT u.gamer_id, u.in_date, u.in_date_ms, u.nickname, u.federation, st.last_login_ms, st.suspended_ms, "
            "st.suspend_reason FROM users u LEFT JOIN account_states st ON st.user_id = u.id WHERE u.id = ?");
        account.Bind(1, user);
        found = account.Step();
        if (account.Failed()) return false;
        if (!found) return true;
        detail = {{"id", user},
                  {"gamerId", account.ColumnText(0)},
                  {"inDate", account.ColumnText(1)},
                  {"createdMs", account.ColumnInt(2)},
                  {"nickname", NullableText(account, 3)},
                  {"federation", account.ColumnText(4)},
                  {"lastLoginMs", NullableInt(account, 5)},
                  {"suspendedMs", NullableInt(account, 6)},
                  {"suspendReason", NullableText(account, 7)}};

        SqlStatement names =
            db.Prepare("SELECT nickname, changed_ms FROM nickname_history WHERE user_id = ? ORDER BY changed_ms, id");
        names.Bind(1, user);
        json history = json::array();
        while (names.Step()) history.push_back({{"nickname", names.ColumnText(0)}, {"changedMs", names.ColumnInt(1)}});
        if (names.Failed()) return false;
        detail["nicknameHistory"] = std::move(history);

        // Equal scores share a rank, as the ranking shows them.
        SqlStatement scores = db.Prepare(
            "SELECT r.in_date, r.score, r.updated_ms, (SELECT COUNT(*) FROM score_rows o WHERE o.score > r.score) + 1 "
            "FROM score_rows r WHERE r.user_id = ? ORDER BY r.in_date");
        scores.Bind(1, user);
        json scoreRows = json::array();
        while (scores.Step())
            scoreRows.push_back({{"inDate", scores.ColumnText(0)},
                                 {"score", scores.ColumnInt(1)},
                                 {"updatedMs", scores.ColumnInt(2)},
                                 {"rank", scores.ColumnInt(3)}});
        if (scores.Failed()) return false;
        detail["scores"] = std::move(scoreRows);

        SqlStatement logs = db.Prepare(
            "SELECT log_type, content, created_ms FROM game_logs WHERE user_id = ? ORDER BY created_ms DESC, id DESC LIMIT ?");
        logs.Bind(1, user).Bind(2, RECENT_LOGS);
        json logRows = json::array();
        while (logs.Step())
            logRows.push_back({{"type", logs.ColumnText(0)}, {"content", logs.ColumnText(1)}, {"createdMs", logs.ColumnInt(2)}});
        if (logs.Failed()) return false;
        detail["logs"] = std::move(logRows);

        SqlStatement flags = db.Prepare(
            "SELECT kind, detail, created_ms FROM account_flags WHERE user_id = ? ORDER BY created_ms DESC, id DESC LIMIT ?");
        flags.Bind(1, user).Bind(2, RECENT_FLAGS);
        json flagRows = json::array();
        while (flags.Step())
            flagRows.push_back({{"kind", flags.ColumnText(0)}, {"detail", flags.ColumnText(1)}, {"createdMs", flags.ColumnInt(2)}});
        if (flags.Failed()) return false;
        detail["flags"] = std::move(flagRows);
        return true;
    });
    if (!ok) return Outcome::Fault;
    return found ? Outcome::Done : Outcome::NotFound;
}

PlayerAdmin::Outcome PlayerAdmin::Suspend(int64_t user, std::string_view reason, std::string& why) {
    if (reason.empty() || reason.size() > SUSPEND_REASON_MAX_BYTES || !DecodeUtf8(reason)) {
        why = "\"reason\" must be UTF-8 text of 1 to " + std::to_string(SUSPEND_REASON_MAX_BYTES) + " bytes";
        return Outcome::BadInput;
    }
    Outcome outcome = Outcome::Done;
    const bool ok = service.RunTransaction(
        "player suspend", true,
        [&](SqlDatabase& db, int64_t nowMs) {
            outcome = Outcome::Done;
            SqlStatement find = db.Prepare(
                "SELECT st.suspended_ms FROM users u LEFT JOIN account_states st ON st.user_id = u.id WHERE u.id = ?");
            find.Bind(1, user);
            if (!find.Step()) {
                outcome = Outcome::NotFound;
                return !find.Failed();
            }
            if (!find.ColumnIsNull(0)) {
                outcome = Outcome::Conflict;
                return true;
            }
            SqlStatement set = db.Prepare(
                "INSERT INTO account_states(user_id, suspended_ms, suspend_reason) VALUES(?, ?, ?) "
                "ON CONFLICT(user_id) DO UPDATE SET suspended_ms = excluded.suspended_ms, "
                "suspend_reason = excluded.suspend_reason");
            set.Bind(1, user).Bind(2, nowMs).Bind(3, reason);
            return set.Run();
        },
        true);
    if (!ok) return Outcome::Fault;
    if (outcome == Outcome::NotFound) why = "no account has id " + std::to_string(user);
    if (outcome == Outcome::Conflict) why = "the account is suspended already";
    if (outcome != Outcome::Done) return outcome;
    // Its sessions end on every process: calls are refused, its chat sockets close.
    if (!service.EndSessions(user)) {
        why = "the account is suspended, but its sessions could not be ended (the store failed); they are refused";
        return Outcome::Fault;
    }
    return Outcome::Done;
}

PlayerAdmin::Outcome PlayerAdmin::Restore(int64_t user, std::string& why) {
    Outcome outcome = Outcome::Done;
    const bool ok = service.RunTransaction("player restore", true, [&](SqlDatabase& db, int64_t) {
        outcome = Outcome::Done;
        SqlStatement find = db.Prepare(
            "SELECT st.suspended_ms FROM users u LEFT JOIN account_states st ON st.user_id = u.id WHERE u.id = ?");
        find.Bind(1, user);
        if (!find.Step()) {
            outcome = Outcome::NotFound;
            return !find.Failed();
        }
        if (find.ColumnIsNull(0)) {
            outcome = Outcome::Conflict;
            return true;
        }
        SqlStatement lift =
            db.Prepare("UPDATE account_states SET suspended_ms = NULL, suspend_reason = NULL WHERE user_id = ?");
        lift.Bind(1, user);
        return lift.Run();
    });
    if (!ok) return Outcome::Fault;
    if (outcome == Outcome::NotFound) why = "no account has id " + std::to_string(user);
    if (outcome == Outcome::Conflict) why = "the account is not suspended";
    return outcome;
}

}  // namespace bh
