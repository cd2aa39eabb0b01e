#include "service/ScoreTables.h"

#include <algorithm>
#include <map>
#include <string>
#include <utility>

#include "service/FairRank.h"
#include "service/RowKeys.h"
#include "service/Sql.h"

namespace bh {

using namespace ops;

namespace {

constexpr const char* SCORE_TABLE = "Score";
constexpr const char* SCORE_COLUMN = "Score";

Answer CheckTable(const json& args) {
    std::string why, table;
    if (!ArgString(args, "table", 64, table, why)) return BadParameter(why);
    if (table != SCORE_TABLE) return Fail(404, "NotFoundException", "no table named " + table);
    return Ok();
}

bool ScoreValue(const json& args, int64_t& score, std::string& why) {
    const json* values = Arg(args, "values");
    if (values == nullptr || !values->is_object()) {
        why = "\"values\" must be an object";
        return false;
    }
    if (values->size() != 1 || !values->contains(SCORE_COLUMN)) {
        why = "\"values\" must hold the one column \"Score\"";
        return false;
    }
    return ArgInt(*values, SCORE_COLUMN, INT32_MIN, INT32_MAX, score, why);
}

Answer CheckRank(const json& args) {
    std::string why, uuid;
    if (!ArgString(args, "uuid", 64, uuid, why)) return BadParameter(why);
    if (uuid != SCORE_RANK_UUID) return Fail(404, "NotFoundException", "no rank with that uuid");
    return Ok();
}

json RankRow(SqlStatement& row, int64_t position) {
    json r = {{"score", N(row.ColumnInt(1))}, {"rank", N(row.ColumnInt(3))}, {"index", N(position - 1)},
              {"inDate", S(row.ColumnText(2))}};
    if (!row.ColumnIsNull(0)) r["nickname"] = S(row.ColumnText(0));
    return r;
}

// The rows in rank order (highest score first; equal scores share a rank, the earlier update is
// listed first), each with its rank; walked along the index on that order, so a page costs its
// length and its offset, not a sort of the whole table.
constexpr const char* RANK_PAGE =
    "SELECT u.nickname, s.score, s.in_date, "
    "(SELECT COUNT(*) FROM score_rows x WHERE x.score > s.score) + 1 "
    "FROM (SELECT score, updated_ms, in_date, user_id FROM score_rows INDEXED BY score_rank_order "
    "ORDER BY score DESC, updated_ms ASC, in_date ASC LIMIT ? OFFSET ?) s JOIN users u ON u.id = s.user_id "
    "ORDER BY s.score DESC, s.updated_ms ASC, s.in_date ASC";
constexpr const char* RANK_PAGE_POSTGRES =
    "SELECT u.nickname, s.score, s.in_date, "
    "(SELECT COUNT(*) FROM score_rows x WHERE x.score > s.score) + 1 "
    "FROM (SELECT score, updated_ms, in_date, user_id FROM score_rows "
    "ORDER BY score DESC, updated_ms ASC, in_date ASC LIMIT ? OFFSET ?) s JOIN users u ON u.id = s.user_id "
    "ORDER BY s.score DESC, s.updated_ms ASC, s.in_date ASC";

int64_t RankCount(Request& r) {
    SqlStatement count = r.db.Prepare("SELECT COUNT(*) FROM score_rows");
    return count.Step() ? count.ColumnInt(0) : 0;
}

Answer RankPage(Request& r, int64_t offset, int64_t limit, json& list) {
    SqlStatement rows = r.db.Prepare(r.Dialect(RANK_PAGE, RANK_PAGE_POSTGRES));
    rows.Bind(1, limit).Bind(2, offset);
    int64_t position = offset;
    while (rows.Step()) list.push_back(RankRow(rows, ++position));
    if (rows.Failed()) return ServerFault();
    return Ok();
}

// An index page's rows in the answer's shape, each player's nickname read from the store.
Answer IndexRows(Request& r, const RankIndexPage& page, json& list) {
    std::string ids;
    for (const RankIndexPage::Row& row : page.rows) ids += (ids.empty() ? "" : ",") + std::to_string(row.entry.user);
    const bool postgres = r.db.Dialect() == SqlDialect::Postgres;
    SqlStatement names = r.db.Prepare(r.Dialect("SELECT id, nickname FROM users WHERE id IN (SELECT value FROM json_each(?))",
                                                "SELECT id, nickname FROM users WHERE id = ANY(CAST(? AS BIGINT[]))"));
    names.Bind(1, postgres ? "{" + ids + "}" : "[" + ids + "]");
    std::map<int64_t, std::string> nicknames;
    while (names.Step())
        if (!names.ColumnIsNull(1)) nicknames[names.ColumnInt(0)] = names.ColumnText(1);
    if (names.Failed()) return ServerFault();
    for (const RankIndexPage::Row& row : page.rows) {
        json out = {{"score", N(row.entry.score)}, {"rank", N(row.rank)}, {"index", N(row.position - 1)},
                    {"inDate", S(row.entry.inDate)}};
        if (auto it = nicknames.find(row.entry.user); it != nicknames.end()) out["nickname"] = S(it->second);
        list.push_back(std::move(out));
    }
    return Ok();
}

}  // namespace

ScoreTables::ScoreTables(const BackendServiceConfig& settings) : config(settings) {}
ScoreTables::~ScoreTables() = default;

Answer ScoreTables::CheckFair(Request& r, int64_t score) {
    if (!config.checkScores) return Ok();
    const FairScoreCheck check = CheckFairScore(r.db, r.userId, score, r.nowMs, r.failed);
    if (r.failed) return ServerFault();
    if (!check.refused) return Ok();
    if (config.log)
        config.log(std::string("service: score refused (") + SCORE_REFUSED_CATEGORY + "): account " +
                   std::to_string(r.userId) + " wrote " + std::to_string(score) + ", at most " +
                   std::to_string(check.allowed) + " after " + std::to_string(check.elapsedMs / 1000) + " s");
    return Fail(403, "ForbiddenException", "the score is beyond what the game allows in the time played",
                json{{"category", SCORE_REFUSED_CATEGORY}});
}

Answer ScoreTables::Mine(Request& r, const json& args) {
    if (Answer a = CheckTable(args); a.status != 200) return a;
    SqlStatement rows = r.db.Prepare("SELECT in_date, score, updated_ms FROM score_rows WHERE user_id = ? ORDER BY in_date");
    rows.Bind(1, r.userId);
    json list = json::array();
    while (rows.Step())
        list.push_back({{SCORE_COLUMN, N(rows.ColumnInt(1))}, {"inDate", S(rows.ColumnText(0))},
                        {"updatedAt", S(IsoUtc(rows.ColumnInt(2)))}});
    if (rows.Failed()) return ServerFault();
    return Ok(json{{"rows", list}});
}

Answer ScoreTables::Insert(Request& r, const json& args) {
    if (Answer a = CheckTable(args); a.status != 200) return a;
    std::string why;
    int64_t score = 0;
    if (!ScoreValue(args, score, why)) return BadParameter(why);
    SqlStatement exists = r.db.Prepare("SELECT 1 FROM score_rows WHERE user_id = ?");
    exists.Bind(1, r.userId);
    if (exists.Step()) return Fail(409, "DuplicatedParameterException", "the player already has a row in Score");
    if (Answer a = CheckFair(r, score); a.status != 200) return a;
    int64_t inDateMs = 0;
    const std::string inDate = RowKeys::Next(r, inDateMs);
    SqlStatement add =
        r.db.Prepare("INSERT INTO score_rows(in_date, in_date_ms, user_id, score, updated_ms) VALUES(?, ?, ?, ?, ?)");
    add.Bind(1, inDate).Bind(2, inDateMs).Bind(3, r.userId).Bind(4, score).Bind(5, r.nowMs);
    if (!add.Run()) return ServerFault();
    r.rankWrite = RankEntry{r.userId, score, r.nowMs, inDate};
    Answer a = Ok(json{{"inDate", inDate}});
    a.inDate = inDate;
    return a;
}

Answer ScoreTables::Update(Request& r, const json& args) {
    if (Answer a = CheckTable(args); a.status != 200) return a;
    std::string why, inDate;
    int64_t score = 0;
    if (!ArgString(args, "inDate", 64, inDate, why)) return BadParameter(why);
    if (!ScoreValue(args, score, why)) return BadParameter(why);
    if (Answer a = CheckFair(r, score); a.status != 200) return a;
    // The column keeps the best value: a lower score changes nothing, not even the row's update
    // time (which orders equal scores).
    SqlStatement set = r.db.Prepare(
        r.Dialect("UPDATE score_rows SET updated_ms = CASE WHEN ?1 > score THEN ?2 ELSE updated_ms END, "
                  "score = MAX(score, ?1) WHERE in_date = ?3 AND user_id = ?4 RETURNING score, updated_ms",
                  "UPDATE score_rows SET updated_ms = CASE WHEN ?1 > score THEN ?2 ELSE updated_ms END, "
                  "score = GREATEST(score, ?1) WHERE in_date = ?3 AND user_id = ?4 RETURNING score, updated_ms"));
    set.Bind(1, score).Bind(2, r.nowMs).Bind(3, inDate).Bind(4, r.userId);
    if (!set.Step()) {
        if (set.Failed()) return ServerFault();
        return Fail(404, "NotFoundException", "no row of yours with that inDate");
    }
    const int64_t kept = set.ColumnInt(0);
    const int64_t updatedMs = set.ColumnInt(1);
    if (!set.Run()) return ServerFault();
    // A write that changed the row is the index's to take; one that kept the better value is not.
    if (kept == score && updatedMs == r.nowMs) r.rankWrite = RankEntry{r.userId, kept, updatedMs, inDate};
    return Ok(json::object(), 204);
}

Answer ScoreTables::IndexAnswer(Request& r, const RankIndexPage& page) {
    json list = json::array();
    if (Answer a = IndexRows(r, page, list); a.status != 200) return a;
    ++fromIndex;
    return Ok(json{{"rows", list}, {"totalCount", page.total}});
}

Answer ScoreTables::RankList(Request& r, const json& args) {
    if (Answer a = CheckRank(args); a.status != 200) return a;
    std::string why;
    int64_t limit = 0;
    if (!ArgInt(args, "limit", 1, 100, limit, why)) return BadParameter(why);
    if (rankIndex)
        if (const auto page = rankIndex->Top(limit)) return IndexAnswer(r, *page);
    ++fromStore;
    json list = json::array();
    if (Answer a = RankPage(r, 0, limit, list); a.status != 200) return a;
    return Ok(json{{"rows", list}, {"totalCount", RankCount(r)}});
}

Answer ScoreTables::RankMine(Request& r, const json& args) {
    if (Answer a = CheckRank(args); a.status != 200) return a;
    std::string why;
    int64_t gap = 0;
    if (!ArgInt(args, "gap", 0, 25, gap, why)) return BadParameter(why);
    if (rankIndex)
        if (const auto page = rankIndex->Around(r.userId, gap)) return IndexAnswer(r, *page);
    ++fromStore;
    // The player's position: the rows listed before theirs, plus one.
    SqlStatement mine = r.db.Prepare(
        "SELECT (SELECT COUNT(*) FROM score_rows x WHERE x.score > m.score) + "
        "(SELECT COUNT(*) FROM score_rows x WHERE x.score = m.score AND x.updated_ms < m.updated_ms) + "
        "(SELECT COUNT(*) FROM score_rows x WHERE x.score = m.score AND x.updated_ms = m.updated_ms "
        "AND x.in_date < m.in_date) + 1 FROM score_rows m WHERE m.user_id = ?");
    mine.Bind(1, r.userId);
    if (!mine.Step()) {
        if (mine.Failed()) return ServerFault();
        return Fail(404, "NotFoundException", "the player has no rank yet");
    }
    const int64_t position = mine.ColumnInt(0);
    const int64_t first = std::max<int64_t>(1, position - gap);
    json list = json::array();
    if (Answer a = RankPage(r, first - 1, position + gap - first + 1, list); a.status != 200) return a;
    return Ok(json{{"rows", list}, {"totalCount", RankCount(r)}});
}

bool ScoreTables::LoadRows(SqlDatabase& store, std::vector<RankEntry>& rows) {
    if (!store.Begin(false)) return false;
    // One statement: one consistent read of every row, whatever commits meanwhile.
    SqlStatement all = store.Prepare("SELECT user_id, score, updated_ms, in_date FROM score_rows");
    rows.clear();
    while (all.Step()) rows.push_back(RankEntry{all.ColumnInt(0), all.ColumnInt(1), all.ColumnInt(2), all.ColumnText(3)});
    const bool read = !all.Failed();
    if (!read || !store.Commit()) {
        store.Rollback();
        return false;
    }
    return true;
}

void ScoreTables::UseIndex(std::unique_ptr<RankIndex> index) { rankIndex = std::move(index); }

void ScoreTables::StopIndex() { rankIndex.reset(); }

void ScoreTables::Committed(const RankEntry& row) {
    if (rankIndex) rankIndex->Record(row);
}

bool ScoreTables::IndexReady(std::chrono::milliseconds within) { return rankIndex && rankIndex->WaitReady(within); }

}  // namespace bh
