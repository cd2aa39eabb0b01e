#include "platform/SaveStore.h"

#include <sqlite3.h>
#include <sys/statvfs.h>

#include <array>
#include <cerrno>
#include <charconv>
#include <climits>
#include <cstdio>
#include <ctime>
#include <exception>
#include <limits>
#include <nlohmann/json.hpp>
#include <system_error>
#include <type_traits>

#include "engine/Log.h"
#include "kit/PrintableText.h"

namespace bh {

// Each enumerator's value must equal the position of its C++ type in SaveValue; reordering one
// without the other stops the build here.
static_assert(std::is_same_v<std::variant_alternative_t<size_t(SaveValueType::Int32), SaveValue>, int32_t>);
static_assert(std::is_same_v<std::variant_alternative_t<size_t(SaveValueType::Int64), SaveValue>, int64_t>);
static_assert(std::is_same_v<std::variant_alternative_t<size_t(SaveValueType::Bool), SaveValue>, bool>);
static_assert(
    std::is_same_v<std::variant_alternative_t<size_t(SaveValueType::Text), SaveValue>, std::string>);
static_assert(
    std::is_same_v<std::variant_alternative_t<size_t(SaveValueType::IntArray), SaveValue>, IntArray>);
static_assert(std::is_same_v<std::variant_alternative_t<size_t(SaveValueType::IntDict), SaveValue>, IntDict>);

namespace {

namespace fs = std::filesystem;
using Json = nlohmann::json;

// Indexed by SaveValueType and written into the type column. Changing a spelling would make
// existing rows of that type undecodable.
constexpr std::array<std::string_view, 6> TYPE_NAMES = {"Int32", "Int64",    "Bool",
                                                        "Text",  "IntArray", "IntDict"};
// Companion files that SQLite finds by the database's name, so they have to be renamed together
// with it.
constexpr std::array<const char*, 3> SIBLING_SUFFIXES = {"-wal", "-shm", "-journal"};

struct DbCloser {
    // sqlite3_close_v2 puts off the real close while statements are still unfinalised instead of
    // refusing.
    void operator()(sqlite3* db) const { sqlite3_close_v2(db); }
};
using DbHandle = std::unique_ptr<sqlite3, DbCloser>;

struct StmtFinalizer {
    void operator()(sqlite3_stmt* stmt) const { sqlite3_finalize(stmt); }
};
using StmtHandle = std::unique_ptr<sqlite3_stmt, StmtFinalizer>;

// One use of a cached statement: resets it and clears its bindings when the use ends.
class StmtUse {
public:
    // Borrows the statement, so the handle must outlive this object, and one statement must not be
    // in two uses at once.
    explicit StmtUse(const StmtHandle& handle) : stmt(handle.get()) {}
    ~StmtUse() {
        // Without the reset, a SELECT stopped on a row would keep its read transaction open and
        // the next bind would be refused.
        sqlite3_reset(stmt);
        // sqlite3_reset keeps bound values, so the previous key and value would otherwise stay in
        // memory and in the statement.
        sqlite3_clear_bindings(stmt);
    }
    StmtUse(const StmtUse&) = delete;
    StmtUse& operator=(const StmtUse&) = delete;

