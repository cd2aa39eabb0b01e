// The check of a written score against the fastest progress the balance allows: the table of the
// earliest play time at which each count of stages can be cleared (made from the balance by
// fair_rank_gen, built into the service as text) and the margin granted on top. Owns the table's
// reading and the bound; the service asks it before a Score row is written and flags the account
// when it refuses. Knows nothing of the game's code.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace bh {

class SqlDatabase;

// The margin: the play time counted is the time since the account's first contact plus a tenth of
// it plus two minutes (clocks, the model's rounding), and two stages more are allowed.
inline constexpr int64_t FAIR_RANK_TIME_MARGIN_PERCENT = 10;
inline constexpr int64_t FAIR_RANK_TIME_MARGIN_MS = 120 * 1000;
inline constexpr int64_t FAIR_RANK_STAGE_MARGIN = 2;
inline constexpr const char* SCORE_REFUSED_CATEGORY = "ScoreAboveBound";

class FairRankTable {
public:
    // Reads "stages,seconds" lines (a '#' line first), stages 1, 2, ... in order, seconds never
    // falling. False with `error` naming the line otherwise.
    bool Parse(std::string_view text, std::string& error);
    // The built-in table (the build's copy of data/FairRankBound.csv).
    static const FairRankTable& BuiltIn();

    // The most stages the balance lets a player clear in `elapsedMs` of play, without the margin.
    int64_t StagesWithin(int64_t elapsedMs) const;
    // The highest score accepted `elapsedMs` after the account's first contact (the margin included).
    int64_t AllowedScore(int64_t elapsedMs) const;
    std::size_t Rows() const { return secondsFor.size(); }

private:
    std::vector<int64_t> secondsFor;  // [k]: the earliest second at which k + 1 stages are cleared
};

struct FairScoreCheck {
    bool refused = false;
    int64_t allowed = 0;
    int64_t elapsedMs = 0;
};

// Inside a writing transaction: whether `score` from `user` is within the bound; a refused one
// flags the account (account_flags) with what was written and what was allowed.
FairScoreCheck CheckFairScore(SqlDatabase& db, int64_t user, int64_t score, int64_t nowMs, bool& storeFailed);

}  // namespace bh
