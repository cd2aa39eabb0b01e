// The game's side of the coupons: the list (those offered to the caller, with whether each can no
// longer be used), and a use of a code: a shared code, a code for listed accounts only, or a serial
// code used once in all, each within its coupon's terms (start, end, an early end, total and
// per-player limits); and the example coupons seeded at the open of a development store, kept to
// their own simpler rules. Owns the uses (coupon_uses, coupon_redemptions, a serial code's taker);
// not the making of coupons (CouponAdmin), the reward a coupon names (recorded, never sent to the
// game) nor the transaction (StorePool).
#pragma once

#include <nlohmann/json.hpp>

#include <cstdint>
#include <optional>
#include <string>

#include "service/Operation.h"

namespace bh {

class SqlDatabase;
class SqlStatement;

class Coupons {
public:
    ops::Answer List(ops::Request& r);
    ops::Answer Use(ops::Request& r, const nlohmann::json& args);

    // At the open, on the first connection, with `examples`: the example coupons and serial codes,
    // where missing. False on failure (the connection's LastError says why).
    static bool Seed(SqlDatabase& db, bool examples);

private:
    // A coupon's terms as coupon_terms holds them.
    struct Terms {
        std::string kind;  // "single", "player", "serial"
        int64_t startsMs = 0;
        int64_t endsMs = 0;
        int64_t totalLimit = 0;  // 0: none
        int64_t perPlayerLimit = 1;
        std::optional<int64_t> endedMs;  // ended early
    };
    // The coupon a code names.
    struct Found {
        std::string uuid, title, code;
        bool serial = false;
        bool serialTaken = false;
        Terms terms;
    };
    // Reads the six terms columns from `first`; false when the coupon has none (an example coupon).
    static bool ReadTerms(const SqlStatement& row, int first, Found& f);
    ops::Answer UseOnTerms(ops::Request& r, const Found& f);
    ops::Answer RecordUse(ops::Request& r, const std::string& coupon, const std::string& code, const std::string& title);
    bool UsedBefore(ops::Request& r, const std::string& coupon);
};

}  // namespace bh
