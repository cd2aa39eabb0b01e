// The service's coupons: the list (with whether each is past its last day), and a use, of a single
// code shared by many players (up to its number of uses, once per player) or of a serial code used
// once by one player; the example coupons seeded at the open of a development store. Owns the coupons, coupon_serials and
// coupon_uses rows; not the reward it names (the game pays it) nor the transaction (StorePool).
#pragma once

#include <nlohmann/json.hpp>

#include "service/Operation.h"

namespace bh {

class SqlDatabase;

class Coupons {
public:
    ops::Answer List(ops::Request& r);
    ops::Answer Use(ops::Request& r, const nlohmann::json& args);

    // At the open, on the first connection, with `examples`: the example coupons and serial codes,
    // where missing. False on failure (the connection's LastError says why).
    static bool Seed(SqlDatabase& db, bool examples);

private:
    ops::Answer RecordUse(ops::Request& r, const std::string& coupon, const std::string& code, const std::string& title);
    bool UsedBefore(ops::Request& r, const std::string& coupon);
};

}  // namespace bh
