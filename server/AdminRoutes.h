// The admin listener's route table: each route is a method, a path pattern ("/admin/api/players/{id}";
// a last segment "{name*}" takes the rest of the path), the least role it needs and a handler. The
// listener (server/AdminApi) has already checked the cookie session, the role and, for every
// method but GET, the CSRF token and the request's origin before a handler runs; the handler runs
// on a service thread (it may wait on the store) and answers a JSON object or a file. Every change
// a handler makes goes to the audit log through its context's Audit. Each concern registers its
// routes from its own file with a Register<Thing>Routes(AdminRoutes&) function, named in
// BuildAdminRoutes (AdminRoutes.cpp). Owns no HTTP, no session and no rule of what the routes do.
#pragma once

#include <nlohmann/json.hpp>

#include <cstdint>
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "service/Operators.h"

namespace bh {
class BackendService;
}

namespace bh::server {

class ServerCore;

// Who may call a route: anyone (the login, the console page's files), a signed-in viewer, or an
// admin. GET routes should need at most Viewer; every change needs Admin.
enum class AdminAccess { Public, Viewer, Admin };

struct AdminRequest {
    std::string method;                           // "GET", "POST", "PUT", "DELETE"
    std::string path;                             // without the query
    std::map<std::string, std::string> params;    // the pattern's {param}s, percent-decoded
    std::map<std::string, std::string> query;     // ?a=b&c=d, percent-decoded ('+' is a space)
    nlohmann::json body;                          // the JSON body (an object), or null when none was sent
    std::string operatorName;                     // empty on a Public route
    OperatorRole role = OperatorRole::Viewer;
    std::string remoteAddress;                    // the peer's IP address
    bool tls = false;                             // the listener speaks TLS (a cookie is then Secure)
    std::string sessionToken;                     // the cookie's value (the login's and the session's routes)

    // The named {param}, or "" when the pattern has none of that name.
    const std::string& Param(const std::string& name) const;
    // The query's value, or `fallback` when absent.
    std::string Query(const std::string& name, std::string fallback = {}) const;
};

struct AdminAnswer {
    int status = 200;
    nlohmann::json body = nlohmann::json::object();  // sent as JSON unless `text` is set
    std::optional<std::string> text;                 // a file or CSV instead of JSON
    std::string contentType = "application/json";
    // Extra headers (Set-Cookie, Content-Disposition, Retry-After, a file's own Content-Security-Policy...).
    std::vector<std::pair<std::string, std::string>> headers;

    static AdminAnswer Json(nlohmann::json body, int status = 200);
    // {"error": code, "message": message} with a 4xx or 5xx status.
    static AdminAnswer Error(int status, std::string code, std::string message);
    static AdminAnswer File(std::string contentType, std::string content);
};

// What a handler is given besides its request: the service, the server, the operators' store and
// the audit log of this request's operator and address.
class AdminContext {
public:
    AdminContext(BackendService& service, ServerCore& core, Operators& operators, const AdminRequest& request);

    BackendService& service;
    ServerCore& core;
    Operators& operators;

    // One audit row: this request's operator and remote address, now, what was done (a short
    // dotted action such as "player.suspend"), to what (an id, a name) and any detail. False when
    // the store failed; the change stands but the handler should say so (AuditFailed()).
    bool Audit(std::string_view action, std::string_view target, std::string_view detail = {});
    // A 500 answer for a change whose audit row could not be written.
    static AdminAnswer AuditFailed();

private:
    const AdminRequest& request;
};

using AdminHandler = std::function<AdminAnswer(const AdminRequest& request, AdminContext& context)>;

class AdminRoutes {
public:
    struct Route {
        std::string method;
        std::vector<std::string> segments;  // the pattern split at '/'; "{x}" binds one, "{x*}" the rest
        AdminAccess access = AdminAccess::Admin;
        AdminHandler handler;
    };

    // Adds a route; a pattern starts with '/'. A later route of the same method and pattern replaces
    // the earlier one.
    void Add(std::string method, std::string_view pattern, AdminAccess access, AdminHandler handler);

    // The route of `method` for `path` with its params bound. Empty when none: then `allowed` lists
    // the methods the path has (empty: an unknown path, a 404; else a 405 with Allow).
    const Route* Find(std::string_view method, std::string_view path, std::map<std::string, std::string>& params,
                      std::string& allowed) const;

private:
    std::vector<Route> routes;
};

// The routes of the operators' own side: login, logout, session, the audit list (AdminApi.cpp)
// and the players (AdminPlayers.cpp).
void RegisterSessionRoutes(AdminRoutes& routes);
void RegisterPlayerRoutes(AdminRoutes& routes);

// Every route of the admin listener: each concern's Register function, called in order.
AdminRoutes BuildAdminRoutes();

// Percent-decoding of a path segment or query value; empty optional for a malformed escape or bytes
// that are not UTF-8.
std::optional<std::string> PercentDecode(std::string_view text, bool plusIsSpace);

}  // namespace bh::server
