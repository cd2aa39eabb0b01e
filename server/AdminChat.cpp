// The admin API's chat moderation routes: mute, unmute, ban and unban a player, list a channel's
// newest lines, remove one, read and replace the word filter's list. The rules and their reach over
// the processes are the service's (BackendService::ModerateChat); here the HTTP shape, the roles
// (the table checks them) and one audit row per change.
#include <charconv>

#include "server/AdminRoutes.h"
#include "service/BackendService.h"

namespace bh::server {
namespace {

using json = nlohmann::json;

// The service's answer as the admin API's: its body, or {"error", "message"} with its status.
AdminAnswer Answered(const json& answer) {
    const int status = answer.value("status", 500);
    if (status >= 200 && status < 300) return AdminAnswer::Json(answer.value("body", json::object()));
    const std::string message = answer.value("message", std::string("the chat could not do that"));
    switch (status) {
        case 400: return AdminAnswer::Error(400, "bad_request", message);
        case 403: return AdminAnswer::Error(403, "forbidden", message);
        case 404: return AdminAnswer::Error(404, "not_found", message);
        case 503: return AdminAnswer::Error(503, "unavailable", message);
        default: return AdminAnswer::Error(status >= 400 && status < 600 ? status : 500, "store", message);
    }
}

// A positive whole number given as a number or as its digits (a path segment, a query value).
std::optional<int64_t> PositiveNumber(const json& value) {
    if (value.is_number_integer()) {
        const int64_t n = value.get<int64_t>();
        return n > 0 ? std::optional<int64_t>(n) : std::nullopt;
    }
    if (!value.is_string()) return std::nullopt;
    const std::string& text = value.get_ref<const std::string&>();
    int64_t n = 0;
    const auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), n);
    if (text.empty() || ec != std::errc() || end != text.data() + text.size() || n <= 0) return std::nullopt;
    return n;
}

// The body's "user" as the service takes it; empty with a 400 answer set.
std::optional<json> SanctionArgs(const AdminRequest& r, AdminAnswer& refused) {
    if (!r.body.is_object()) {
        refused = AdminAnswer::Error(400, "bad_request", "send a JSON object with \"user\", a player's id");
        return std::nullopt;
    }
    json args = r.body;
    const auto user = args.contains("user") ? PositiveNumber(args["user"]) : std::nullopt;
    if (!user) {
        refused = AdminAnswer::Error(400, "bad_request", "\"user\" must be a player's id (a positive number)");
        return std::nullopt;
    }
    args["user"] = *user;
    return args;
}

// A route that puts or lifts a sanction: `action` is the service's, audited as "chat.<action>".
void AddSanctionRoute(AdminRoutes& routes, const std::string& action) {
    routes.Add("POST", "/admin/api/chat/" + action, AdminAccess::Admin, [action](const AdminRequest& r, AdminContext& c) {
        AdminAnswer refused;
        const std::optional<json> args = SanctionArgs(r, refused);
        if (!args) return refused;
        const json answer = c.service.ModerateChat(action, *args, r.operatorName);
        if (answer.value("status", 0) != 200) return Answered(answer);
        const json& body = answer["body"];
        std::string detail;
        if (action == "mute") detail = "until " + body.value("until", std::string()) + "; ";
        if (body.contains("reason")) detail += body.value("reason", std::string());
        if (body.contains("lifted")) detail = body["lifted"].get<bool>() ? "lifted" : "none was standing";
        if (!c.Audit("chat." + action, std::to_string((*args)["user"].get<int64_t>()), detail))
            return AdminContext::AuditFailed();
        return Answered(answer);
    });
}

}  // namespace

void RegisterChatRoutes(AdminRoutes& routes) {
    for (const char* action : {"mute", "unmute", "ban", "unban"}) AddSanctionRoute(routes, action);

    routes.Add("GET", "/admin/api/chat/lines", AdminAccess::Viewer, [](const AdminRequest& r, AdminContext& c) {
        json args = json::object();
        if (const std::string channel = r.Query("channel"); !channel.empty()) {
            // A channel's uuid, or its index.
            const bool digits = channel.find_first_not_of("0123456789") == std::string::npos && channel.size() < 6;
            args["channel"] = digits ? json(std::stoll(channel)) : json(channel);
        }
        if (const std::string limit = r.Query("limit"); !limit.empty()) {
            const auto n = PositiveNumber(limit);
            if (!n) return AdminAnswer::Error(400, "bad_request", "\"limit\" must be a positive number");
            args["limit"] = *n;
        }
        return Answered(c.service.ModerateChat("lines", args, r.operatorName));
    });

    routes.Add("POST", "/admin/api/chat/lines/{id}/remove", AdminAccess::Admin, [](const AdminRequest& r, AdminContext& c) {
        const auto id = PositiveNumber(r.Param("id"));
        if (!id) return AdminAnswer::Error(400, "bad_request", "a line's id is a positive number");
        const json answer = c.service.ModerateChat("remove", {{"lineId", *id}}, r.operatorName);
        if (answer.value("status", 0) != 200) return Answered(answer);
        const json& line = answer["body"]["line"];
        if (!c.Audit("chat.line.remove", std::to_string(*id),
                     line.value("nickname", std::string()) + " (" + std::to_string(line.value("user", int64_t{0})) +
                         "): " + line.value("text", std::string())))
            return AdminContext::AuditFailed();
        return Answered(answer);
    });

    routes.Add("GET", "/admin/api/chat/filter", AdminAccess::Viewer, [](const AdminRequest& r, AdminContext& c) {
        return Answered(c.service.ModerateChat("filter", json::object(), r.operatorName));
    });

    routes.Add("PUT", "/admin/api/chat/filter", AdminAccess::Admin, [](const AdminRequest& r, AdminContext& c) {
        if (!r.body.is_object() || !r.body.contains("words"))
            return AdminAnswer::Error(400, "bad_request", "send {\"words\": [texts]}");
        const json answer = c.service.ModerateChat("filter.set", {{"words", r.body["words"]}}, r.operatorName);
        if (answer.value("status", 0) != 200) return Answered(answer);
        if (!c.Audit("chat.filter.set", "filter", answer["body"]["words"].dump())) return AdminContext::AuditFailed();
        return Answered(answer);
    });
}

}  // namespace bh::server
