// One shown ranking entry: the nickname, score and rank texts of a rank row as the backend read
// them. An entry made without values holds none (null), which a label shows as empty text.
// A plain record: the backend manager fills and caches entries, the ranking popup writes them.
#pragma once

#include <optional>
#include <string>

namespace bh {

struct RankItem {
    std::optional<std::string> nickname;
    std::optional<std::string> score;
    std::optional<std::string> rank;
};

}  // namespace bh
