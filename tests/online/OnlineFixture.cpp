/*
 * Reads the service's database file over a separate read-only connection opened per call, so tests
 * check stored rows without a client.
 */
#include "online/OnlineFixture.h"

#include <sqlite3.h>

namespace bh::test {

std::vector<std::string> OnlineInstallation::Query(const std::string& sql) const {
    sqlite3* db = nullptr;
    std::vector<std::string> values;
    if (sqlite3_open_v2((dir / BACKEND_DB_FILE_NAME).c_str(), &db, SQLITE_OPEN_READONLY, nullptr) != SQLITE_OK) {
        ADD_FAILURE() << "cannot open the service database";
        // SQLite usually hands back a handle even when opening fails, and it still needs closing.
        sqlite3_close(db);
        return values;
    }
    sqlite3_stmt* stmt = nullptr;
    if (sqlite3_prepare_v2(db, sql.c_str(), -1, &stmt, nullptr) != SQLITE_OK) ADD_FAILURE() << sqlite3_errmsg(db);
    // A failed prepare leaves stmt null, so the result stays empty.
    while (stmt && sqlite3_step(stmt) == SQLITE_ROW) {
        const unsigned char* text = sqlite3_column_text(stmt, 0);
        // Copied at once, since the next step invalidates the pointer.
        values.emplace_back(text ? reinterpret_cast<const char*>(text) : "<null>");
    }
    sqlite3_finalize(stmt);
    sqlite3_close(db);
    return values;
}

}  // namespace bh::test
