// The operators of the service, apart from its players: their accounts (name, role, a memory-hard
// password hash made by libsodium's crypto_pwhash_str), the login that checks a password with the
// stored lockout after repeated failures, the console sessions it grants (a random token kept only
// as its SHA-256 hash, with the CSRF token derived from it), and the audit log of what operators did.
// Runs on the service's store through BackendService::RunTransaction, on SQLite or PostgreSQL.
// Owns the operators, operator_sessions and audit_log rows; not the HTTP side (cookies, headers,
// the per-address limit: server/AdminApi), nor what the operators act on (PlayerAdmin and others).
#pragma once

#include <nlohmann/json.hpp>

#include <chrono>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace bh {

class BackendService;

enum class OperatorRole { Viewer, Admin };
const char* OperatorRoleName(OperatorRole role);
std::optional<OperatorRole> ParseOperatorRole(std::string_view text);

inline constexpr std::size_t OPERATOR_NAME_MAX_BYTES = 32;
inline constexpr std::size_t OPERATOR_PASSWORD_MIN_BYTES = 10;
inline constexpr std::size_t OPERATOR_PASSWORD_MAX_BYTES = 1024;

// An operator's name: 1 to 32 of a-z, 0-9, '.', '_', '-', starting with a letter or digit.
bool OperatorNameOk(std::string_view name, std::string& why);
// A new password: 10 to 1024 bytes of UTF-8 without control characters.
bool OperatorPasswordOk(std::string_view password, std::string& why);
// Argon2id through crypto_pwhash_str (the interactive limits); empty when libsodium failed.
std::string HashOperatorPassword(std::string_view password);
// crypto_pwhash_str_verify: slow by design (tens of milliseconds), never on an I/O thread.
bool VerifyOperatorPassword(const std::string& hash, std::string_view password);
// The CSRF token of a console session: HMAC-SHA256 of a fixed label under the session token, as
// hex. The console reads it from the session's answer and sends it with every change.
std::string OperatorCsrfToken(std::string_view sessionToken);

struct OperatorSettings {
    int failuresBeforeLock = 5;                              // wrong passwords in a row, then locked
    std::chrono::milliseconds lockFor{15 * 60 * 1000};
    std::chrono::milliseconds sessionLifetime{12 * 3600 * 1000};  // from the login, however used
};

struct OperatorIdentity {
    int64_t id = 0;
    std::string name;
    OperatorRole role = OperatorRole::Viewer;
};

enum class StoreOutcome { Done, Refused, Fault };

struct OperatorLogin {
    enum class Outcome { Ok, BadCredentials, Locked, Fault };
    Outcome outcome = Outcome::Fault;
    OperatorIdentity who;
    std::string token;            // the session token (the cookie's value); only its hash is kept
    int64_t expiresMs = 0;
    int64_t retryAfterSeconds = 0;  // Locked: until the lock passes
};

struct OperatorSessionLookup {
    StoreOutcome outcome = StoreOutcome::Fault;  // Refused: no such live session
    OperatorIdentity who;
    int64_t expiresMs = 0;
};

// One audit row as listed.
struct AuditEntry {
    int64_t id = 0;
    int64_t atMs = 0;
    std::string operatorName, action, target, detail, address;
};

class Operators {
public:
    Operators(BackendService& service, OperatorSettings settings);

    // The accounts (the command line's admin add / passwd / remove). Refused with `why` for a name
    // taken (add) or unknown (passwd, remove).
    StoreOutcome Add(std::string_view name, OperatorRole role, const std::string& passwordHash, std::string& why);
    StoreOutcome SetPassword(std::string_view name, const std::string& passwordHash, std::string& why);
    StoreOutcome Remove(std::string_view name, std::string& why);

    // Checks the password off the store's transaction (it is slow), then counts the outcome: a wrong
    // one adds to the account's failures and locks it for `lockFor` at `failuresBeforeLock`; while
    // locked no password is checked at all. Unknown names cost the same time as known ones. The
    // login and its outcome go to the audit log with `address`.
    OperatorLogin Login(std::string_view name, std::string_view password, std::string_view address);
    OperatorSessionLookup Session(std::string_view token);
    // Ends the session (idempotent); false only when the store failed.
    bool Logout(std::string_view token);

    // One audit row, at the service clock's now.
    bool Audit(std::string_view operatorName, std::string_view action, std::string_view target,
               std::string_view detail, std::string_view address);
    // The newest `limit` rows, newest first; empty optional when the store failed.
    std::optional<std::vector<AuditEntry>> AuditList(int64_t limit);

    const OperatorSettings& Settings() const { return settings; }

private:
    BackendService& service;
    OperatorSettings settings;
};

}  // namespace bh
