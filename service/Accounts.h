// The service's accounts and sessions: the device-token and federated (ID token) logins that open
// an account or find it, the device login that opens one for a device alone, the sessions and device tokens they grant (only their hashes are kept),
// the session check every signed-in operation passes first, the logout that ends them all, the
// player's info and nickname. Owns the users, sessions and device_tokens rows; not the connection
// or the transaction a call runs in (StorePool), nor the chat the logout leaves (ChatOps).
#pragma once

#include <nlohmann/json.hpp>

#include <cstdint>
#include <optional>
#include <string_view>

#include "service/BackendService.h"
#include "service/Operation.h"

namespace bh {

class ChatOps;

class Accounts {
public:
    Accounts(const BackendServiceConfig& config, ChatOps& chat);

    // The request's session: the caller's id set on `r`, or the 401 that refuses it. A writing
    // request drops an expired session it finds; a reading one leaves it to the next purge.
    ops::Answer RequireSession(ops::Request& r, const nlohmann::json& request);
    // "login.token": spends the device token, grants the next one with a session.
    ops::Answer LoginToken(ops::Request& r, const nlohmann::json& args);
    // "login.federation": checks the ID token; opens the account at the subject's first contact (201).
    ops::Answer LoginFederation(ops::Request& r, const nlohmann::json& args);
    // "login.device": opens a new account held by a device alone (no games account; a browser),
    // granted as a first contact (201). The device token is all that finds it again.
    ops::Answer LoginDevice(ops::Request& r, const nlohmann::json& args);
    // "logout": ends every session and device token of the account, on every device.
    ops::Answer Logout(ops::Request& r);
    ops::Answer UserInfo(ops::Request& r);
    // "nickname.check" and, with `store`, "nickname.update".
    ops::Answer Nickname(ops::Request& r, const nlohmann::json& args, bool store);

    // A live session's account, read on `db` outside any request (for a network front).
    static std::optional<BackendService::LiveSession> FindSession(SqlDatabase& db, std::string_view token,
                                                                  int64_t nowMs);

private:
    // A new session and device token for `user`; only their hashes are kept.
    ops::Answer Grant(ops::Request& r, int64_t user, int status);
    void Log(const std::string& line) const;

    const BackendServiceConfig& config;
    ChatOps& chat;
};

}  // namespace bh