    sqlite3_stmt* stmt;
};

std::string Quoted(std::string_view key) {
    return "\"" + text::Printable(key) + "\"";
}

std::string DbMessage(sqlite3* db) {
    return db == nullptr ? "out of memory" : sqlite3_errmsg(db);
}

// What went wrong in plain words where the cause is the machine's (a full disk, a read-only file
// system, a file the user may not touch), followed by SQLite's own text.
// Whether the file system holding the database's file is mounted read-only. SQLite's own error
// for it is often only "unable to open database file" (its journal index could not be made).
bool OnReadOnlyFileSystem(sqlite3* db) {
    const char* name = sqlite3_db_filename(db, "main");
    if (name == nullptr || *name == '\0') return false;
    struct statvfs info {};
    fs::path where(name);
    if (::statvfs(where.c_str(), &info) != 0 && ::statvfs(where.parent_path().c_str(), &info) != 0) return false;
    return (info.f_flag & ST_RDONLY) != 0;
}

std::string PlainMessage(sqlite3* db, int code) {
    if (db == nullptr) return "out of memory";
    const int primary = code & 0xff;
    const int cause = sqlite3_system_errno(db);
    std::string plain;
    if (primary == SQLITE_FULL || cause == ENOSPC || cause == EDQUOT)
        plain = "the disk is full";
    else if (cause == EROFS ||
             ((primary == SQLITE_CANTOPEN || primary == SQLITE_READONLY || primary == SQLITE_IOERR) &&
              OnReadOnlyFileSystem(db)))
        plain = "the file system is read-only";
    else if (primary == SQLITE_READONLY)
        plain = "the file is read-only";
    else if (primary == SQLITE_PERM || primary == SQLITE_AUTH || cause == EACCES || cause == EPERM)
        plain = "permission denied";
    // After a rollback the connection's own message is gone; the code still says what it was.
    const std::string own = sqlite3_errcode(db) == SQLITE_OK ? sqlite3_errstr(code) : sqlite3_errmsg(db);
    return plain.empty() ? own : plain + " (" + own + ")";
}

// Failures that say the file's content is not a readable store, as opposed to the file being
// locked, unreachable or the machine being short of something.
bool IsContentError(int code) {
    // The codes may be extended ones, so they are reduced to the primary code before comparing.
    int primary = code & 0xff;
    return primary == SQLITE_NOTADB || primary == SQLITE_CORRUPT;
}

bool BindText(sqlite3_stmt* stmt, int index, std::string_view text) {
    // sqlite3_bind_text takes the length as an int, so a longer text would be cut or turn negative
    // in the cast.
    if (text.size() > static_cast<size_t>(INT_MAX)) return false;
    // An empty view may have a null data pointer, which SQLite would bind as NULL.
    const char* data = text.data() == nullptr ? "" : text.data();
    // SQLITE_TRANSIENT makes SQLite copy the text at once. WriteEntry relies on this when it binds
    // temporary JSON strings that are gone before the step.
    return sqlite3_bind_text(stmt, index, data, static_cast<int>(text.size()), SQLITE_TRANSIENT) == SQLITE_OK;
}

std::string ColumnText(sqlite3_stmt* stmt, int column) {
    // The text is fetched before its byte count, the order SQLite requires for the two to agree.
    // Using the count keeps zero bytes inside the text.
    const auto* text = reinterpret_cast<const char*>(sqlite3_column_text(stmt, column));
    if (text == nullptr) return {};
    return std::string(text, static_cast<size_t>(sqlite3_column_bytes(stmt, column)));
}

// value means something only when code is SQLITE_OK; failures carry 0 there, which must not be
// taken for a real answer.
struct IntQuery {
    int code = SQLITE_OK;
    int64_t value = 0;
};

// Runs a statement that yields one integer (a pragma or a count).
IntQuery QueryInt(sqlite3* db, const char* sql) {
    sqlite3_stmt* raw = nullptr;
    int code = sqlite3_prepare_v2(db, sql, -1, &raw, nullptr);
    // Takes ownership before the code is checked, so each way out finalises the statement; after a
    // failed prepare it holds null.
    StmtHandle stmt(raw);
    if (code != SQLITE_OK) return {code, 0};
    code = sqlite3_step(stmt.get());
    // Finishing without a row is not an SQLite error, but the caller expects a number, so it is
    // reported as SQLITE_ERROR.
    if (code != SQLITE_ROW) return {code == SQLITE_DONE ? SQLITE_ERROR : code, 0};
    return {SQLITE_OK, sqlite3_column_int64(stmt.get(), 0)};
}

// Runs statements whose rows are not wanted; on failure leaves no transaction open.
int Exec(sqlite3* db, const std::string& sql) {
    int code = sqlite3_exec(db, sql.c_str(), nullptr, nullptr, nullptr);
    // sqlite3_exec stops at the first failing statement, so a script that got past its BEGIN would
    // leave the transaction open. Autocommit being off shows that. The caller still gets the first
    // error's code, not that of the ROLLBACK.
    if (code != SQLITE_OK && sqlite3_get_autocommit(db) == 0)
        sqlite3_exec(db, "ROLLBACK", nullptr, nullptr, nullptr);
    return code;
}

// Newer: a store of a later format, which this build must neither read nor replace.
enum class Verdict { Store, Blank, Unreadable, Newer, Failed };

struct Inspection {
    Verdict verdict = Verdict::Failed;
    std::string reason;
};

// Decides what an opened file is without writing to it.
Inspection Inspect(sqlite3* db) {
    auto failed = [db](int code, std::string_view what) {
        return Inspection{IsContentError(code) ? Verdict::Unreadable : Verdict::Failed,
                          std::string(what) + ": " + PlainMessage(db, code)};
    };
    IntQuery appId = QueryInt(db, "PRAGMA application_id");
    if (appId.code != SQLITE_OK) return failed(appId.code, "cannot read the database header");
    IntQuery version = QueryInt(db, "PRAGMA user_version");
    if (version.code != SQLITE_OK) return failed(version.code, "cannot read the database header");
    IntQuery objects = QueryInt(db, "SELECT count(*) FROM sqlite_master");
    if (objects.code != SQLITE_OK) return failed(objects.code, "cannot read the database schema");

    if (appId.value == 0 && version.value == 0 && objects.value == 0) return {Verdict::Blank, {}};
    if (appId.value != STORE_APPLICATION_ID) {
        char id[16];
        std::snprintf(id, sizeof id, "0x%08x", static_cast<unsigned>(appId.value));
        return {Verdict::Unreadable,
                std::string("a SQLite database of another application (application id ") + id + ")"};
    }
    if (version.value > STORE_SCHEMA_VERSION) {
        return {Verdict::Newer, "written by a newer build (store format version " + std::to_string(version.value) +
                                    "; this build reads version " + std::to_string(STORE_SCHEMA_VERSION) +
                                    "); left as it is"};
    }
    if (version.value != STORE_SCHEMA_VERSION) {
        return {Verdict::Unreadable, "store format version " + std::to_string(version.value) +
                                         ", this build reads version " +
                                         std::to_string(STORE_SCHEMA_VERSION)};
    }

    sqlite3_stmt* raw = nullptr;
    int code = sqlite3_prepare_v2(db, "SELECT key, type, value FROM entries LIMIT 0", -1, &raw, nullptr);
    StmtHandle probe(raw);
    if (code != SQLITE_OK) {
        if ((code & 0xff) == SQLITE_ERROR) return {Verdict::Unreadable, "no entries table: " + DbMessage(db)};
        return failed(code, "cannot read the entries table");
    }
    probe.reset();

    code = sqlite3_prepare_v2(db, "PRAGMA quick_check", -1, &raw, nullptr);
    StmtHandle check(raw);
    if (code != SQLITE_OK) return failed(code, "integrity check failed");
    code = sqlite3_step(check.get());
    if (code != SQLITE_ROW) return failed(code, "integrity check failed");
    std::string verdict = ColumnText(check.get(), 0);
    if (verdict != "ok") {
        for (char& c : verdict)
            if (c == '\n') c = ' ';
        return {Verdict::Unreadable, "damaged: " + verdict};
    }
    return {Verdict::Store, {}};
}

struct Attempt {
    DbHandle db;
    Inspection inspection;
};

Attempt OpenFile(const fs::path& file) {
    Attempt attempt;
    sqlite3* raw = nullptr;
    // With SQLITE_OPEN_CREATE a missing file is no error: it comes up as an empty database and is
    // judged Blank, just like a new one.
    int code = sqlite3_open_v2(file.c_str(), &raw, SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE, nullptr);
    // SQLite can return a connection even when opening fails, and that one has to be closed too.
    attempt.db.reset(raw);
    if (code != SQLITE_OK) {
        attempt.inspection = {Verdict::Failed, "cannot open: " + DbMessage(raw)};
        return attempt;
    }
    sqlite3* db = attempt.db.get();
    // Set before the inspection so its failures carry detailed codes; this is why comparisons
    // elsewhere mask with 0xff.
    sqlite3_extended_result_codes(db, 1);
    // A lock held by another connection is waited for up to this limit instead of failing at once
    // with SQLITE_BUSY.
    sqlite3_busy_timeout(db, STORE_BUSY_TIMEOUT_MS);
    // Until the file is known to be ours, closing must not checkpoint a foreign WAL into it.
    sqlite3_db_config(db, SQLITE_DBCONFIG_NO_CKPT_ON_CLOSE, 1, nullptr);
    attempt.inspection = Inspect(db);
    return attempt;
}

// Journal and durability settings of an accepted file; returns a note for the caller, empty if all is well.
std::string ConfigureAccepted(sqlite3* db) {
    std::string note;
    // Undoes the setting made in OpenFile: the file is accepted now, so closing may copy the
    // journal back into it.
    sqlite3_db_config(db, SQLITE_DBCONFIG_NO_CKPT_ON_CLOSE, 0, nullptr);
    sqlite3_stmt* raw = nullptr;
    if (sqlite3_prepare_v2(db, "PRAGMA journal_mode = WAL", -1, &raw, nullptr) == SQLITE_OK) {
        StmtHandle stmt(raw);
        std::string mode = sqlite3_step(stmt.get()) == SQLITE_ROW ? ColumnText(stmt.get(), 0) : std::string();
        if (mode != "wal")
            note = "could not switch to WAL journal (" + DbMessage(db) + ", mode \"" + mode + "\")";
    }
    // The journal is copied back into the file whenever it passes a few pages and then cut back to
    // a small size, so that a save needs little more free space than the save itself.
    if (Exec(db, "PRAGMA journal_size_limit = " + std::to_string(STORE_JOURNAL_SIZE_LIMIT)) != SQLITE_OK ||
        Exec(db, "PRAGMA wal_autocheckpoint = " + std::to_string(STORE_CHECKPOINT_PAGES)) != SQLITE_OK) {
        if (!note.empty()) note += "; ";
        note += "could not bound the journal: " + DbMessage(db);
    }
    // In WAL mode FULL syncs the journal at each commit, so a committed save survives a power cut;
    // NORMAL could lose the latest commits.
    if (Exec(db, "PRAGMA synchronous = FULL") != SQLITE_OK) {
        if (!note.empty()) note += "; ";
        note += "could not set synchronous FULL: " + DbMessage(db);
    }
    // SQLite falls back to opening a write-protected file read-only, so a successful open does not
    // mean that saving will work.
    if (sqlite3_db_readonly(db, "main") == 1) {
        if (!note.empty()) note += "; ";
        note += "the file is read-only, saving will fail";
    }
    return note;
}

int InitialiseSchema(sqlite3* db) {
    // The table and both header numbers are written in one transaction, so an interrupted run
    // leaves either a blank file or a complete store. The value column has no declared type, so
    // integers stay integers and text stays text, which Decode depends on.
    return Exec(db,
                "BEGIN IMMEDIATE;"
                "CREATE TABLE IF NOT EXISTS entries("
                "key TEXT PRIMARY KEY NOT NULL, type TEXT NOT NULL, value) WITHOUT ROWID;"
                "PRAGMA application_id = " +
                    std::to_string(STORE_APPLICATION_ID) +
                    ";"
                    "PRAGMA user_version = " +
                    std::to_string(STORE_SCHEMA_VERSION) +
                    ";"
                    "COMMIT;");
}

bool PathTaken(const fs::path& path) {
    std::error_code ec;
    // symlink_status does not follow links, so a dangling link counts as taken. So does a path
    // whose status cannot be read, since only a definite not_found is free.
    return fs::symlink_status(path, ec).type() != fs::file_type::not_found;
}

fs::path WithSuffix(const fs::path& path, std::string_view suffix) {
    // Appends to the name itself; the path operator / would add a new component instead.
    return fs::path(path.native() + std::string(suffix));
}

// An empty `to` means nothing was renamed. Both fields set means the main file moved but a sibling
// did not.
struct Move {
    fs::path to;
    std::string error;
};

// Renames an unreadable store file and its SQLite siblings to a free "<name>.unreadable-<stamp>[-n]".
Move MoveAside(const fs::path& file) {
    std::time_t now = std::time(nullptr);
    std::tm local{};
    localtime_r(&now, &local);
    char stamp[32];
    std::strftime(stamp, sizeof stamp, "%Y%m%d-%H%M%S", &local);
    std::string base = file.native() + ".unreadable-" + stamp;

    fs::path target;
    for (int n = 0; n < 1000 && target.empty(); ++n) {
        fs::path candidate = n == 0 ? fs::path(base) : fs::path(base + "-" + std::to_string(n));
        bool taken = PathTaken(candidate);
        for (const char* suffix : SIBLING_SUFFIXES) taken = taken || PathTaken(WithSuffix(candidate, suffix));
        if (!taken) target = candidate;
    }
    if (target.empty()) return {{}, "no free name next to " + base};

    std::error_code ec;
    // A missing main file (its siblings left behind) moves what there is.
    if (PathTaken(file)) {
        fs::rename(file, target, ec);
        if (ec) return {{}, "cannot rename " + file.string() + " to " + target.string() + ": " + ec.message()};
    }
    for (const char* suffix : SIBLING_SUFFIXES) {
        fs::path sibling = WithSuffix(file, suffix);
        if (!PathTaken(sibling)) continue;
        fs::rename(sibling, WithSuffix(target, suffix), ec);
        if (ec) return {target, "cannot rename " + sibling.string() + ": " + ec.message()};
    }
    return {target, {}};
}

std::optional<int32_t> AsInt32(const Json& value) {
    // Unsigned comes first because is_number_integer is true for unsigned numbers too. Read as
    // int64_t, 18446744073709551615 would become -1 and pass the range check below.
    if (value.is_number_unsigned()) {
        auto u = value.get<uint64_t>();
        if (u > static_cast<uint64_t>(std::numeric_limits<int32_t>::max())) return std::nullopt;
        return static_cast<int32_t>(u);
    }
    if (value.is_number_integer()) {
        auto i = value.get<int64_t>();
        if (i < std::numeric_limits<int32_t>::min() || i > std::numeric_limits<int32_t>::max())
            return std::nullopt;
        return static_cast<int32_t>(i);
    }
    // Fractions and other JSON kinds end here; even 3.0 is refused because it parses as a float.
    return std::nullopt;
}

std::optional<IntArray> DecodeArray(const std::string& text) {
    // With exceptions turned off, malformed text gives a discarded value, which is no array and so
    // leaves by the same check.
    Json json = Json::parse(text, nullptr, false);
    if (!json.is_array()) return std::nullopt;
    IntArray result;
    result.reserve(json.size());
    for (const Json& element : json) {
        std::optional<int32_t> value = AsInt32(element);
        // One bad element rejects the whole array, so callers never see a shortened one.
        if (!value) return std::nullopt;
        result.push_back(*value);
    }
    return result;
}

std::optional<IntDict> DecodeDict(const std::string& text) {
    Json json = Json::parse(text, nullptr, false);
    if (!json.is_object()) return std::nullopt;
    IntDict result;
    for (const auto& [name, element] : json.items()) {
        int32_t key = 0;
        auto [end, error] = std::from_chars(name.data(), name.data() + name.size(), key);
        // Only the canonical spelling, so that "7" and "07" cannot both name key 7.
        if (error != std::errc() || end != name.data() + name.size() || std::to_string(key) != name)
            return std::nullopt;
        std::optional<int32_t> value = AsInt32(element);
        if (!value) return std::nullopt;
        result[key] = *value;
    }
    return result;
}

std::string EncodeDict(const IntDict& dict) {
    Json json = Json::object();
    // JSON object keys are strings, so key 7 with value 3 is stored as {"7":3}, the spelling
    // DecodeDict accepts.
    for (const auto& [key, value] : dict) json[std::to_string(key)] = value;
    return json.dump();
}

// integer and text are filled only when columnType matches; for another column type both keep
// their defaults, and Decode rejects the row.
struct Row {
    std::string type;
    int columnType = SQLITE_NULL;
    int64_t integer = 0;
    std::string text;
};

}  // namespace

std::string_view ToName(SaveValueType type) {
    auto index = static_cast<size_t>(type);
    // The bounds check turns an enum value outside the table into "?", which SaveValueTypeFromName
    // does not recognise.
    return index < TYPE_NAMES.size() ? TYPE_NAMES[index] : std::string_view("?");
}

std::optional<SaveValueType> SaveValueTypeFromName(std::string_view name) {
    for (size_t i = 0; i < TYPE_NAMES.size(); ++i)
        if (TYPE_NAMES[i] == name) return static_cast<SaveValueType>(i);
    return std::nullopt;
}

struct SaveStore::Impl {
    DbHandle db;  // declared first so that it is closed after the statements are finalised
    fs::path file;
    std::string lastError;
    StmtHandle select, upsert, remove, keys, begin, commit, rollback;

