#include "server/AdminRoutes.h"

#include "kit/Text.h"

namespace bh::server {

namespace {

std::vector<std::string> Split(std::string_view path) {
    std::vector<std::string> parts;
    if (!path.empty() && path.front() == '/') path.remove_prefix(1);
    while (true) {
        const std::size_t slash = path.find('/');
        parts.emplace_back(path.substr(0, slash));
        if (slash == std::string_view::npos) break;
        path.remove_prefix(slash + 1);
    }
    return parts;
}

bool IsParam(const std::string& segment) { return segment.size() > 2 && segment.front() == '{' && segment.back() == '}'; }

bool IsRest(const std::string& segment) { return IsParam(segment) && segment[segment.size() - 2] == '*'; }

std::string ParamName(const std::string& segment) {
    return segment.substr(1, segment.size() - (IsRest(segment) ? 3 : 2));
}

// Binds `parts` to the route's pattern; false when it does not match.
bool Match(const AdminRoutes::Route& route, const std::vector<std::string>& parts,
           std::map<std::string, std::string>& params) {
    std::map<std::string, std::string> bound;
    for (std::size_t i = 0; i < route.segments.size(); ++i) {
        const std::string& segment = route.segments[i];
        if (IsRest(segment) && i + 1 == route.segments.size()) {
            std::string rest;
            for (std::size_t j = i; j < parts.size(); ++j) {
                const auto decoded = PercentDecode(parts[j], false);
                if (!decoded || decoded->find('/') != std::string::npos) return false;
                rest += (j == i ? "" : "/") + *decoded;
            }
            bound[ParamName(segment)] = rest;
            params = std::move(bound);
            return true;
        }
        if (i >= parts.size()) return false;
        if (IsParam(segment)) {
            const auto decoded = PercentDecode(parts[i], false);
            if (!decoded || decoded->empty()) return false;
            bound[ParamName(segment)] = *decoded;
        } else if (segment != parts[i]) {
            return false;
        }
    }
    if (parts.size() != route.segments.size()) return false;
    params = std::move(bound);
    return true;
}

int HexValue(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
}

}  // namespace

const std::string& AdminRequest::Param(const std::string& name) const {
    static const std::string none;
    auto it = params.find(name);
    return it == params.end() ? none : it->second;
}

std::string AdminRequest::Query(const std::string& name, std::string fallback) const {
    auto it = query.find(name);
    return it == query.end() ? fallback : it->second;
}

AdminAnswer AdminAnswer::Json(nlohmann::json body, int status) {
    AdminAnswer a;
    a.status = status;
    a.body = std::move(body);
    return a;
}

AdminAnswer AdminAnswer::Error(int status, std::string code, std::string message) {
    return Json({{"error", std::move(code)}, {"message", std::move(message)}}, status);
}

AdminAnswer AdminAnswer::File(std::string contentType, std::string content) {
    AdminAnswer a;
    a.contentType = std::move(contentType);
    a.text = std::move(content);
    return a;
}

AdminContext::AdminContext(BackendService& backend, ServerCore& server, Operators& accounts, const AdminRequest& r)
    : service(backend), core(server), operators(accounts), request(r) {}

bool AdminContext::Audit(std::string_view action, std::string_view target, std::string_view detail) {
    return operators.Audit(request.operatorName, action, target, detail, request.remoteAddress);
}

AdminAnswer AdminContext::AuditFailed() {
    return AdminAnswer::Error(500, "audit", "the change was made but its audit row could not be written");
}

void AdminRoutes::Add(std::string method, std::string_view pattern, AdminAccess access, AdminHandler handler) {
    Route route{std::move(method), Split(pattern), access, std::move(handler)};
    for (Route& existing : routes)
        if (existing.method == route.method && existing.segments == route.segments) {
            existing = std::move(route);
            return;
        }
    routes.push_back(std::move(route));
}

const AdminRoutes::Route* AdminRoutes::Find(std::string_view method, std::string_view path,
                                            std::map<std::string, std::string>& params, std::string& allowed) const {
    allowed.clear();
    const std::vector<std::string> parts = Split(path);
    // A literal segment wins over a {param} one: try the routes with fewer params first.
    const Route* best = nullptr;
    std::size_t bestParams = SIZE_MAX;
    std::map<std::string, std::string> bestBound;
    for (const Route& route : routes) {
        std::map<std::string, std::string> bound;
        if (!Match(route, parts, bound)) continue;
        if (route.method != method) {
            if (allowed.find(route.method) == std::string::npos) allowed += (allowed.empty() ? "" : ", ") + route.method;
            continue;
        }
        std::size_t count = 0;
        for (const std::string& s : route.segments) count += IsParam(s) ? (IsRest(s) ? 100u : 1u) : 0u;
        if (count < bestParams) {
            best = &route;
            bestParams = count;
            bestBound = std::move(bound);
        }
    }
    if (best) {
        params = std::move(bestBound);
        allowed.clear();
    }
    return best;
}

std::optional<std::string> PercentDecode(std::string_view text, bool plusIsSpace) {
    std::string out;
    out.reserve(text.size());
    for (std::size_t i = 0; i < text.size(); ++i) {
        const char c = text[i];
        if (c == '%') {
            if (i + 2 >= text.size()) return std::nullopt;
            const int high = HexValue(text[i + 1]), low = HexValue(text[i + 2]);
            if (high < 0 || low < 0) return std::nullopt;
            out.push_back(static_cast<char>(high * 16 + low));
            i += 2;
        } else if (c == '+' && plusIsSpace) {
            out.push_back(' ');
        } else {
            out.push_back(c);
        }
    }
    if (!DecodeUtf8(out)) return std::nullopt;
    return out;
}

AdminRoutes BuildAdminRoutes() {
    AdminRoutes routes;
    RegisterSessionRoutes(routes);
    RegisterPlayerRoutes(routes);
    return routes;
}

}  // namespace bh::server
