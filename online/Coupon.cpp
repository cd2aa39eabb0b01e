#include "online/Coupon.h"

#include <memory>
#include <string>

#include "online/BackEndManager.h"
#include "platform/Backend.h"
#include "engine/TextInput.h"
#include "kit/PrintableText.h"

namespace bh {

// Both controls answer in a later frame, through the backend's completions: the frame that takes
// the press never waits for a server.
void Coupon::OnClickCouponList() {
    std::weak_ptr<bool> life = alive;
    backend.GetCouponList([life](BackendReturnObject result) {
        if (life.expired() || !*life.lock()) return;
        LogCouponList(result);
    });
}

void Coupon::LogCouponList(const BackendReturnObject& result) {
    if (!result.IsSuccess()) return;
    const nlohmann::json& value = result.GetReturnValuetoJSON();
    const auto rows = value.is_object() ? value.find("rows") : value.end();
    if (rows == value.end() || !rows->is_array()) {
        Log::Warning("Coupon: the coupon list has no rows array - " + RedactedResult(result));
        return;
    }
    for (const nlohmann::json& row : *rows)
        for (const char* column : {"title", "uuid", "type", "old"})
            Log::Debug(TypedColumnText(row, column).value_or(std::string{}));
    Log::Debug("total coupon count: " + std::to_string(rows->size()));
}

std::string Coupon::FailureLine(std::string_view message) {
    struct Phrase {
        std::string_view contained;
        std::string_view line;
    };
    static constexpr Phrase PHRASES[] = {
        {"이미 사용되었거나", "시리얼 쿠폰 중복 사용"},
        {"전부 사용 된 쿠폰입니다", "기간 만료 또는 모두 회수된 단일쿠폰"},
        {"이미 사용하신 쿠폰입니다.", "한 명의 게이머가 단일 쿠폰을 두번 이상 사용 시도한 경우"},
    };
    for (const Phrase& p : PHRASES)
        if (message.find(p.contained) != std::string_view::npos) return std::string(p.line);
    return "서버 공통 에러 발생: " + text::Printable(message);
}

void Coupon::OnClickUseCoupon() {
    const std::string code = couponNum ? couponNum->GetText() : std::string{};
    std::weak_ptr<bool> life = alive;
    backend.UseCoupon(code, [life](BackendReturnObject result) {
        if (life.expired() || !*life.lock()) return;
        Log::Debug(RedactedResult(result));
        if (result.IsSuccess())
            Log::Debug("coupon has used successfully");
        else
            Log::Debug(FailureLine(result.GetMessage()));
    });
}

void Coupon::OnDestroy() { *alive = false; }

}  // namespace bh