    std::string Where() const {
        return "save store " + (file.empty() ? std::string(":memory:") : file.string());
    }

    bool Fail(std::string error) {
        // Always returns false, so callers can end with "ok || Fail(...)" and both record the
        // error and return it.
        lastError = Where() + ": " + error;
        Log::Error(lastError);
        return false;
    }

    // Prepares the cached statements; empty on success, else the reason.
    std::string Prepare() {
        struct Entry {
            StmtHandle* slot;
            const char* sql;
        };
        const Entry entries[] = {
            {&select, "SELECT type, value FROM entries WHERE key = ?1"},
            {&upsert,
             "INSERT INTO entries(key, type, value) VALUES(?1, ?2, ?3) "
             "ON CONFLICT(key) DO UPDATE SET type = excluded.type, value = excluded.value"},
            {&remove, "DELETE FROM entries WHERE key = ?1"},
            {&keys, "SELECT key FROM entries ORDER BY key"},
            {&begin, "BEGIN IMMEDIATE"},
            {&commit, "COMMIT"},
            {&rollback, "ROLLBACK"},
        };
        for (const Entry& entry : entries) {
            sqlite3_stmt* raw = nullptr;
            // The persistent flag tells SQLite that the statement will be kept and reused for a
            // long time.
            if (sqlite3_prepare_v3(db.get(), entry.sql, -1, SQLITE_PREPARE_PERSISTENT, &raw, nullptr) !=
                SQLITE_OK)
                return std::string("cannot prepare \"") + entry.sql + "\": " + DbMessage(db.get());
            // Slots filled before a later failure are finalised when the caller drops the Impl.
            entry.slot->reset(raw);
        }
        return {};
    }

