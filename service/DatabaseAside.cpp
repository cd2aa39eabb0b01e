/*
 * Asks SQLite whether a file's content is sound and, if it is not, renames it and its side files
 * to a free name. The check closes its own connection before any rename, and everything but a
 * content fault counts as no fault, so the file then stays put. The main file moves first and the
 * side files follow under the same new base name.
 */
#include "service/DatabaseAside.h"

#include <sqlite3.h>

#include <array>
#include <ctime>
#include <memory>
#include <string_view>
#include <system_error>

namespace bh {
namespace {

namespace fs = std::filesystem;

// SQLite appends these to the full database file name; the search for a free name and the move
// both go through this list.
constexpr std::array<const char*, 3> SIBLINGS = {"-wal", "-shm", "-journal"};

struct Closer {
    void operator()(sqlite3* db) const { sqlite3_close(db); }
};
struct Finalizer {
    void operator()(sqlite3_stmt* stmt) const { sqlite3_finalize(stmt); }
};

// Extended codes keep the primary code in their low byte: 779, a corrupt index, masks to 11,
// SQLITE_CORRUPT.
bool IsContentError(int code) {
    const int primary = code & 0xff;
    return primary == SQLITE_NOTADB || primary == SQLITE_CORRUPT;
}

// Why the database in `file` cannot be read as one; empty when it can, or when what stops it is
// not its content.
std::string ContentFault(const fs::path& file) {
    // SQLite can hand back a handle even when opening fails, so it is owned before the result is
    // looked at. Opening without the create flag keeps a vanished file from being made anew.
    sqlite3* raw = nullptr;
    const int opened = sqlite3_open_v2(file.c_str(), &raw, SQLITE_OPEN_READWRITE, nullptr);
    std::unique_ptr<sqlite3, Closer> db(raw);
    if (opened != SQLITE_OK) return IsContentError(opened) ? std::string(sqlite3_errstr(opened)) : std::string();
    sqlite3_extended_result_codes(db.get(), 1);
    sqlite3_busy_timeout(db.get(), 2000);
    // The file may be about to move: closing must not write a journal into it.
    sqlite3_db_config(db.get(), SQLITE_DBCONFIG_NO_CKPT_ON_CLOSE, 1, nullptr);
    sqlite3_stmt* rawStmt = nullptr;
    // Opening reads little of the file, so content that is no database usually shows up here, at
    // prepare or at the first step. A lock that outlasts the two seconds ends as a code that is no
    // content error.
    int code = sqlite3_prepare_v2(db.get(), "PRAGMA quick_check", -1, &rawStmt, nullptr);
    // Declared after the connection and so destroyed before it; sqlite3_close refuses while a
    // statement is still open.
    std::unique_ptr<sqlite3_stmt, Finalizer> check(rawStmt);
    if (code == SQLITE_OK) code = sqlite3_step(check.get());
    if (code != SQLITE_ROW) return IsContentError(code) ? std::string(sqlite3_errmsg(db.get())) : std::string();
    const auto* text = reinterpret_cast<const char*>(sqlite3_column_text(check.get(), 0));
    std::string verdict = text ? text : "";
    if (verdict == "ok") return {};
    for (char& c : verdict)
        if (c == '\n') c = ' ';
    return "damaged: " + verdict;
}

// Links are not followed, so a dangling one counts as taken, and so does a path whose status
// cannot be read.
bool Taken(const fs::path& path) {
    std::error_code ec;
    return fs::symlink_status(path, ec).type() != fs::file_type::not_found;
}

fs::path WithSuffix(const fs::path& path, std::string_view suffix) { return fs::path(path.native() + std::string(suffix)); }

}  // namespace

DatabaseAside SetAsideUnreadableDatabase(const fs::path& file) {
    DatabaseAside result;
    std::error_code ec;
    if (!fs::is_regular_file(file, ec)) return result;
    result.reason = ContentFault(file);
    if (result.reason.empty()) return result;

    const std::time_t now = std::time(nullptr);
    std::tm local{};
    localtime_r(&now, &local);
    char stamp[32];
    std::strftime(stamp, sizeof stamp, "%Y%m%d-%H%M%S", &local);
    const std::string base = file.native() + ".unreadable-" + stamp;
    fs::path target;
    // The plain name is tried first, then "-1" up to "-999". The name and its three side names
    // must all be free, because a rename would silently replace a file already there.
    for (int n = 0; n < 1000 && target.empty(); ++n) {
        const fs::path candidate = n == 0 ? fs::path(base) : fs::path(base + "-" + std::to_string(n));
        bool taken = Taken(candidate);
        for (const char* suffix : SIBLINGS) taken = taken || Taken(WithSuffix(candidate, suffix));
        if (!taken) target = candidate;
    }
    if (target.empty()) {
        result.error = "no free name next to " + base;
        return result;
    }
    fs::rename(file, target, ec);
    if (ec) {
        result.error = "cannot rename " + file.string() + " to " + target.string() + ": " + ec.message();
        return result;
    }
    result.movedTo = target;
    // A journal left behind would sit beside the fresh database under the name SQLite looks for. A
    // failure here does not stop the loop or undo the main move.
    for (const char* suffix : SIBLINGS) {
        const fs::path sibling = WithSuffix(file, suffix);
        if (!Taken(sibling)) continue;
        fs::rename(sibling, WithSuffix(target, suffix), ec);
        if (ec) result.error = "cannot rename " + sibling.string() + ": " + ec.message();
    }
    return result;
}

}  // namespace bh
