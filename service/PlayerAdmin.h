// What the operators see of and do to players: finding an account (by nickname after NFC, exact,
// prefix or a former name; by account id, gamer id or row key), an account's detail (creation,
// last login, nickname history, Score rows with their rank, recent log entries, flags, suspension),
// and suspending and restoring it. A suspension is kept in account_states; the service refuses a
// suspended account's logins and calls (403 {"category": "AccountSuspended"}), and a suspension
// ends the account's sessions on every process (its chat sockets close). Owns those reads and the
// suspension's rows; not the players' own operations (Accounts and the other concerns), nor HTTP.
#pragma once

#include <nlohmann/json.hpp>

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace bh {

class BackendService;

inline constexpr const char* ACCOUNT_SUSPENDED_CATEGORY = "AccountSuspended";
inline constexpr std::size_t SUSPEND_REASON_MAX_BYTES = 500;

class PlayerAdmin {
public:
    explicit PlayerAdmin(BackendService& service);

    enum class Outcome { Done, NotFound, Conflict, BadInput, Fault };

    // Up to 50 accounts: {"id", "gamerId", "inDate", "nickname", "createdMs", "suspended"}.
    Outcome Find(std::string_view query, nlohmann::json& rows, std::string& why);
    // The newest `limit` flags of every account (the fair ranking's refusals...), newest first:
    // {"id", "userId", "nickname", "kind", "detail", "createdMs", "suspended"}.
    Outcome Flags(int64_t limit, nlohmann::json& rows);
    // The account's detail (see the header comment), or NotFound.
    Outcome Detail(int64_t user, nlohmann::json& detail);
    // Suspends the account (Conflict when it is suspended already) and ends its sessions everywhere.
    Outcome Suspend(int64_t user, std::string_view reason, std::string& why);
    // Lifts the suspension (Conflict when there is none).
    Outcome Restore(int64_t user, std::string& why);

private:
    BackendService& service;
};

}  // namespace bh