    // The stored row of `key`; nullopt when absent or on failure (then lastError is set).
    std::optional<Row> Read(std::string_view key, std::string_view operation) {
        // WriteEntry refuses empty keys, so this counts as absent and sets no error.
        if (key.empty()) return std::nullopt;
        StmtUse use(select);
        if (!BindText(use.stmt, 1, key)) {
            Fail(std::string(operation) + " " + Quoted(key) + ": cannot bind key: " + DbMessage(db.get()));
            return std::nullopt;
        }
        int code = sqlite3_step(use.stmt);
        if (code == SQLITE_DONE) return std::nullopt;
        if (code != SQLITE_ROW) {
            Fail(std::string(operation) + " " + Quoted(key) + ": " + DbMessage(db.get()));
            return std::nullopt;
        }
        // The row is copied out completely because the column data becomes invalid once `use`
        // resets the statement on return.
        Row row;
        row.type = ColumnText(use.stmt, 0);
        // Read before the value, since fetching a column in another form can convert it and make
        // its reported type undefined.
        row.columnType = sqlite3_column_type(use.stmt, 1);
        if (row.columnType == SQLITE_INTEGER) row.integer = sqlite3_column_int64(use.stmt, 1);
        if (row.columnType == SQLITE_TEXT) row.text = ColumnText(use.stmt, 1);
        return row;
    }

