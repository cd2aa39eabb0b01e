// The coupon controls: a text input for a code, a control that lists the coupons the backend offers
// and one that redeems the typed code. Both report to the debug log only; what a coupon grants
// stays with the backend, and nothing on the device changes.
#pragma once

#include <string_view>

#include "engine/Engine.h"

namespace bh {

class Backend;
class InputField;

class Coupon : public Behaviour {
public:
    explicit Coupon(Backend& client) : backend(client) {}

    InputField* couponNum = nullptr;  // set in the scene

    void OnClickCouponList();
    void OnClickUseCoupon();

    // The log line for a failed use's message: the first phrase of the table that it contains.
    static std::string FailureLine(std::string_view message);

private:
    Backend& backend;
};

}  // namespace bh
