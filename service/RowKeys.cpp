#include "service/RowKeys.h"

#include <utility>

#include "service/Operation.h"
#include "service/Sql.h"

namespace bh {
namespace {

// The key connection's address: its own commits need not wait for the disk. A key it hands out is
// durable before any row that holds it, since that row's commit flushes the log past the key's.
std::string KeyConnectionUrl(const std::string& url) {
    return url + (url.find('?') == std::string::npos ? "?" : "&") + "options=-c%20synchronous_commit%3Doff";
}

}  // namespace

RowKeys::RowKeys(Clock c) : clock(std::move(c)) {}
RowKeys::~RowKeys() = default;

bool RowKeys::KeyMaking(std::string_view op) {
    return op == "login.federation" || op == "login.device" || op == "table.insert";
}

bool RowKeys::Start(SqlDatabase& db) {
    SqlStatement keys = db.Prepare(
        db.Dialect() == SqlDialect::Postgres
            ? "INSERT INTO row_keys(name, last_ms) SELECT 'inDate', COALESCE(MAX(m), 0) FROM "
              "(SELECT MAX(in_date_ms) AS m FROM users UNION ALL SELECT MAX(in_date_ms) FROM score_rows) k "
              "ON CONFLICT DO NOTHING"
            : "INSERT OR IGNORE INTO row_keys(name, last_ms) SELECT 'inDate', COALESCE(MAX(m), 0) FROM "
              "(SELECT MAX(in_date_ms) AS m FROM users UNION ALL SELECT MAX(in_date_ms) FROM score_rows)");
    return keys.Run();
}

std::string RowKeys::Next(ops::Request& r, int64_t& ms) {
    if (r.reservedKeyMs > 0 && r.writes) {
        ms = std::exchange(r.reservedKeyMs, 0);
        return ops::IsoUtc(ms);
    }
    SqlStatement next = r.db.Prepare(
        r.Dialect("UPDATE row_keys SET last_ms = MAX(last_ms + 1, ?) WHERE name = 'inDate' RETURNING last_ms",
                  "UPDATE row_keys SET last_ms = GREATEST(last_ms + 1, ?) WHERE name = 'inDate' RETURNING last_ms"));
    next.Bind(1, r.nowMs);
    if (!r.writes || !next.Step()) {
        r.failed = true;
        ms = r.nowMs;
        return ops::IsoUtc(ms);
    }
    ms = next.ColumnInt(0);
    next.Run();
    return ops::IsoUtc(ms);
}

bool RowKeys::OpenKeyConnection(const std::string& databaseUrl, std::string& error) {
    keys = SqlDatabase::OpenPostgres(KeyConnectionUrl(databaseUrl), error);
    return keys != nullptr;
}

int64_t RowKeys::Reserve() {
    std::lock_guard lock(keysMutex);
    // A second try: the first use after the database came back finds the old link broken and drops it.
    for (int attempt = 0; attempt < 2; ++attempt) {
        SqlStatement next =
            keys->Prepare("UPDATE row_keys SET last_ms = GREATEST(last_ms + 1, ?) WHERE name = 'inDate' RETURNING last_ms");
        next.Bind(1, ops::ClockMs(clock));
        if (next.Step()) {
            const int64_t ms = next.ColumnInt(0);
            next.Run();
            return ms;
        }
    }
    return 0;
}

}  // namespace bh
