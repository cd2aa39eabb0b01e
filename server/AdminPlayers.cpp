// The admin API's player routes: find, detail, suspend, restore and the flags of every account;
// service/PlayerAdmin has the rules.
#include <algorithm>
#include <charconv>

#include "server/AdminRoutes.h"
#include "service/BackendService.h"
#include "service/PlayerAdmin.h"

namespace bh::server {

namespace {

using json = nlohmann::json;

std::optional<int64_t> PlayerId(const AdminRequest& r) {
    const std::string& text = r.Param("id");
    int64_t id = 0;
    const auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), id);
    if (text.empty() || ec != std::errc() || end != text.data() + text.size() || id <= 0) return std::nullopt;
    return id;
}

AdminAnswer Failure(PlayerAdmin::Outcome outcome, const std::string& why) {
    switch (outcome) {
        case PlayerAdmin::Outcome::NotFound: return AdminAnswer::Error(404, "not_found", why);
        case PlayerAdmin::Outcome::Conflict: return AdminAnswer::Error(409, "conflict", why);
        case PlayerAdmin::Outcome::BadInput: return AdminAnswer::Error(400, "bad_request", why);
        default: break;
    }
    return AdminAnswer::Error(503, "store", why.empty() ? "the store does not answer" : why);
}

// The player's newest chat lines among those the channels keep (the chat keeps no older ones),
// newest first: each channel's kept lines, until a channel index the chat does not have.
json RecentChatLines(BackendService& service, int64_t user, const std::string& operatorName) {
    constexpr std::size_t MOST = 20;
    constexpr int64_t MOST_CHANNELS = 64;
    json mine = json::array();
    for (int64_t channel = 0; channel < MOST_CHANNELS; ++channel) {
        const json answer = service.ModerateChat("lines", {{"channel", channel}, {"limit", 200}}, operatorName);
        if (answer.value("status", 0) != 200) break;
        for (const json& line : answer["body"]["lines"])
            if (line.value("user", int64_t{0}) == user) mine.push_back(line);
    }
    const auto newer = [](const json& a, const json& b) {
        const int64_t at = a.value("sentMs", int64_t{0}), bt = b.value("sentMs", int64_t{0});
        return at != bt ? at > bt : a.value("id", int64_t{0}) > b.value("id", int64_t{0});
    };
    std::sort(mine.begin(), mine.end(), newer);
    if (mine.size() > MOST) mine.erase(mine.begin() + static_cast<std::ptrdiff_t>(MOST), mine.end());
    return mine;
}

}  // namespace

void RegisterPlayerRoutes(AdminRoutes& routes) {
    routes.Add("GET", "/admin/api/players", AdminAccess::Viewer, [](const AdminRequest& r, AdminContext& c) {
        json rows;
        std::string why;
        const auto outcome = PlayerAdmin(c.service).Find(r.Query("q"), rows, why);
        if (outcome != PlayerAdmin::Outcome::Done) return Failure(outcome, why);
        return AdminAnswer::Json({{"players", std::move(rows)}});
    });
    routes.Add("GET", "/admin/api/flags", AdminAccess::Viewer, [](const AdminRequest& r, AdminContext& c) {
        const std::string text = r.Query("limit", "100");
        int64_t limit = 0;
        const auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), limit);
        if (text.empty() || ec != std::errc() || end != text.data() + text.size() || limit < 1 || limit > 1000)
            return AdminAnswer::Error(400, "bad_request", "limit must be a number from 1 to 1000");
        json rows;
        const auto outcome = PlayerAdmin(c.service).Flags(limit, rows);
        if (outcome != PlayerAdmin::Outcome::Done) return Failure(outcome, "");
        return AdminAnswer::Json({{"flags", std::move(rows)}});
    });
    routes.Add("GET", "/admin/api/players/{id}", AdminAccess::Viewer, [](const AdminRequest& r, AdminContext& c) {
        const auto id = PlayerId(r);
        if (!id) return AdminAnswer::Error(400, "bad_request", "a player's id is a positive number");
        json detail;
        const auto outcome = PlayerAdmin(c.service).Detail(*id, detail);
        if (outcome != PlayerAdmin::Outcome::Done) return Failure(outcome, "no account has id " + std::to_string(*id));
        detail["chatLines"] = RecentChatLines(c.service, *id, r.operatorName);
        return AdminAnswer::Json(std::move(detail));
    });
    routes.Add("POST", "/admin/api/players/{id}/suspend", AdminAccess::Admin, [](const AdminRequest& r, AdminContext& c) {
        const auto id = PlayerId(r);
        if (!id) return AdminAnswer::Error(400, "bad_request", "a player's id is a positive number");
        const auto reason = r.body.is_object() ? r.body.find("reason") : r.body.end();
        if (!r.body.is_object() || reason == r.body.end() || !reason->is_string())
            return AdminAnswer::Error(400, "bad_request", "send {\"reason\": text}");
        const std::string& text = reason->get_ref<const std::string&>();
        std::string why;
        const auto outcome = PlayerAdmin(c.service).Suspend(*id, text, why);
        // Suspended, but its sessions could not be ended: the change stands and is audited.
        if (outcome == PlayerAdmin::Outcome::Fault && !why.empty()) c.Audit("player.suspend", std::to_string(*id), text);
        if (outcome != PlayerAdmin::Outcome::Done) return Failure(outcome, why);
        if (!c.Audit("player.suspend", std::to_string(*id), text)) return AdminContext::AuditFailed();
        return AdminAnswer::Json({{"id", *id}, {"suspended", true}});
    });
    routes.Add("POST", "/admin/api/players/{id}/restore", AdminAccess::Admin, [](const AdminRequest& r, AdminContext& c) {
        const auto id = PlayerId(r);
        if (!id) return AdminAnswer::Error(400, "bad_request", "a player's id is a positive number");
        std::string why;
        const auto outcome = PlayerAdmin(c.service).Restore(*id, why);
        if (outcome != PlayerAdmin::Outcome::Done) return Failure(outcome, why);
        if (!c.Audit("player.restore", std::to_string(*id))) return AdminContext::AuditFailed();
        return AdminAnswer::Json({{"id", *id}, {"suspended", false}});
    });
}

}  // namespace bh::server
