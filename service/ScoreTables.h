// The service's tables and the rank built on them: the "Score" table (a player's one row, read,
// inserted and raised; the column keeps the best value) and its rank (live, highest score first;
// equal scores share a rank, the earlier update listed first), answered by the Redis rank index when
// there is one and it is whole, else by the store's own query, with the count of each; a score
// beyond what the balance allows is refused and the account flagged (FairRank). Owns the score_rows
// rows and the rank index; not the connection or the transaction (StorePool), nor the row keys it
// takes (RowKeys), nor the bound itself (FairRank).
#pragma once

#include <nlohmann/json.hpp>

#include <atomic>
#include <chrono>
#include <cstdint>
#include <memory>
#include <vector>

#include "service/BackendService.h"
#include "service/Operation.h"
#include "service/RankIndex.h"

namespace bh {

class ScoreTables {
public:
    explicit ScoreTables(const BackendServiceConfig& config);
    ~ScoreTables();
    ScoreTables(const ScoreTables&) = delete;
    ScoreTables& operator=(const ScoreTables&) = delete;

    ops::Answer Mine(ops::Request& r, const nlohmann::json& args);
    ops::Answer Insert(ops::Request& r, const nlohmann::json& args);
    ops::Answer Update(ops::Request& r, const nlohmann::json& args);
    ops::Answer RankList(ops::Request& r, const nlohmann::json& args);
    ops::Answer RankMine(ops::Request& r, const nlohmann::json& args);

    // Every Score row, in one consistent read on `store` (the index's rebuild).
    static bool LoadRows(SqlDatabase& store, std::vector<RankEntry>& rows);
    // With Redis: the index answers the rank from now on; stopped before the store's pool goes.
    void UseIndex(std::unique_ptr<RankIndex> index);
    void StopIndex();
    // A Score row the store has committed: the index follows, or is marked for a rebuild.
    void Committed(const RankEntry& row);
    bool IndexReady(std::chrono::milliseconds within);
    BackendService::RankAnswers AnswerCounts() const { return {fromIndex.load(), fromStore.load()}; }

private:
    // A score beyond what the balance allows since the account's first contact: refused, flagged.
    ops::Answer CheckFair(ops::Request& r, int64_t score);
    ops::Answer IndexAnswer(ops::Request& r, const RankIndexPage& page);

    const BackendServiceConfig& config;
    std::unique_ptr<RankIndex> rankIndex;  // its keeper reads the store through the pool
    std::atomic<int64_t> fromIndex{0};
    std::atomic<int64_t> fromStore{0};
};

}  // namespace bh
