#include "service/Accounts.h"

#include <algorithm>
#include <string>

#include "kit/Crypto.h"
#include "kit/IdToken.h"
#include "kit/Text.h"
#include "service/ChatOps.h"
#include "service/PlayerAdmin.h"
#include "service/RowKeys.h"
#include "service/Sql.h"

namespace bh {

using namespace ops;

namespace {

// The nickname in NFC, or why it is refused (blank, too long, bad characters).
std::optional<std::string> CheckNickname(const std::string& raw, std::string& why) {
    auto nfc = NormalizeNfc(raw);
    if (!nfc) {
        why = "nickname is not valid UTF-8";
        return std::nullopt;
    }
    const std::u32string points = *DecodeUtf8(*nfc);
    if (points.empty() || std::all_of(points.begin(), points.end(), IsWhiteSpace)) {
        why = "nickname is blank";
        return std::nullopt;
    }
    if (points.size() > NICKNAME_MAX_CODE_POINTS) {
        why = "nickname is longer than " + std::to_string(NICKNAME_MAX_CODE_POINTS) + " characters";
        return std::nullopt;
    }
    if (IsWhiteSpace(points.front()) || IsWhiteSpace(points.back())) {
        why = "nickname begins or ends with a blank";
        return std::nullopt;
    }
    if (HasForbiddenCodePoints(points)) {
        why = "nickname holds control or unassigned characters";
        return std::nullopt;
    }
    return nfc;
}

// The refusal of a suspended account's logins and calls, with the category the game shows.
Answer Suspended() {
    return Fail(403, "ForbiddenException", "이용이 정지된 계정입니다. 운영 정책에 따라 게임 서버를 이용할 수 없습니다.",
                json{{"category", ACCOUNT_SUSPENDED_CATEGORY}});
}

// Whether an operator has suspended `user`; empty when the store failed.
std::optional<bool> IsSuspended(SqlDatabase& db, int64_t user) {
    SqlStatement find = db.Prepare("SELECT suspended_ms FROM account_states WHERE user_id = ?");
    find.Bind(1, user);
    if (!find.Step()) {
        if (find.Failed()) return std::nullopt;
        return false;
    }
    return !find.ColumnIsNull(0);
}

}  // namespace

Accounts::Accounts(const BackendServiceConfig& settings, ChatOps& rooms) : config(settings), chat(rooms) {}

void Accounts::Log(const std::string& line) const {
    if (config.log) config.log(line);
}

Answer Accounts::RequireSession(Request& r, const json& request) {
    auto it = request.find("session");
    if (it == request.end() || !it->is_string() || !IsHexToken(it->get_ref<const std::string&>()))
        return Fail(401, "BadUnauthorizedException", "a logged-in session is required");
    SqlStatement find = r.db.Prepare(
        "SELECT s.user_id, s.expires_ms, st.suspended_ms FROM sessions s LEFT JOIN account_states st "
        "ON st.user_id = s.user_id WHERE s.token_hash = ?");
    find.Bind(1, Sha256Hex(it->get_ref<const std::string&>()));
    if (!find.Step()) {
        if (find.Failed()) return ServerFault();
        return Fail(401, "BadUnauthorizedException", "the session is unknown or was closed");
    }
    const int64_t user = find.ColumnInt(0);
    // A suspension ends the account's sessions; one that raced it is refused here all the same.
    if (!find.ColumnIsNull(2)) return Suspended();
    if (find.ColumnInt(1) <= r.nowMs) {
        if (r.writes) {  // a reading request leaves it to the next purge
            SqlStatement drop = r.db.Prepare("DELETE FROM sessions WHERE token_hash = ?");
            drop.Bind(1, Sha256Hex(it->get_ref<const std::string&>())).Run();
        }
        return Fail(401, "BadUnauthorizedException", "the session has expired");
    }
    r.userId = user;
    return Ok();
}

Answer Accounts::Grant(Request& r, int64_t user, int status) {
    const std::string session = RandomHex(32);
    const std::string device = RandomHex(32);
    if (session.empty() || device.empty()) return ServerFault();
    SqlStatement s = r.db.Prepare("INSERT INTO sessions(token_hash, user_id, expires_ms) VALUES(?, ?, ?)");
    s.Bind(1, Sha256Hex(session)).Bind(2, user).Bind(3, r.nowMs + config.sessionLifetime.count() * 1000);
    SqlStatement d = r.db.Prepare("INSERT INTO device_tokens(token_hash, user_id, expires_ms) VALUES(?, ?, ?)");
    d.Bind(1, Sha256Hex(device)).Bind(2, user).Bind(3, r.nowMs + config.deviceTokenLifetime.count() * 1000);
    // The console's "last login".
    SqlStatement seen = r.db.Prepare(
        "INSERT INTO account_states(user_id, last_login_ms) VALUES(?, ?) "
        "ON CONFLICT(user_id) DO UPDATE SET last_login_ms = excluded.last_login_ms");
    seen.Bind(1, user).Bind(2, r.nowMs);
    if (!s.Run() || !d.Run() || !seen.Run()) return ServerFault();
    SqlStatement purge = r.db.Prepare("DELETE FROM sessions WHERE expires_ms <= ?");
    purge.Bind(1, r.nowMs).Run();
    SqlStatement purgeDevice = r.db.Prepare("DELETE FROM device_tokens WHERE expires_ms <= ?");
    purgeDevice.Bind(1, r.nowMs).Run();
    Answer a = Ok(json::object(), status);
    a.auth = json{{"session", session}, {"device", device}};
    return a;
}

Answer Accounts::LoginToken(Request& r, const json& args) {
    const json* token = Arg(args, "deviceToken");
    if (token == nullptr || !token->is_string() || !IsHexToken(token->get_ref<const std::string&>()))
        return Fail(400, "BadParameterException", "\"deviceToken\" must be a device token");
    const std::string hash = Sha256Hex(token->get_ref<const std::string&>());
    SqlStatement find = r.db.Prepare("SELECT user_id, expires_ms FROM device_tokens WHERE token_hash = ?");
    find.Bind(1, hash);
    if (!find.Step()) {
        if (find.Failed()) return ServerFault();
        Log("service: token login refused: unknown device token");
        return Fail(401, "BadUnauthorizedException", "the device token is unknown or was spent");
    }
    const int64_t user = find.ColumnInt(0);
    const bool expired = find.ColumnInt(1) <= r.nowMs;
    // A suspended account keeps its device token unspent, so that it signs in again once restored.
    const std::optional<bool> suspended = IsSuspended(r.db, user);
    if (!suspended) return ServerFault();
    if (*suspended && !expired) {
        Log("service: token login refused: the account is suspended");
        return Suspended();
    }
    // A device token is spent by its use: the login hands out the next one.
    SqlStatement spend = r.db.Prepare("DELETE FROM device_tokens WHERE token_hash = ?");
    spend.Bind(1, hash).Run();
    if (expired) {
        Log("service: token login refused: device token expired");
        return Fail(401, "BadUnauthorizedException", "the device token has expired");
    }
    return Grant(r, user, 200);
}

Answer Accounts::LoginFederation(Request& r, const json& args) {
    std::string why, idToken, federation, extra;
    if (!ArgString(args, "idToken", ID_TOKEN_MAX_LENGTH, idToken, why)) return BadParameter(why);
    if (!ArgString(args, "federation", 16, federation, why)) return BadParameter(why);
    if (federation != "google") return BadParameter("\"federation\" must be \"google\"");
    if (Arg(args, "extra") != nullptr && !ArgString(args, "extra", 64, extra, why)) return BadParameter(why);
    if (idToken.empty()) return Fail(400, "BadParameterException", "missing ID token");
    if (config.idTokenPublicKey.empty()) {
        Log("service: federated login refused: no ID token public key is configured");
        return Fail(401, "BadUnauthorizedException", "federated login is not enabled on this service");
    }
    const IdTokenCheck check = VerifyIdToken(idToken, config.idTokenPublicKey, r.nowMs / 1000);
    if (!check.ok) {
        Log("service: federated login refused: " + check.error);
        return Fail(401, "BadUnauthorizedException", check.error);
    }
    SqlStatement find = r.db.Prepare("SELECT id FROM users WHERE federation = ? AND subject = ?");
    find.Bind(1, federation).Bind(2, check.claims.subject);
    if (find.Step()) {
        const int64_t user = find.ColumnInt(0);
        const std::optional<bool> suspended = IsSuspended(r.db, user);
        if (!suspended) return ServerFault();
        if (*suspended) {
            Log("service: federated login refused: the account is suspended");
            return Suspended();
        }
        return Grant(r, user, 200);
    }
    if (find.Failed()) return ServerFault();
    const std::string gamerId = RandomHex(16);
    if (gamerId.empty()) return ServerFault();
    int64_t inDateMs = 0;
    const std::string inDate = RowKeys::Next(r, inDateMs);
    SqlStatement add = r.db.Prepare(
        "INSERT INTO users(gamer_id, in_date, in_date_ms, federation, subject, nickname) VALUES(?, ?, ?, ?, ?, NULL)");
    add.Bind(1, gamerId).Bind(2, inDate).Bind(3, inDateMs).Bind(4, federation).Bind(5, check.claims.subject);
    if (!add.Run()) return ServerFault();
    SqlStatement again = r.db.Prepare("SELECT id FROM users WHERE gamer_id = ?");
    again.Bind(1, gamerId);
    if (!again.Step()) return ServerFault();
    return Grant(r, again.ColumnInt(0), 201);
}

Answer Accounts::LoginDevice(Request& r, const json& args) {
    if (!args.empty()) return BadParameter("\"login.device\" takes no arguments");
    // Such an account has no subject of an identity provider: its own random id stands in for one,
    // under a federation name no ID token can carry.
    const std::string gamerId = RandomHex(16);
    if (gamerId.empty()) return ServerFault();
    int64_t inDateMs = 0;
    const std::string inDate = RowKeys::Next(r, inDateMs);
    SqlStatement add = r.db.Prepare(
        "INSERT INTO users(gamer_id, in_date, in_date_ms, federation, subject, nickname) VALUES(?, ?, ?, 'device', ?, NULL)");
    add.Bind(1, gamerId).Bind(2, inDate).Bind(3, inDateMs).Bind(4, gamerId);
    if (!add.Run()) return ServerFault();
    SqlStatement again = r.db.Prepare("SELECT id FROM users WHERE gamer_id = ?");
    again.Bind(1, gamerId);
    if (!again.Step()) return ServerFault();
    Log("service: a new account was opened for a device");
    return Grant(r, again.ColumnInt(0), 201);
}

Answer Accounts::Logout(Request& r) {
    SqlStatement drop = r.db.Prepare("DELETE FROM sessions WHERE user_id = ?");
    drop.Bind(1, r.userId);
    SqlStatement dropDevice = r.db.Prepare("DELETE FROM device_tokens WHERE user_id = ?");
    dropDevice.Bind(1, r.userId);
    if (!drop.Run() || !dropDevice.Run()) return ServerFault();
    chat.SessionsEnded(r.userId);
    return Ok(json::object(), 204);
}

Answer Accounts::UserInfo(Request& r) {
    SqlStatement find = r.db.Prepare("SELECT gamer_id, in_date, nickname FROM users WHERE id = ?");
    find.Bind(1, r.userId);
    if (!find.Step()) return ServerFault();
    json row = {{"gamerId", find.ColumnText(0)}, {"inDate", find.ColumnText(1)}, {"nickname", nullptr}};
    if (!find.ColumnIsNull(2)) row["nickname"] = find.ColumnText(2);
    return Ok(json{{"row", row}});
}

Answer Accounts::Nickname(Request& r, const json& args, bool store) {
    std::string why, raw;
    if (!ArgString(args, "nickname", 256, raw, why)) return BadParameter(why);
    const auto nickname = CheckNickname(raw, why);
    if (!nickname) return BadParameter(why);
    SqlStatement taken = r.db.Prepare("SELECT 1 FROM users WHERE nickname = ? AND id <> ?");
    taken.Bind(1, *nickname).Bind(2, r.userId);
    if (taken.Step()) return Fail(409, "DuplicatedParameterException", "the nickname is taken");
    if (taken.Failed()) return ServerFault();
    if (!store) return Ok(json::object(), 204);
    SqlStatement current = r.db.Prepare("SELECT nickname FROM users WHERE id = ?");
    current.Bind(1, r.userId);
    if (!current.Step()) return ServerFault();
    const bool changed = current.ColumnIsNull(0) || current.ColumnText(0) != *nickname;
    SqlStatement set = r.db.Prepare("UPDATE users SET nickname = ? WHERE id = ?");
    set.Bind(1, *nickname).Bind(2, r.userId);
    if (!set.Run())
        return set.Conflict() ? Fail(409, "DuplicatedParameterException", "the nickname is taken") : ServerFault();
    if (changed) {  // the console's nickname history: every name the account has taken, in order
        SqlStatement history =
            r.db.Prepare("INSERT INTO nickname_history(user_id, nickname, changed_ms) VALUES(?, ?, ?)");
        history.Bind(1, r.userId).Bind(2, *nickname).Bind(3, r.nowMs);
        if (!history.Run()) return ServerFault();
    }
    return Ok(json::object(), 204);
}

std::optional<BackendService::LiveSession> Accounts::FindSession(SqlDatabase& db, std::string_view token,
                                                                 int64_t nowMs) {
    SqlStatement find = db.Prepare(
        "SELECT s.user_id, s.expires_ms, st.suspended_ms FROM sessions s LEFT JOIN account_states st "
        "ON st.user_id = s.user_id WHERE s.token_hash = ?");
    find.Bind(1, Sha256Hex(token));
    if (!find.Step() || find.ColumnInt(1) <= nowMs || !find.ColumnIsNull(2)) return std::nullopt;
    return BackendService::LiveSession{find.ColumnInt(0), find.ColumnInt(1)};
}

}  // namespace bh
