#include "service/GameLogs.h"

#include <algorithm>
#include <string>

#include "kit/Text.h"
#include "service/Sql.h"

namespace bh {

using namespace ops;

namespace {

bool IsWordChar(char c) {
    return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '_';
}

}  // namespace

Answer GameLogs::Insert(Request& r, const json& args) {
    std::string why, logType;
    if (!ArgString(args, "logType", 64, logType, why)) return BadParameter(why);
    if (logType.empty() || !std::all_of(logType.begin(), logType.end(), IsWordChar))
        return BadParameter("\"logType\" must be 1 to 64 of A-Z, a-z, 0-9 and _");
    const json* values = Arg(args, "values");
    if (values == nullptr || !values->is_object() || values->size() > 16)
        return BadParameter("\"values\" must be an object of at most 16 entries");
    for (const auto& [key, value] : values->items()) {
        if (key.empty() || key.size() > 64 || !DecodeUtf8(key)) return BadParameter("a key of \"values\" is malformed");
        const bool text = value.is_string() && value.get_ref<const std::string&>().size() <= 1024 &&
                          DecodeUtf8(value.get_ref<const std::string&>());
        if (!text && !value.is_number_integer() && !value.is_boolean())
            return BadParameter("\"values\"." + key + " must be a text of at most 1024 bytes, an integer or a bool");
    }
    SqlStatement add = r.db.Prepare("INSERT INTO game_logs(user_id, log_type, content, created_ms) VALUES(?, ?, ?, ?)");
    add.Bind(1, r.userId).Bind(2, logType).Bind(3, values->dump()).Bind(4, r.nowMs);
    if (!add.Run()) return ServerFault();
    return Ok(json::object(), 204);
}

}  // namespace bh
