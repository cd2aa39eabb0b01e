// The admin listener's routes of the console itself: the page's files at "/" (public: the page
// logs in through the API) and the figures of the last hour (server/MetricsHistory.h).
#include <algorithm>

#include "server/AdminRoutes.h"
#include "server/ConsoleFiles.h"
#include "server/ServerCore.h"
#include "service/BackendService.h"

namespace bh::server {

void RegisterConsoleRoutes(AdminRoutes& routes) {
    routes.Add("GET", "/admin/api/metrics/history", AdminAccess::Viewer, [](const AdminRequest& r, AdminContext& c) {
        const std::string text = r.Query("minutes", "60");
        const bool digits = !text.empty() && text.size() <= 4 &&
                            std::all_of(text.begin(), text.end(), [](char d) { return d >= '0' && d <= '9'; });
        if (!digits || std::stoi(text) < 1)
            return AdminAnswer::Error(400, "bad_request", "minutes must be a whole number from 1 to 60");
        if (!c.core.history) return AdminAnswer::Error(503, "figures", "the figures are not kept by this server");
        return AdminAnswer::Json(c.core.history->History(std::min(60, std::stoi(text)), c.service.NowMs()));
    });
    // The page's files: "/", "/console.js", ..., "/vendor/uplot/uPlot.iife.min.js". Patterns of their
    // own shape, so that they never answer for a path of the API (a change sent to an unknown API
    // path stays a 404, not a 405 of a file route).
    const AdminHandler file = [](const AdminRequest& r, AdminContext&) {
        const ConsoleAnswer found = ServeConsoleFile(r.path, "");
        AdminAnswer a = found.status == 200 ? AdminAnswer::File(std::string(found.contentType), std::string(found.body))
                                            : AdminAnswer::Error(404, "not_found", "no such page");
        // The listener sets the other safety headers and its own Cache-Control; the page's policy
        // lets it load its own script and style, and nothing else.
        for (const auto& [name, value] : found.headers)
            if (name == "Content-Security-Policy" || name == "ETag") a.headers.emplace_back(name, value);
        return a;
    };
    routes.Add("GET", "/", AdminAccess::Public, file);
    routes.Add("GET", "/{file}", AdminAccess::Public, file);
    routes.Add("GET", "/vendor/{library}/{file}", AdminAccess::Public, file);
}

}  // namespace bh::server