    // The value of a row as its stored type; nullopt (with a warning) when it does not decode.
    std::optional<SaveValue> Decode(std::string_view key, const Row& row) const {
        std::optional<SaveValueType> type = SaveValueTypeFromName(row.type);
        if (!type) {
            Log::Warning(Where() + ": key " + Quoted(key) + " has unknown type \"" + text::Printable(row.type) + "\"");
            return std::nullopt;
        }
        std::optional<SaveValue> value;
        bool integer = row.columnType == SQLITE_INTEGER;
        bool text = row.columnType == SQLITE_TEXT;
        try {
            switch (*type) {
                case SaveValueType::Int32:
                    if (integer && row.integer >= std::numeric_limits<int32_t>::min() &&
                        row.integer <= std::numeric_limits<int32_t>::max())
                        value = SaveValue(static_cast<int32_t>(row.integer));
                    break;
                case SaveValueType::Int64:
                    if (integer) value = SaveValue(row.integer);
                    break;
                case SaveValueType::Bool:
                    if (integer && (row.integer == 0 || row.integer == 1))
                        value = SaveValue(row.integer == 1);
                    break;
                case SaveValueType::Text:
                    if (text) value = SaveValue(row.text);
                    break;
                case SaveValueType::IntArray:
                    if (text)
                        if (auto array = DecodeArray(row.text)) value = SaveValue(std::move(*array));
                    break;
                case SaveValueType::IntDict:
                    if (text)
                        if (auto dict = DecodeDict(row.text)) value = SaveValue(std::move(*dict));
                    break;
            }
        } catch (const std::exception&) {
            value.reset();
        }
        if (!value)
            Log::Warning(Where() + ": key " + Quoted(key) + " holds a value that is not a valid " + row.type);
        return value;
    }

    // `wanted` must be the enumerator that belongs to T, or std::get would throw. A row of another
    // or unknown type gives nullopt without a warning; only a row of the right type that fails to
    // decode is logged.
    template <typename T>
    std::optional<T> GetTyped(std::string_view key, SaveValueType wanted, std::string_view operation) {
        std::optional<Row> row = Read(key, operation);
        if (!row || SaveValueTypeFromName(row->type) != wanted) return std::nullopt;
        std::optional<SaveValue> value = Decode(key, *row);
        if (!value) return std::nullopt;
        return std::get<T>(std::move(*value));
    }

    // Writes one entry; empty on success, else the reason.
    std::string WriteEntry(std::string_view key, const SaveValue& value) {
        if (key.empty()) return "empty key";
        // The upsert replaces the type along with the value, so a key may change type: after
        // writing Text over an Int32, GetInt returns nullopt.
        StmtUse use(upsert);
        bool bound = BindText(use.stmt, 1, key) && BindText(use.stmt, 2, ToName(ValueTypeOf(value)));
        try {
            bound = bound &&
                    std::visit(
                        [&](const auto& v) {
                            using T = std::decay_t<decltype(v)>;
                            // Picks the storage form by C++ type: strings go in as they are,
                            // arrays and dictionaries as JSON text, and the rest as SQLite
                            // integers.
                            if constexpr (std::is_same_v<T, std::string>) {
                                return BindText(use.stmt, 3, v);
                            } else if constexpr (std::is_same_v<T, IntArray>) {
                                return BindText(use.stmt, 3, Json(v).dump());
                            } else if constexpr (std::is_same_v<T, IntDict>) {
                                return BindText(use.stmt, 3, EncodeDict(v));
                            } else {
                                // Covers int32_t, int64_t and bool, with true stored as 1 and
                                // false as 0.
                                return sqlite3_bind_int64(use.stmt, 3, static_cast<int64_t>(v)) == SQLITE_OK;
                            }
                        },
                        value);
        } catch (const std::exception& e) {
            return Quoted(key) + ": cannot encode " + std::string(ToName(ValueTypeOf(value))) + ": " +
                   e.what();
        }
        // The message is built before the destructor of `use` resets the statement, while the
        // connection still holds this error.
        if (!bound) return Quoted(key) + ": cannot bind: " + DbMessage(db.get());
        if (sqlite3_step(use.stmt) != SQLITE_DONE) return Quoted(key) + ": " + DbMessage(db.get());
        return {};
    }

