// The service's log entries: a player's typed entry ("log.insert"), its type a word and its values
// a small flat object of texts, integers and bools, checked and kept with its time. Owns the
// game_logs rows; never reads them back to a player, and owns no transaction (StorePool).
#pragma once

#include <nlohmann/json.hpp>

#include "service/Operation.h"

namespace bh {

class GameLogs {
public:
    ops::Answer Insert(ops::Request& r, const nlohmann::json& args);
};

}  // namespace bh
