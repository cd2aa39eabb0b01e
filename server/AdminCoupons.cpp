// The coupon routes of the admin listener: the list with uses, one coupon with each serial code's
// state, a new coupon (single, for listed accounts, or a serial batch), an early end and a serial
// batch's codes as a CSV file. The rules are CouponAdmin's; this file maps them onto HTTP, checks
// the path's coupon id and writes the audit row of each change. The codes themselves (the detail
// and the CSV) need the admin role: whoever holds them can redeem them.
#include <functional>
#include <string>

#include "server/AdminRoutes.h"
#include "service/BackendService.h"
#include "service/CouponAdmin.h"
#include "service/Operation.h"

namespace bh::server {
namespace {

using json = nlohmann::json;

ops::Answer InStore(AdminContext& context, std::string_view what, bool writes,
                    const std::function<ops::Answer(ops::Request&)>& work) {
    return CouponAdmin::InStore(context.service, what, writes, work);
}

AdminAnswer ToAnswer(ops::Answer answer) {
    if (answer.status < 400) return AdminAnswer::Json(std::move(answer.body), answer.status);
    AdminAnswer error = AdminAnswer::Error(answer.status, answer.errorCode, answer.message);
    if (answer.body.is_object() && answer.body.contains("field")) error.body["field"] = answer.body["field"];
    return error;
}

std::string AuditDetail(const NewCoupon& c, const json& made) {
    json detail = {{"kind", c.kind}, {"title", c.title}, {"reward", c.reward}, {"starts", made.value("starts", json())},
                   {"ends", made.value("ends", json())}, {"perPlayerLimit", c.perPlayerLimit}};
    if (c.totalLimit > 0) detail["totalLimit"] = c.totalLimit;
    if (c.kind == "serial") detail["codes"] = made.contains("codes") ? made["codes"]["total"] : json(c.codes.size());
    else detail["code"] = made.value("code", "");
    if (c.kind == "player") detail["players"] = c.players.size();
    return detail.dump();
}

AdminAnswer ListCoupons(const AdminRequest&, AdminContext& context) {
    return ToAnswer(InStore(context, "admin coupon list", false, [](ops::Request& r) { return CouponAdmin::List(r); }));
}

AdminAnswer CouponDetail(const AdminRequest& request, AdminContext& context) {
    const std::string& uuid = request.Param("uuid");
    return ToAnswer(InStore(context, "admin coupon detail", false,
                            [&](ops::Request& r) { return CouponAdmin::Detail(r, uuid); }));
}

AdminAnswer CreateCoupon(const AdminRequest& request, AdminContext& context) {
    NewCoupon coupon;
    if (auto refused = CouponAdmin::Read(request.body, context.service.NowMs(), coupon))
        return ToAnswer(CouponAdmin::Refused(*refused));
    ops::Answer made = InStore(context, "admin coupon create", true,
                               [&](ops::Request& r) { return CouponAdmin::Create(r, coupon); });
    if (made.status != 201) return ToAnswer(std::move(made));
    if (!context.Audit("coupon.create", made.body.value("uuid", ""), AuditDetail(coupon, made.body)))
        return AdminContext::AuditFailed();
    return ToAnswer(std::move(made));
}

AdminAnswer EndCoupon(const AdminRequest& request, AdminContext& context) {
    const std::string& uuid = request.Param("uuid");
    ops::Answer ended = InStore(context, "admin coupon end", true, [&](ops::Request& r) { return CouponAdmin::End(r, uuid); });
    if (ended.status != 200) return ToAnswer(std::move(ended));
    if (!context.Audit("coupon.end", uuid, ended.body.value("title", ""))) return AdminContext::AuditFailed();
    return ToAnswer(std::move(ended));
}

AdminAnswer ExportCodes(const AdminRequest& request, AdminContext& context) {
    const std::string& uuid = request.Param("uuid");
    ops::Answer csv = InStore(context, "admin coupon codes", false,
                              [&](ops::Request& r) { return CouponAdmin::CodesCsv(r, uuid); });
    if (csv.status != 200) return ToAnswer(std::move(csv));
    // Handing the codes out is recorded as a change would be: they are worth what they grant.
    if (!context.Audit("coupon.export", uuid, csv.body.value("title", ""))) return AdminContext::AuditFailed();
    AdminAnswer file = AdminAnswer::File("text/csv; charset=utf-8", csv.body["csv"].get<std::string>());
    file.headers.emplace_back("Content-Disposition", "attachment; filename=\"coupon-" + uuid + "-codes.csv\"");
    file.headers.emplace_back("Cache-Control", "no-store");
    return file;
}

}  // namespace

void RegisterCouponRoutes(AdminRoutes& routes) {
    routes.Add("GET", "/admin/api/coupons", AdminAccess::Viewer, ListCoupons);
    routes.Add("POST", "/admin/api/coupons", AdminAccess::Admin, CreateCoupon);
    routes.Add("GET", "/admin/api/coupons/{uuid}", AdminAccess::Admin, CouponDetail);
    routes.Add("POST", "/admin/api/coupons/{uuid}/end", AdminAccess::Admin, EndCoupon);
    routes.Add("GET", "/admin/api/coupons/{uuid}/codes.csv", AdminAccess::Admin, ExportCodes);
}

}  // namespace bh::server