    bool Step(const StmtHandle& stmt) {
        StmtUse use(stmt);
        return sqlite3_step(use.stmt) == SQLITE_DONE;
    }

    // Steps a statement; its result code (SQLITE_OK for done).
    int StepCode(const StmtHandle& stmt) {
        StmtUse use(stmt);
        const int code = sqlite3_step(use.stmt);
        return code == SQLITE_DONE ? SQLITE_OK : code;
    }

    // Writes every entry in one transaction; SQLITE_OK, or the failing code with `failure` set and
    // nothing written.
    int WriteAll(std::span<const std::pair<std::string, SaveValue>> entries, std::string& failure) {
        const std::string what = "SetMany of " + std::to_string(entries.size()) + " entries";
        // BEGIN IMMEDIATE claims the write lock right away, so a conflict with another writer
        // appears here and not halfway through the entries.
        int code = StepCode(begin);
        if (code != SQLITE_OK) {
            failure = what + ": cannot begin a transaction: " + PlainMessage(db.get(), code);
            return code;
        }
        // Entries are written in order, so if a key occurs twice the later value stays.
        for (size_t i = 0; i < entries.size(); ++i) {
            std::string entryFailure = WriteEntry(entries[i].first, entries[i].second);
            if (!entryFailure.empty()) {
                // Read before the rollback, which would replace the connection's error code.
                code = sqlite3_extended_errcode(db.get());
                // A failure that SQLite never saw, such as an empty key, can leave a success code
                // behind. Without this change the caller would take the rolled back batch for a
                // saved one.
                if (code == SQLITE_OK || code == SQLITE_DONE || code == SQLITE_ROW) code = SQLITE_ERROR;
                if ((code & 0xff) == SQLITE_FULL) entryFailure += " (the disk is full)";
                // SQLite may have rolled back by itself after errors such as a full disk; this
                // ROLLBACK then fails, and its result is ignored.
                Step(rollback);
                failure = what + " rolled back, entry " + std::to_string(i) + " failed: " + entryFailure;
                return code;
            }
        }
        code = StepCode(commit);
        if (code != SQLITE_OK) {
            failure = what + ": commit failed: " + PlainMessage(db.get(), code);
            // A commit refused for a busy lock can leave the transaction open, and the next BEGIN
            // would then fail. The failure text is built above, before the rollback changes the
            // connection's message.
            if (sqlite3_get_autocommit(db.get()) == 0) Step(rollback);
            return code;
        }
        return SQLITE_OK;
    }

