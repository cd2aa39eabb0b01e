// The coupon controls: a text input for a code, a control that lists the coupons the backend offers
// and one that redeems the typed code. Both report to the debug log only; what a coupon grants
// stays with the backend, and nothing on the device changes. The answers arrive in later frames.
#pragma once

#include <memory>
#include <string>
#include <string_view>

#include "engine/Engine.h"

namespace bh {

class Backend;
class BackendReturnObject;
class InputField;

class Coupon : public Behaviour {
public:
    explicit Coupon(Backend& client) : backend(client) {}

    InputField* couponNum = nullptr;  // set in the scene

    void OnClickCouponList();
    void OnClickUseCoupon();

    // The log line for a failed use's message: the first phrase of the table that it contains.
    static std::string FailureLine(std::string_view message);

protected:
    void OnDestroy() override;

private:
    static void LogCouponList(const BackendReturnObject& result);

    Backend& backend;
    // Completions check it: the panel may be gone before its answer arrives.
    std::shared_ptr<bool> alive = std::make_shared<bool>(true);
};

}  // namespace bh
