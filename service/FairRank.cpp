#include "service/FairRank.h"

#include <algorithm>
#include <charconv>

#include "service/Sql.h"

namespace bh {

extern const char* const FAIR_RANK_TABLE_TEXT;

namespace {

bool ReadNumber(std::string_view text, int64_t& out) {
    const auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), out);
    return ec == std::errc() && end == text.data() + text.size();
}

}  // namespace

bool FairRankTable::Parse(std::string_view text, std::string& error) {
    std::vector<int64_t> rows;
    std::size_t lineNumber = 0;
    while (!text.empty()) {
        const std::size_t end = text.find('\n');
        std::string_view line = text.substr(0, end);
        text = end == std::string_view::npos ? std::string_view() : text.substr(end + 1);
        ++lineNumber;
        if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
        if (lineNumber == 1 && !line.empty() && line.front() == '#') continue;
        if (line.empty() && text.empty()) break;
        const std::size_t comma = line.find(',');
        int64_t stages = 0, seconds = 0;
        if (comma == std::string_view::npos || !ReadNumber(line.substr(0, comma), stages) ||
            !ReadNumber(line.substr(comma + 1), seconds)) {
            error = "line " + std::to_string(lineNumber) + ": not \"stages,seconds\"";
            return false;
        }
        if (stages != static_cast<int64_t>(rows.size()) + 1 || seconds < 0 || (!rows.empty() && seconds < rows.back())) {
            error = "line " + std::to_string(lineNumber) + ": stages must count up from 1 and seconds never fall";
            return false;
        }
        rows.push_back(seconds);
    }
    if (rows.empty()) {
        error = "the table has no rows";
        return false;
    }
    secondsFor = std::move(rows);
    return true;
}

const FairRankTable& FairRankTable::BuiltIn() {
    static const FairRankTable table = [] {
        FairRankTable t;
        std::string error;
        // The build checks the file (a test parses it); a table that does not read allows nothing
        // above the first stage rather than everything.
        if (!t.Parse(FAIR_RANK_TABLE_TEXT, error)) t.secondsFor = {0};
        return t;
    }();
    return table;
}

int64_t FairRankTable::StagesWithin(int64_t elapsedMs) const {
    const int64_t seconds = std::max<int64_t>(0, elapsedMs) / 1000;
    // The rows whose earliest second has come.
    return std::upper_bound(secondsFor.begin(), secondsFor.end(), seconds) - secondsFor.begin();
}

int64_t FairRankTable::AllowedScore(int64_t elapsedMs) const {
    const int64_t elapsed = std::max<int64_t>(0, elapsedMs);
    const int64_t counted = elapsed + elapsed / 100 * FAIR_RANK_TIME_MARGIN_PERCENT + FAIR_RANK_TIME_MARGIN_MS;
    return StagesWithin(counted) + FAIR_RANK_STAGE_MARGIN;
}

FairScoreCheck CheckFairScore(SqlDatabase& db, int64_t user, int64_t score, int64_t nowMs, bool& storeFailed) {
    FairScoreCheck check;
    const FairRankTable& table = FairRankTable::BuiltIn();
    // The first stages are allowed from the first second (the margin).
    if (score <= FAIR_RANK_STAGE_MARGIN) return check;
    SqlStatement first = db.Prepare("SELECT in_date_ms FROM users WHERE id = ?");
    first.Bind(1, user);
    if (!first.Step()) {
        storeFailed = true;
        return check;
    }
    check.elapsedMs = nowMs - first.ColumnInt(0);
    check.allowed = table.AllowedScore(check.elapsedMs);
    if (score <= check.allowed) return check;
    check.refused = true;
    SqlStatement flag = db.Prepare("INSERT INTO account_flags(user_id, kind, detail, created_ms) VALUES(?, ?, ?, ?)");
    flag.Bind(1, user)
        .Bind(2, SCORE_REFUSED_CATEGORY)
        .Bind(3, "wrote " + std::to_string(score) + ", allowed " + std::to_string(check.allowed) + " after " +
                     std::to_string(check.elapsedMs / 1000) + " s")
        .Bind(4, nowMs);
    if (!flag.Run()) storeFailed = true;
    return check;
}

}  // namespace bh
