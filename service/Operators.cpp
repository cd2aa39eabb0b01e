#include "service/Operators.h"

#include <sodium.h>

#include <algorithm>
#include <mutex>

#include "kit/Crypto.h"
#include "kit/Text.h"
#include "service/BackendService.h"
#include "service/Sql.h"

namespace bh {

namespace {

constexpr std::string_view CSRF_LABEL = "brinehulk operator csrf v1";

bool SodiumReady() {
    static const bool ready = sodium_init() >= 0;
    return ready;
}

std::string Hex(std::string_view raw) {
    static constexpr char DIGITS[] = "0123456789abcdef";
    std::string out;
    out.reserve(raw.size() * 2);
    for (const char c : raw) {
        const auto b = static_cast<unsigned char>(c);
        out.push_back(DIGITS[b >> 4]);
        out.push_back(DIGITS[b & 15]);
    }
    return out;
}

// A hash no password matches, verified for unknown names so that they take as long as known ones.
const std::string& DecoyHash() {
    static const std::string decoy = HashOperatorPassword(RandomHex(32));
    return decoy;
}

// What an audit row may hold of a text an outsider chose (a login's name): bounded, one line.
std::string Bounded(std::string_view text, std::size_t maxBytes = 200) {
    std::string out;
    for (const char c : text.substr(0, maxBytes)) out.push_back(static_cast<unsigned char>(c) < 0x20 ? '?' : c);
    if (!DecodeUtf8(out)) return "(not UTF-8)";
    return out;
}

}  // namespace

const char* OperatorRoleName(OperatorRole role) { return role == OperatorRole::Admin ? "admin" : "viewer"; }

std::optional<OperatorRole> ParseOperatorRole(std::string_view text) {
    if (text == "admin") return OperatorRole::Admin;
    if (text == "viewer") return OperatorRole::Viewer;
    return std::nullopt;
}

bool OperatorNameOk(std::string_view name, std::string& why) {
    const auto allowed = [](char c) {
        return (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '.' || c == '_' || c == '-';
    };
    if (name.empty() || name.size() > OPERATOR_NAME_MAX_BYTES || !std::all_of(name.begin(), name.end(), allowed) ||
        !std::isalnum(static_cast<unsigned char>(name.front()))) {
        why = "an operator's name is 1 to " + std::to_string(OPERATOR_NAME_MAX_BYTES) +
              " of a-z, 0-9, '.', '_' and '-', starting with a letter or digit";
        return false;
    }
    return true;
}

bool OperatorPasswordOk(std::string_view password, std::string& why) {
    const auto points = DecodeUtf8(password);
    if (!points || HasForbiddenCodePoints(*points)) {
        why = "the password must be UTF-8 text without control characters";
        return false;
    }
    if (password.size() < OPERATOR_PASSWORD_MIN_BYTES || password.size() > OPERATOR_PASSWORD_MAX_BYTES) {
        why = "the password must be " + std::to_string(OPERATOR_PASSWORD_MIN_BYTES) + " to " +
              std::to_string(OPERATOR_PASSWORD_MAX_BYTES) + " bytes long";
        return false;
    }
    return true;
}

std::string HashOperatorPassword(std::string_view password) {
    if (!SodiumReady()) return {};
    char out[crypto_pwhash_STRBYTES];
    if (crypto_pwhash_str(out, password.data(), password.size(), crypto_pwhash_OPSLIMIT_INTERACTIVE,
                          crypto_pwhash_MEMLIMIT_INTERACTIVE) != 0)
        return {};
    return std::string(out);
}

bool VerifyOperatorPassword(const std::string& hash, std::string_view password) {
    if (!SodiumReady() || hash.empty()) return false;
    return crypto_pwhash_str_verify(hash.c_str(), password.data(), password.size()) == 0;
}

std::string OperatorCsrfToken(std::string_view sessionToken) { return Hex(HmacSha256(sessionToken, CSRF_LABEL)); }

Operators::Operators(BackendService& owner, OperatorSettings chosen) : service(owner), settings(chosen) {}

StoreOutcome Operators::Add(std::string_view name, OperatorRole role, const std::string& passwordHash, std::string& why) {
    bool taken = false;
    const bool ok = service.RunTransaction("operator add", true, [&](SqlDatabase& db, int64_t nowMs) {
        SqlStatement find = db.Prepare("SELECT 1 FROM operators WHERE name = ?");
        find.Bind(1, name);
        taken = find.Step();
        if (find.Failed()) return false;
        if (taken) return true;
        SqlStatement add =
            db.Prepare("INSERT INTO operators(name, role, password_hash, created_ms) VALUES(?, ?, ?, ?)");
        add.Bind(1, name).Bind(2, std::string_view(OperatorRoleName(role))).Bind(3, passwordHash).Bind(4, nowMs);
        return add.Run();
    });
    if (!ok) return StoreOutcome::Fault;
    if (taken) {
        why = "an operator named " + std::string(name) + " exists already";
        return StoreOutcome::Refused;
    }
    return StoreOutcome::Done;
}

StoreOutcome Operators::SetPassword(std::string_view name, const std::string& passwordHash, std::string& why) {
    int64_t changed = 0;
    const bool ok = service.RunTransaction("operator passwd", true, [&](SqlDatabase& db, int64_t) {
        SqlStatement set = db.Prepare(
            "UPDATE operators SET password_hash = ?, failed_logins = 0, locked_until_ms = 0 WHERE name = ?");
        set.Bind(1, passwordHash).Bind(2, name);
        if (!set.Run()) return false;
        changed = db.Changes();
        if (changed == 0) return true;
        // A new password ends the sessions the old one opened.
        SqlStatement end = db.Prepare(
            "DELETE FROM operator_sessions WHERE operator_id IN (SELECT id FROM operators WHERE name = ?)");
        end.Bind(1, name);
        return end.Run();
    });
    if (!ok) return StoreOutcome::Fault;
    if (changed == 0) {
        why = "no operator is named " + std::string(name);
        return StoreOutcome::Refused;
    }
    return StoreOutcome::Done;
}

StoreOutcome Operators::Remove(std::string_view name, std::string& why) {
    int64_t removed = 0;
    const bool ok = service.RunTransaction("operator remove", true, [&](SqlDatabase& db, int64_t) {
        SqlStatement end = db.Prepare(
            "DELETE FROM operator_sessions WHERE operator_id IN (SELECT id FROM operators WHERE name = ?)");
        end.Bind(1, name);
        if (!end.Run()) return false;
        SqlStatement drop = db.Prepare("DELETE FROM operators WHERE name = ?");
        drop.Bind(1, name);
        if (!drop.Run()) return false;
        removed = db.Changes();
        return true;
    });
    if (!ok) return StoreOutcome::Fault;
    if (removed == 0) {
        why = "no operator is named " + std::string(name);
        return StoreOutcome::Refused;
    }
    return StoreOutcome::Done;
}

OperatorLogin Operators::Login(std::string_view name, std::string_view password, std::string_view address) {
    OperatorLogin result;
    std::string why;
    const bool nameOk = OperatorNameOk(name, why);
    // First read the account: its hash, and whether it is locked.
    bool found = false;
    std::string hash;
    int64_t lockedUntilMs = 0;
    int64_t nowMs = 0;
    if (nameOk) {
        const bool ok = service.RunTransaction("operator login", false, [&](SqlDatabase& db, int64_t now) {
            nowMs = now;
            SqlStatement find =
                db.Prepare("SELECT id, role, password_hash, locked_until_ms FROM operators WHERE name = ?");
            find.Bind(1, name);
            found = find.Step();
            if (find.Failed()) return false;
            if (found) {
                result.who.id = find.ColumnInt(0);
                result.who.name = std::string(name);
                result.who.role = ParseOperatorRole(find.ColumnText(1)).value_or(OperatorRole::Viewer);
                hash = find.ColumnText(2);
                lockedUntilMs = find.ColumnInt(3);
            }
            return true;
        });
        if (!ok) return result;  // Fault
    } else {
        nowMs = service.NowMs();
    }
    if (found && lockedUntilMs > nowMs) {
        result.outcome = OperatorLogin::Outcome::Locked;
        result.retryAfterSeconds = std::max<int64_t>(1, (lockedUntilMs - nowMs + 999) / 1000);
        Audit(Bounded(name), "login.locked", Bounded(name), "refused while the account is locked", address);
        return result;
    }
    // The slow part, outside any transaction.
    const bool matches = found ? VerifyOperatorPassword(hash, password) : (VerifyOperatorPassword(DecoyHash(), password), false);
    if (!matches) {
        result.outcome = OperatorLogin::Outcome::BadCredentials;
        bool locked = false;
        if (found) {
            const int failures = std::max(1, settings.failuresBeforeLock);
            const int64_t lockMs = settings.lockFor.count();
            const bool ok = service.RunTransaction("operator login", true, [&](SqlDatabase& db, int64_t now) {
                SqlStatement count = db.Prepare("UPDATE operators SET failed_logins = failed_logins + 1 WHERE id = ?");
                count.Bind(1, result.who.id);
                if (!count.Run()) return false;
                SqlStatement lock = db.Prepare(
                    "UPDATE operators SET failed_logins = 0, locked_until_ms = ? WHERE id = ? AND failed_logins >= ?");
                lock.Bind(1, now + lockMs).Bind(2, result.who.id).Bind(3, int64_t{failures});
                if (!lock.Run()) return false;
                locked = db.Changes() > 0;
                return true;
            });
            if (!ok) result.outcome = OperatorLogin::Outcome::Fault;
        }
        Audit(Bounded(name), "login.failed", Bounded(name),
              std::string(found ? "wrong password" : "unknown operator") + (locked ? "; the account is locked" : ""),
              address);
        result.who = {};
        return result;
    }
    const std::string token = RandomHex(32);
    if (token.empty()) return result;
    const bool ok = service.RunTransaction("operator login", true, [&](SqlDatabase& db, int64_t now) {
        SqlStatement reset = db.Prepare("UPDATE operators SET failed_logins = 0 WHERE id = ?");
        reset.Bind(1, result.who.id);
        SqlStatement purge = db.Prepare("DELETE FROM operator_sessions WHERE expires_ms <= ?");
        purge.Bind(1, now);
        result.expiresMs = now + settings.sessionLifetime.count();
        SqlStatement add = db.Prepare(
            "INSERT INTO operator_sessions(token_hash, operator_id, csrf_hash, expires_ms) VALUES(?, ?, ?, ?)");
        add.Bind(1, Sha256Hex(token)).Bind(2, result.who.id).Bind(3, Sha256Hex(OperatorCsrfToken(token)))
            .Bind(4, result.expiresMs);
        return reset.Run() && purge.Run() && add.Run();
    });
    if (!ok) return result;
    result.outcome = OperatorLogin::Outcome::Ok;
    result.token = token;
    Audit(result.who.name, "login", result.who.name, "", address);
    return result;
}

OperatorSessionLookup Operators::Session(std::string_view token) {
    OperatorSessionLookup lookup;
    if (token.size() != 64 || !std::all_of(token.begin(), token.end(), [](char c) {
            return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f');
        })) {
        lookup.outcome = StoreOutcome::Refused;
        return lookup;
    }
    bool live = false;
    const bool ok = service.RunTransaction("operator session", false, [&](SqlDatabase& db, int64_t nowMs) {
        SqlStatement find = db.Prepare(
            "SELECT o.id, o.name, o.role, s.expires_ms FROM operator_sessions s JOIN operators o ON o.id = s.operator_id "
            "WHERE s.token_hash = ?");
        find.Bind(1, Sha256Hex(token));
        live = find.Step() && find.ColumnInt(3) > nowMs;
        if (find.Failed()) return false;
        if (live) {
            lookup.who.id = find.ColumnInt(0);
            lookup.who.name = find.ColumnText(1);
            lookup.who.role = ParseOperatorRole(find.ColumnText(2)).value_or(OperatorRole::Viewer);
            lookup.expiresMs = find.ColumnInt(3);
        }
        return true;
    });
    lookup.outcome = !ok ? StoreOutcome::Fault : live ? StoreOutcome::Done : StoreOutcome::Refused;
    return lookup;
}

bool Operators::Logout(std::string_view token) {
    return service.RunTransaction("operator logout", true, [&](SqlDatabase& db, int64_t) {
        SqlStatement drop = db.Prepare("DELETE FROM operator_sessions WHERE token_hash = ?");
        drop.Bind(1, Sha256Hex(token));
        return drop.Run();
    });
}

bool Operators::Audit(std::string_view operatorName, std::string_view action, std::string_view target,
                      std::string_view detail, std::string_view address) {
    const std::string who = Bounded(operatorName, 64), what = Bounded(action, 64), on = Bounded(target, 200),
                      more = Bounded(detail, 2000), from = Bounded(address, 64);
    return service.RunTransaction("audit", true, [&](SqlDatabase& db, int64_t nowMs) {
        SqlStatement add = db.Prepare(
            "INSERT INTO audit_log(at_ms, operator_name, action, target, detail, address) VALUES(?, ?, ?, ?, ?, ?)");
        add.Bind(1, nowMs).Bind(2, who).Bind(3, what).Bind(4, on).Bind(5, more).Bind(6, from);
        return add.Run();
    });
}

std::optional<std::vector<AuditEntry>> Operators::AuditList(int64_t limit) {
    std::vector<AuditEntry> rows;
    const bool ok = service.RunTransaction("audit list", false, [&](SqlDatabase& db, int64_t) {
        rows.clear();
        SqlStatement list = db.Prepare(
            "SELECT id, at_ms, operator_name, action, target, detail, address FROM audit_log ORDER BY id DESC LIMIT ?");
        list.Bind(1, std::clamp<int64_t>(limit, 1, 1000));
        while (list.Step())
            rows.push_back({list.ColumnInt(0), list.ColumnInt(1), list.ColumnText(2), list.ColumnText(3),
                            list.ColumnText(4), list.ColumnText(5), list.ColumnText(6)});
        return !list.Failed();
    });
    if (!ok) return std::nullopt;
    return rows;
}

}  // namespace bh
