// The operators' side of the coupons: a new coupon read from its JSON form and checked field by
// field, its creation (a single code for every player, a code for listed accounts only, or a batch
// of serial codes drawn from the system's CSPRNG), the list with the uses of each, an early end,
// and a serial batch's codes as CSV. Owns the rows of coupons, coupon_terms, coupon_players and
// coupon_serials that it writes; not the game's use of a code (Coupons), the transaction
// (BackendService::RunTransaction), the routes, the operator's rights or the audit (the admin listener).
#pragma once

#include <nlohmann/json.hpp>

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "service/Operation.h"

namespace bh {

class BackendService;

// The most serial codes one batch makes (or lists), and accounts one coupon names.
inline constexpr int64_t COUPON_BATCH_MAX_CODES = 10000;
inline constexpr int64_t COUPON_MAX_PLAYERS = 10000;
inline constexpr std::size_t COUPON_TITLE_MAX_CODE_POINTS = 60;

struct NewCoupon {
    std::string kind;  // "single", "player" or "serial"
    std::string title;
    nlohmann::json reward = nlohmann::json::object();
    int64_t startsMs = 0;
    int64_t endsMs = 0;
    int64_t totalLimit = 0;      // 0: no limit but the codes' (serial) or none (single, player)
    int64_t perPlayerLimit = 1;
    std::vector<std::string> codes;  // given codes; empty: generated (one, or `count` serial codes)
    int64_t count = 0;               // serial: how many codes to generate
    std::vector<std::string> players;  // "player": the account ids that may use it
};

// A refused field of a new coupon: its name (as the JSON form spells it) and why.
struct CouponFieldError {
    std::string field;
    std::string message;
};

class CouponAdmin {
public:
    // Runs `work` (one of the calls below) as one transaction of `service`'s store, SERIALIZABLE on
    // PostgreSQL when it writes; a store failure answers 500 "store".
    static ops::Answer InStore(BackendService& service, std::string_view what, bool writes,
                               const std::function<ops::Answer(ops::Request&)>& work);
    // Reads and checks a new coupon's JSON form at `nowMs`; the first refused field otherwise.
    static std::optional<CouponFieldError> Read(const nlohmann::json& form, int64_t nowMs, NewCoupon& out);
    // A refused form's answer: 400 {"field"}, the message naming the field.
    static ops::Answer Refused(const CouponFieldError& error);
    // Makes it: 201 with the coupon as List shows it (and its code when it has one), 400 naming a
    // listed account that does not exist, 409 naming a code another coupon holds.
    static ops::Answer Create(ops::Request& r, const NewCoupon& coupon);
    // Every coupon, newest first, with its terms, its state now and its uses:
    // {"coupons": [{"uuid", "kind", "title", "reward", "code", "starts", "ends", "totalLimit",
    //  "perPlayerLimit", "endedEarly", "state", "uses", "lastUse", "players", "codes", ...}]}.
    static ops::Answer List(ops::Request& r);
    // One coupon as List shows it, with each serial code's state ("codes": [{"code", "used",
    // "usedBy", "usedAt"}]); 404 for an unknown one.
    static ops::Answer Detail(ops::Request& r, std::string_view uuid);
    // Ends a coupon now: later uses are refused. 404 unknown, 409 already ended or an example coupon.
    static ops::Answer End(ops::Request& r, std::string_view uuid);
    // A serial batch's codes as CSV in the body's "csv" (code, used, used by, used at; one line a
    // code, in code order). 404 unknown, 409 for a coupon without serial codes.
    static ops::Answer CodesCsv(ops::Request& r, std::string_view uuid);

    // A CSV cell: quoted when it holds a comma, a quote or a line break, and with a leading ' when
    // it starts with = + - @ (or a tab or carriage return), so that no spreadsheet reads it as a formula.
    static std::string CsvCell(std::string_view value);
    // A time given as milliseconds since the epoch or as ISO 8601 text with its zone
    // ("2027-01-05T09:00:00Z", "...+09:00", fractions allowed) or a bare date (its midnight, UTC).
    static std::optional<int64_t> ParseTime(const nlohmann::json& value);
    // A serial code of 16 characters (80 random bits) of an alphabet without look-alikes (no 0, O,
    // 1 or I), in four groups of four ("7KQX-M3TZ-..."); empty when the random source failed.
    static std::string NewSerialCode();
};

}  // namespace bh