    // Copies the journal into the file and empties the journal file. A checkpoint that cannot
    // finish is no failure in itself: the write after it says whether there is room.
    void Checkpoint(int mode) {
        // An empty path marks a store in memory, which has no journal file to copy back.
        if (file.empty()) return;
        // SQLITE_BUSY means other connections kept the checkpoint from finishing, which is
        // expected and so not logged.
        const int code = sqlite3_wal_checkpoint_v2(db.get(), "main", mode, nullptr, nullptr);
        if (code != SQLITE_OK && code != SQLITE_BUSY)
            Log::Warning(Where() + ": checkpoint failed: " + PlainMessage(db.get(), code));
    }
};

namespace {

// A std::string and not a literal, because LastError returns a reference to it.
const std::string CLOSED_ERROR = "save store: the store was moved from";

}  // namespace

SaveStore::SaveStore(std::unique_ptr<Impl> impl_) : impl(std::move(impl_)) {}
// The destructor and moves are defined here, where Impl is complete, as unique_ptr needs that to
// delete it.
SaveStore::~SaveStore() = default;
SaveStore::SaveStore(SaveStore&&) noexcept = default;
SaveStore& SaveStore::operator=(SaveStore&&) noexcept = default;

SaveStore::OpenResult SaveStore::Open(const std::filesystem::path& file) {
    OpenResult result;
    const std::string where = "save store " + file.string();
    try {
        Attempt attempt = OpenFile(file);
        if (attempt.inspection.verdict == Verdict::Newer) {
            result.error = where + " was " + attempt.inspection.reason;  // the caller's to report: it stops start-up
            return result;
        }
        if (attempt.inspection.verdict == Verdict::Unreadable) {
            attempt.db.reset();
            Move move = bh::MoveAside(file);
            result.movedAside = move.to;
            if (move.to.empty() || !move.error.empty()) {
                result.error = where + " is unreadable (" + attempt.inspection.reason +
                               ") and could not be moved aside: " + move.error;
                Log::Error(result.error);
                return result;
            }
            result.error = where + " was unreadable (" + attempt.inspection.reason + "); moved it to " +
                           move.to.string() + " and started a fresh store";
            attempt = OpenFile(file);
            if (attempt.inspection.verdict != Verdict::Blank && attempt.inspection.verdict != Verdict::Failed)
                attempt.inspection = {Verdict::Failed, "the fresh file is not empty"};
        }
        if (attempt.inspection.verdict == Verdict::Failed) {
            result.error += (result.error.empty() ? where : std::string("; then the fresh store")) + ": " +
                            attempt.inspection.reason;
            Log::Error(result.error);
            return result;
        }

        sqlite3* db = attempt.db.get();
        std::string note = ConfigureAccepted(db);
        if (attempt.inspection.verdict == Verdict::Blank) {
            if (const int code = InitialiseSchema(db); code != SQLITE_OK) {
                result.error += (result.error.empty() ? where : std::string("; then the fresh store")) +
                                ": cannot create the entries table: " + PlainMessage(db, code);
                Log::Error(result.error);
                return result;
            }
        }
        auto impl = std::make_unique<Impl>();
        impl->db = std::move(attempt.db);
        impl->file = file;
        if (std::string failure = impl->Prepare(); !failure.empty()) {
            result.error +=
                (result.error.empty() ? where : std::string("; then the fresh store")) + ": " + failure;
            Log::Error(result.error);
            return result;
        }
        if (!note.empty()) {
            Log::Warning(where + ": " + note);
            if (result.error.empty()) result.error = where + ": " + note;
        } else if (!result.error.empty()) {
            Log::Warning(result.error);
        }
        result.store.reset(new SaveStore(std::move(impl)));
    } catch (const std::exception& e) {
        result.store.reset();
        result.error = where + ": " + e.what();
        Log::Error(result.error);
    }
    return result;
}

SaveStore::Verification SaveStore::Verify(const std::filesystem::path& file, std::string_view markerKey) {
    Verification result;
    try {
        sqlite3* raw = nullptr;
        int code = sqlite3_open_v2(file.c_str(), &raw, SQLITE_OPEN_READONLY, nullptr);
        DbHandle db(raw);
        if (code != SQLITE_OK) {
            result.reason = "cannot open: " + PlainMessage(raw, code);
            return result;
        }
        sqlite3_extended_result_codes(raw, 1);
        sqlite3_busy_timeout(raw, STORE_BUSY_TIMEOUT_MS);
        const Inspection inspection = Inspect(raw);
        switch (inspection.verdict) {
            case Verdict::Store: break;
            case Verdict::Blank:
                result.content = true;
                result.reason = "an empty database";
                return result;
            case Verdict::Newer:
                result.newer = true;
                result.reason = inspection.reason;
                return result;
            case Verdict::Unreadable:
                result.content = true;
                result.reason = inspection.reason;
                return result;
            case Verdict::Failed: result.reason = inspection.reason; return result;
        }
        sqlite3_stmt* stmt = nullptr;
        code = sqlite3_prepare_v2(raw, "SELECT count(*) FROM entries WHERE key = ?1", -1, &stmt, nullptr);
        StmtHandle query(stmt);
        if (code != SQLITE_OK || !BindText(stmt, 1, markerKey) || sqlite3_step(stmt) != SQLITE_ROW) {
            result.reason = "cannot read the entries: " + DbMessage(raw);
            return result;
        }
        if (sqlite3_column_int64(stmt, 0) == 0) {
            result.content = true;
            result.reason = "holds no save (no key " + Quoted(markerKey) + ")";
            return result;
        }
        result.ok = true;
    } catch (const std::exception& e) {
        result.reason = e.what();
    }
    return result;
}

std::string SaveStore::MoveAside(const std::filesystem::path& file, std::filesystem::path& movedTo) {
    try {
        Move move = bh::MoveAside(file);
        movedTo = move.to;
        return move.to.empty() && move.error.empty() ? "nothing was moved" : move.error;
    } catch (const std::exception& e) {
        return e.what();
    }
}

// impl->file stays empty, which is how Where, Checkpoint and BackUpSave recognise a store in
// memory. Journal settings are skipped as there is no file, and failure is a null pointer with a
// log line.
std::unique_ptr<SaveStore> SaveStore::OpenInMemory() {
    try {
        sqlite3* raw = nullptr;
        int code = sqlite3_open_v2(":memory:", &raw, SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE, nullptr);
        auto impl = std::make_unique<Impl>();
        impl->db.reset(raw);
        std::string failure;
        // The schema step is skipped when opening failed, since raw may then be null; DbMessage
        // handles that case.
        if (code != SQLITE_OK || InitialiseSchema(raw) != SQLITE_OK) failure = DbMessage(raw);
        if (failure.empty()) failure = impl->Prepare();
        if (!failure.empty()) {
            Log::Error("save store :memory:: " + failure);
            return nullptr;
        }
        sqlite3_extended_result_codes(raw, 1);
        return std::unique_ptr<SaveStore>(new SaveStore(std::move(impl)));
    } catch (const std::exception& e) {
        Log::Error(std::string("save store :memory:: ") + e.what());
        return nullptr;
    }
}

bool SaveStore::HasKey(std::string_view key) const {
    // The value is not decoded, so this is true even for a row whose getter returns nullopt. A
    // failed read also gives false.
    return impl && impl->Read(key, "HasKey").has_value();
}

std::optional<SaveValueType> SaveStore::TypeOf(std::string_view key) const {
    if (!impl) return std::nullopt;
    std::optional<Row> row = impl->Read(key, "TypeOf");
    return row ? SaveValueTypeFromName(row->type) : std::nullopt;
}

std::optional<int32_t> SaveStore::GetInt(std::string_view key) const {
    return impl ? impl->GetTyped<int32_t>(key, SaveValueType::Int32, "GetInt") : std::nullopt;
}

std::optional<int64_t> SaveStore::GetLong(std::string_view key) const {
    if (!impl) return std::nullopt;
    std::optional<Row> row = impl->Read(key, "GetLong");
    if (!row) return std::nullopt;
    std::optional<SaveValueType> type = SaveValueTypeFromName(row->type);
    // An Int32 entry is accepted and widened, since that loses nothing. The reverse is not
    // offered: GetInt gives nullopt for an Int64 entry even when the number would fit.
    if (type != SaveValueType::Int64 && type != SaveValueType::Int32) return std::nullopt;
    std::optional<SaveValue> value = impl->Decode(key, *row);
    if (!value) return std::nullopt;
    if (const auto* narrow = std::get_if<int32_t>(&*value)) return *narrow;
    return std::get<int64_t>(*value);
}

std::optional<bool> SaveStore::GetBool(std::string_view key) const {
    return impl ? impl->GetTyped<bool>(key, SaveValueType::Bool, "GetBool") : std::nullopt;
}

std::optional<std::string> SaveStore::GetText(std::string_view key) const {
    return impl ? impl->GetTyped<std::string>(key, SaveValueType::Text, "GetText") : std::nullopt;
}

std::optional<IntArray> SaveStore::GetIntArray(std::string_view key) const {
    return impl ? impl->GetTyped<IntArray>(key, SaveValueType::IntArray, "GetIntArray") : std::nullopt;
}

std::optional<IntDict> SaveStore::GetIntDict(std::string_view key) const {
    return impl ? impl->GetTyped<IntDict>(key, SaveValueType::IntDict, "GetIntDict") : std::nullopt;
}

std::optional<SaveValue> SaveStore::Get(std::string_view key) const {
    if (!impl) return std::nullopt;
    std::optional<Row> row = impl->Read(key, "Get");
    return row ? impl->Decode(key, *row) : std::nullopt;
}

bool SaveStore::Set(std::string_view key, const SaveValue& value) {
    if (!impl) return false;
    // There is no explicit transaction, so each call commits on its own with a full sync. SetMany
    // is both quicker for several values and all-or-nothing.
    std::string failure = impl->WriteEntry(key, value);
    return failure.empty() || impl->Fail("Set " + failure);
}

bool SaveStore::SetMany(std::span<const std::pair<std::string, SaveValue>> entries) {
    if (!impl) return false;
    if (entries.empty()) return true;
    std::string failure;
    int code = impl->WriteAll(entries, failure);
    if ((code & 0xff) == SQLITE_FULL) {
        // The journal may hold space a checkpoint gives back: make it empty and try once more.
        Log::Warning(impl->Where() + ": " + failure + "; checkpointing and trying once more");
        impl->Checkpoint(SQLITE_CHECKPOINT_TRUNCATE);
        // The failed attempt wrote nothing, so the whole batch is repeated from the first entry. A
        // second failure overwrites the text and is the one reported.
        code = impl->WriteAll(entries, failure);
    }
    return code == SQLITE_OK || impl->Fail(failure);
}

bool SaveStore::Remove(std::string_view key) {
    if (!impl) return false;
    // An empty key cannot have been stored, so it counts as already removed. Removing an absent
    // key succeeds as well, because a DELETE that matches no row still ends with SQLITE_DONE.
    if (key.empty()) return true;
    StmtUse use(impl->remove);
    if (!BindText(use.stmt, 1, key) || sqlite3_step(use.stmt) != SQLITE_DONE)
        return impl->Fail("Remove " + Quoted(key) + ": " + DbMessage(impl->db.get()));
    return true;
}

std::vector<std::string> SaveStore::Keys() const {
    std::vector<std::string> keys;
    if (!impl) return keys;
    StmtUse use(impl->keys);
    int code = SQLITE_ROW;
    while ((code = sqlite3_step(use.stmt)) == SQLITE_ROW) keys.push_back(ColumnText(use.stmt, 0));
    // The keys read before the failure are still returned, so a short list can be told from a
    // complete one only through LastError.
    if (code != SQLITE_DONE) impl->Fail("Keys: " + DbMessage(impl->db.get()));
    return keys;
}

std::string SaveStore::BackupTo(const std::filesystem::path& target) const {
    if (!impl) return CLOSED_ERROR;
    std::error_code ec;
    // The backup would overwrite the content of an existing database, so a taken target is
    // refused.
    if (fs::exists(target, ec)) return target.string() + " exists already";
    sqlite3* raw = nullptr;
    int code = sqlite3_open_v2(target.c_str(), &raw, SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE, nullptr);
    DbHandle copy(raw);
    if (code != SQLITE_OK) return "cannot create " + target.string() + ": " + PlainMessage(raw, code);
    sqlite3_extended_result_codes(raw, 1);
    // The copy is read through the live connection, so it includes committed data still in the
    // journal, which copying the file alone would miss. Backup errors are reported on the
    // destination connection, hence raw in the messages.
    sqlite3_backup* backup = sqlite3_backup_init(raw, "main", impl->db.get(), "main");
    if (backup == nullptr) return PlainMessage(raw, sqlite3_extended_errcode(raw));
    // -1 copies all pages in one step; a busy or locked database is reported as a failure and not
    // retried here.
    code = sqlite3_backup_step(backup, -1);
    // Must be called whatever the step returned, and before the copy is closed, as it releases the
    // backup's hold on both databases.
    sqlite3_backup_finish(backup);
    // The incomplete target is left on disk for the caller to delete, as BackUpSave does.
    if (code != SQLITE_DONE) return PlainMessage(raw, code);
    // Released from the handle so that the result of closing can be returned and the destructor
    // does not close it a second time.
    code = sqlite3_close_v2(copy.release());
    return code == SQLITE_OK ? std::string() : "cannot close " + target.string() + ": " + sqlite3_errstr(code);
}

const std::string& SaveStore::LastError() const {
    return impl ? impl->lastError : CLOSED_ERROR;
}

const std::filesystem::path& SaveStore::File() const {
    // Static because a reference is returned. An empty path can mean a store in memory or a
    // moved-from one.
    static const std::filesystem::path NONE;
    return impl ? impl->file : NONE;
}

}  // namespace bh
