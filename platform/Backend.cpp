#include "platform/Backend.h"

#include <deque>

namespace bh {

BackendReturnObject::BackendReturnObject(std::string statusCode_, std::string errorCode_, std::string message_,
                                         nlohmann::json value, std::string inDate_)
    : statusCode(std::move(statusCode_)), errorCode(std::move(errorCode_)), message(std::move(message_)),
      returnValue(value.is_null() ? nlohmann::json::object() : std::move(value)), inDate(std::move(inDate_)) {}

bool BackendReturnObject::IsSuccess() const { return statusCode.size() == 3 && statusCode[0] == '2'; }
bool BackendReturnObject::IsServerError() const { return statusCode.size() == 3 && statusCode[0] == '5'; }

std::string BackendReturnObject::ToString() const {
    return "StatusCode : " + statusCode + ", ErrorCode : " + errorCode + ", Message : " + message +
           ", ReturnValue : " + returnValue.dump();
}

void BackendReturnObject::Clear() { *this = BackendReturnObject(); }

std::optional<std::string> TypedColumnText(const nlohmann::json& row, std::string_view column) {
    if (!row.is_object()) return std::nullopt;
    auto it = row.find(column);
    if (it == row.end() || !it->is_object() || it->empty()) return std::nullopt;
    const nlohmann::json& value = it->begin().value();
    if (value.is_string()) return value.get<std::string>();
    return value.dump();
}

Param& Param::Add(const std::string& key, int32_t value) { values[key] = value; return *this; }
Param& Param::Add(const std::string& key, int64_t value) { values[key] = value; return *this; }
Param& Param::Add(const std::string& key, bool value) { values[key] = value; return *this; }
Param& Param::Add(const std::string& key, std::string value) { values[key] = std::move(value); return *this; }

std::string ErrorInfo::ToString() const {
    if (IsSuccess()) return "Success";
    return std::to_string(static_cast<int32_t>(category)) + " : " + reason;
}

const SessionInfo& SessionInfo::None() {
    static const SessionInfo none;
    return none;
}

// Placeholder until the embedded service lands: every call fails with "503".
struct Backend::Impl {
    std::deque<std::pair<BackendCallback, BackendReturnObject>> queue;
};

namespace {
BackendReturnObject Unavailable() { return {"503", "ServiceUnavailable", "backend not available", {}}; }
}  // namespace

Backend::Backend(Config) : impl(std::make_unique<Impl>()) {}
Backend::~Backend() = default;

BackendReturnObject Backend::Call(const std::string&, nlohmann::json) { return Unavailable(); }
void Backend::CallAsync(std::string, nlohmann::json, BackendCallback completion) {
    impl->queue.emplace_back(std::move(completion), Unavailable());
}

void Backend::Initialize(BackendCallback completion) { CallAsync("init", {}, std::move(completion)); }
BackendReturnObject Backend::GetServerTime() { return Call("time", {}); }
void Backend::GetServerTime(BackendCallback completion) { CallAsync("time", {}, std::move(completion)); }
void Backend::LoginWithTheBackendToken(BackendCallback completion) { CallAsync("login.token", {}, std::move(completion)); }
bool Backend::HasStoredToken() const { return false; }
void Backend::SaveToken(const BackendReturnObject&) {}
BackendReturnObject Backend::AuthorizeFederation(const std::string&, FederationType, const std::string&) {
    return Unavailable();
}
void Backend::Logout() { sessionToken.clear(); }
void Backend::GetUserInfo(BackendCallback completion) { CallAsync("user.info", {}, std::move(completion)); }
BackendReturnObject Backend::CheckNicknameDuplication(const std::string&) { return Unavailable(); }
void Backend::UpdateNickname(const std::string&, BackendCallback completion) { CallAsync("", {}, std::move(completion)); }
void Backend::GetMyData(const std::string&, BackendCallback completion) { CallAsync("", {}, std::move(completion)); }
void Backend::Insert(const std::string&, const Param&, BackendCallback completion) { CallAsync("", {}, std::move(completion)); }
void Backend::Update(const std::string&, const std::string&, const Param&, BackendCallback completion) {
    CallAsync("", {}, std::move(completion));
}
void Backend::GetRankList(const std::string&, int32_t, BackendCallback completion) { CallAsync("", {}, std::move(completion)); }
void Backend::GetMyRank(const std::string&, int32_t, BackendCallback completion) { CallAsync("", {}, std::move(completion)); }
void Backend::InsertLog(const std::string&, const Param&, BackendCallback completion) { CallAsync("", {}, std::move(completion)); }
BackendReturnObject Backend::GetCouponList() { return Unavailable(); }
BackendReturnObject Backend::UseCoupon(const std::string&) { return Unavailable(); }
BackendReturnObject Backend::GetChatStatus() { return Unavailable(); }
BackendReturnObject Backend::GetChannelList(ChannelType) { return Unavailable(); }
void Backend::JoinChannel(ChannelType, const std::string&, uint16_t, const std::string&, ErrorInfo& error) {
    error = {ErrorCategory::NotConnected, "backend not available"};
}
void Backend::LeaveChannel(ChannelType) {}
void Backend::ChatToChannel(ChannelType, const std::string&) {}
void Backend::Poll() {}

std::size_t Backend::DispatchCompletions() {
    if (impl->queue.empty()) return 0;
    std::deque<std::pair<BackendCallback, BackendReturnObject>> ready;
    ready.swap(impl->queue);
    for (auto& [completion, result] : ready)
        if (completion) completion(std::move(result));
    return ready.size();
}
void Backend::WaitForPending() {}
std::size_t Backend::PendingCount() const { return impl->queue.size(); }

}  // namespace bh
