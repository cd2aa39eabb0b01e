#include "server/AdminApi.h"

#include <algorithm>
#include <cctype>
#include <functional>

#include "kit/Crypto.h"
#include "server/ServerCore.h"

namespace bh::server {

namespace {

using json = nlohmann::json;

OperatorSettings SettingsOf(const AdminOptions& admin) {
    OperatorSettings s;
    s.failuresBeforeLock = admin.failuresBeforeLock;
    s.lockFor = admin.lockFor;
    s.sessionLifetime = admin.sessionLifetime;
    return s;
}

bool JsonContentType(std::string_view value) {
    constexpr std::string_view JSON = "application/json";
    if (value.size() < JSON.size()) return false;
    for (std::size_t i = 0; i < JSON.size(); ++i)
        if (std::tolower(static_cast<unsigned char>(value[i])) != JSON[i]) return false;
    return value.size() == JSON.size() || value[JSON.size()] == ';' || value[JSON.size()] == ' ';
}

// The value of cookie `name` in a Cookie header ("a=1; b=2"), or "".
std::string CookieValue(std::string_view header, std::string_view name) {
    while (!header.empty()) {
        const std::size_t semicolon = header.find(';');
        std::string_view item = header.substr(0, semicolon);
        while (!item.empty() && item.front() == ' ') item.remove_prefix(1);
        const std::size_t equals = item.find('=');
        if (equals != std::string_view::npos && item.substr(0, equals) == name) return std::string(item.substr(equals + 1));
        if (semicolon == std::string_view::npos) break;
        header.remove_prefix(semicolon + 1);
    }
    return {};
}

// "a=b&c=d" decoded; false for a malformed escape.
bool ParseQuery(std::string_view text, std::map<std::string, std::string>& out) {
    while (!text.empty()) {
        const std::size_t amp = text.find('&');
        const std::string_view item = text.substr(0, amp);
        if (!item.empty()) {
            const std::size_t equals = item.find('=');
            const auto key = PercentDecode(item.substr(0, equals), true);
            const auto value =
                PercentDecode(equals == std::string_view::npos ? std::string_view() : item.substr(equals + 1), true);
            if (!key || !value) return false;
            out[*key] = *value;
        }
        if (amp == std::string_view::npos) break;
        text.remove_prefix(amp + 1);
    }
    return true;
}

AdminHttpAnswer Render(AdminAnswer answer) {
    AdminHttpAnswer out;
    out.status = answer.status;
    out.contentType = answer.text ? answer.contentType : "application/json";
    out.body = answer.text ? std::move(*answer.text) : answer.body.dump(-1, ' ', false, json::error_handler_t::replace);
    for (auto& [name, value] : answer.headers) {
        if (name == "Retry-After") {
            const int64_t seconds = std::atoll(value.c_str());
            out.retryAfterSeconds = seconds > 0 ? seconds : 1;
        } else {
            out.headers.emplace_back(std::move(name), std::move(value));
        }
    }
    return out;
}

AdminHttpAnswer Refusal(int status, std::string code, std::string message) {
    return Render(AdminAnswer::Error(status, std::move(code), std::move(message)));
}

int64_t KeyOf(std::string_view text) { return static_cast<int64_t>(std::hash<std::string_view>{}(text)); }

std::string SessionCookie(const std::string& token, int64_t maxAgeSeconds, bool tls) {
    return std::string(ADMIN_COOKIE) + "=" + token + "; HttpOnly; SameSite=Strict; Path=/; Max-Age=" +
           std::to_string(maxAgeSeconds) + (tls ? "; Secure" : "");
}

}  // namespace

AdminApi::AdminApi(ServerCore& owner, AdminRoutes table)
    : core(owner), operators(*owner.service, SettingsOf(owner.options.admin)), routes(std::move(table)),
      loginsPerAddress(owner.options.admin.loginsPerAddress, 10000),
      loginsPerName(owner.options.admin.loginsPerName, 10000) {}

bool AdminApi::Tls() const { return core.tls.has_value(); }

int64_t AdminApi::LoginWait(const std::string& address, const json& body) {
    if (const int64_t wait = loginsPerAddress.Take(KeyOf(address)); wait > 0) return wait;
    if (!body.is_object()) return 0;
    const auto name = body.find("name");
    if (name != body.end() && name->is_string())
        if (const int64_t wait = loginsPerName.Take(KeyOf(name->get_ref<const std::string&>())); wait > 0) return wait;
    return 0;
}

AdminHttpAnswer AdminApi::Serve(const AdminHttpRequest& request) {
    try {
        return Dispatch(request);
    } catch (const std::exception&) {
        // A value of an unexpected JSON type deep in a handler: the request was malformed.
        return Refusal(400, "bad_request", "the request holds a value of the wrong type");
    }
}

AdminHttpAnswer AdminApi::Dispatch(const AdminHttpRequest& http) {
    AdminRequest request;
    request.method = http.method;
    request.remoteAddress = http.remoteAddress;
    request.tls = Tls();
    const std::size_t question = http.target.find('?');
    request.path = http.target.substr(0, question);
    if (question != std::string::npos && !ParseQuery(std::string_view(http.target).substr(question + 1), request.query))
        return Refusal(400, "bad_request", "the query holds a malformed escape or text that is not UTF-8");
    std::string allowed;
    const AdminRoutes::Route* route = routes.Find(request.method, request.path, request.params, allowed);
    if (!route) {
        if (!allowed.empty()) {
            AdminHttpAnswer a = Refusal(405, "method", "this path takes " + allowed);
            a.headers.emplace_back("Allow", allowed);
            return a;
        }
        return Refusal(404, "not_found", "no such path");
    }
    const bool change = request.method != "GET" && request.method != "HEAD";
    // A change must come from the console's own page: a browser names the page's origin, and
    // Sec-Fetch-Site says whether it was this site. Tools that send neither are not browsers.
    if (change) {
        if (!http.fetchSite.empty() && http.fetchSite != "same-origin" && http.fetchSite != "none")
            return Refusal(403, "origin", "a change must come from the console's own page");
        if (!http.origin.empty() && http.origin != std::string(Tls() ? "https://" : "http://") + http.host)
            return Refusal(403, "origin", "a change must come from the console's own page");
    }
    request.sessionToken = CookieValue(http.cookie, ADMIN_COOKIE);
    if (route->access != AdminAccess::Public) {
        if (request.sessionToken.empty()) return Refusal(401, "session", "log in first");
        const OperatorSessionLookup session = operators.Session(request.sessionToken);
        if (session.outcome == StoreOutcome::Fault) return Refusal(503, "store", "the store does not answer");
        if (session.outcome != StoreOutcome::Done) return Refusal(401, "session", "the session is unknown or has expired");
        if (change && !ConstantTimeEquals(http.csrf, OperatorCsrfToken(request.sessionToken)))
            return Refusal(403, "csrf", "a change needs the session's X-CSRF-Token header");
        if (route->access == AdminAccess::Admin && session.who.role != OperatorRole::Admin)
            return Refusal(403, "role", "this needs the admin role");
        request.operatorName = session.who.name;
        request.role = session.who.role;
    }
    if (!http.body.empty()) {
        if (!JsonContentType(http.contentType))
            return Refusal(415, "content_type", "a body must be sent as Content-Type: application/json");
        request.body = json::parse(http.body, nullptr, false);
        if (!request.body.is_object()) return Refusal(400, "bad_request", "the body must be a JSON object");
    }
    if (route->access == AdminAccess::Public && request.method == "POST" && request.path == "/admin/api/login")
        if (const int64_t wait = LoginWait(http.remoteAddress, request.body); wait > 0) {
            AdminHttpAnswer a = Refusal(429, "rate", "too many login attempts; retry after " + std::to_string(wait) + " s");
            a.retryAfterSeconds = wait;
            return a;
        }
    AdminContext context(*core.service, core, operators, request);
    return Render(route->handler(request, context));
}

void RegisterSessionRoutes(AdminRoutes& routes) {
    routes.Add("POST", "/admin/api/login", AdminAccess::Public, [](const AdminRequest& r, AdminContext& c) {
        const json& body = r.body;
        if (!body.is_object() || !body.contains("name") || !body["name"].is_string() || !body.contains("password") ||
            !body["password"].is_string())
            return AdminAnswer::Error(400, "bad_request", "send {\"name\": text, \"password\": text}");
        const std::string& name = body["name"].get_ref<const std::string&>();
        const std::string& password = body["password"].get_ref<const std::string&>();
        if (name.size() > 256 || password.size() > OPERATOR_PASSWORD_MAX_BYTES)
            return AdminAnswer::Error(401, "credentials", "wrong name or password");
        const OperatorLogin login = c.operators.Login(name, password, r.remoteAddress);
        switch (login.outcome) {
            case OperatorLogin::Outcome::Ok: {
                AdminAnswer a = AdminAnswer::Json({{"name", login.who.name},
                                                   {"role", OperatorRoleName(login.who.role)},
                                                   {"csrf", OperatorCsrfToken(login.token)}});
                const int64_t maxAge = (login.expiresMs - c.service.NowMs()) / 1000;
                a.headers.emplace_back("Set-Cookie", SessionCookie(login.token, std::max<int64_t>(1, maxAge), r.tls));
                return a;
            }
            case OperatorLogin::Outcome::BadCredentials:
                return AdminAnswer::Error(401, "credentials", "wrong name or password");
            case OperatorLogin::Outcome::Locked: {
                AdminAnswer a = AdminAnswer::Error(429, "locked",
                                                   "too many wrong passwords: the account is locked for " +
                                                       std::to_string(login.retryAfterSeconds) + " s");
                a.headers.emplace_back("Retry-After", std::to_string(login.retryAfterSeconds));
                return a;
            }
            case OperatorLogin::Outcome::Fault:
                break;
        }
        return AdminAnswer::Error(503, "store", "the store does not answer");
    });
    routes.Add("POST", "/admin/api/logout", AdminAccess::Viewer, [](const AdminRequest& r, AdminContext& c) {
        if (!c.operators.Logout(r.sessionToken)) return AdminAnswer::Error(503, "store", "the store does not answer");
        c.Audit("logout", r.operatorName);
        AdminAnswer a = AdminAnswer::Json(json::object());
        a.headers.emplace_back("Set-Cookie", SessionCookie("", 0, r.tls));
        return a;
    });
    routes.Add("GET", "/admin/api/session", AdminAccess::Viewer, [](const AdminRequest& r, AdminContext&) {
        return AdminAnswer::Json(
            {{"name", r.operatorName}, {"role", OperatorRoleName(r.role)}, {"csrf", OperatorCsrfToken(r.sessionToken)}});
    });
    routes.Add("GET", "/admin/api/audit", AdminAccess::Viewer, [](const AdminRequest& r, AdminContext& c) {
        const std::string text = r.Query("limit", "100");
        const bool digits = !text.empty() && text.size() <= 4 &&
                            std::all_of(text.begin(), text.end(), [](char d) { return d >= '0' && d <= '9'; });
        const int64_t limit = digits ? std::stoll(text) : 0;
        if (limit < 1 || limit > 1000) return AdminAnswer::Error(400, "bad_request", "limit must be a number from 1 to 1000");
        const auto rows = c.operators.AuditList(limit);
        if (!rows) return AdminAnswer::Error(503, "store", "the store does not answer");
        json entries = json::array();
        for (const AuditEntry& e : *rows)
            entries.push_back({{"id", e.id}, {"atMs", e.atMs}, {"operator", e.operatorName}, {"action", e.action},
                               {"target", e.target}, {"detail", e.detail}, {"address", e.address}});
        return AdminAnswer::Json({{"entries", std::move(entries)}});
    });
}

}  // namespace bh::server
