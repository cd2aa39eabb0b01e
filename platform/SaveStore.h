// The engine layer's key-value save store: typed values (int32, int64, bool, text, int32 arrays,
// int32 → int32 dictionaries) under text keys, in one SQLite file. Owns the file format, opening
// and recovering the file, and atomic batches of writes; it knows nothing of which keys the game
// writes or what they mean (that is the data manager's business).
// File format: one table `entries(key TEXT PRIMARY KEY, type TEXT NOT NULL, value)`, marked with
// STORE_APPLICATION_ID and STORE_SCHEMA_VERSION. `type` holds ToName of the value type; int32,
// int64 and bool (0/1) are SQLite INTEGERs, text is TEXT, an array is JSON text `[1,2,3]` and a
// dictionary is a JSON object with canonical decimal keys `{"0":0,"12":3}`.
#pragma once

#include <cstdint>
#include <filesystem>
#include <map>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <variant>
#include <vector>

namespace bh {

// Declared before the aliases of the same names, which it would otherwise shadow.
enum class SaveValueType { Int32, Int64, Bool, Text, IntArray, IntDict };

using IntArray = std::vector<int32_t>;
using IntDict = std::map<int32_t, int32_t>;
// Alternatives in the order of SaveValueType: value.index() is the type.
using SaveValue = std::variant<int32_t, int64_t, bool, std::string, IntArray, IntDict>;

std::string_view ToName(SaveValueType type);
std::optional<SaveValueType> SaveValueTypeFromName(std::string_view name);
inline SaveValueType ValueTypeOf(const SaveValue& value) {
    return static_cast<SaveValueType>(value.index());
}

inline constexpr int32_t STORE_APPLICATION_ID = 0x42484b53;  // "BHKS"
inline constexpr int32_t STORE_SCHEMA_VERSION = 1;
inline constexpr int STORE_BUSY_TIMEOUT_MS = 2000;
// The journal is copied back into the file when it passes STORE_CHECKPOINT_PAGES pages (of 4 KiB)
// and then keeps at most STORE_JOURNAL_SIZE_LIMIT bytes of its size.
inline constexpr int STORE_CHECKPOINT_PAGES = 16;
inline constexpr int64_t STORE_JOURNAL_SIZE_LIMIT = 64 * 1024;

class SaveStore {
public:
    struct OpenResult {
        // Null when no usable store could be had: the file could not be opened for a reason other
        // than its content (locked, permissions, I/O, a directory), or could not be moved aside, or
        // even a fresh store could not be created. The file then stays where it was, unless it was
        // already moved (movedAside says where).
        std::unique_ptr<SaveStore> store;
        std::string error;                 // what went wrong, empty when the file opened cleanly
        std::filesystem::path movedAside;  // where an unreadable file was moved, empty if none
    };

    // Opens or creates the store file. A store of a newer format (a user_version above
    // STORE_SCHEMA_VERSION) is refused and left where it is: a later build still reads it. A file
    // that exists but is not a readable store (not a database, another application's database, an
    // older schema version, corrupt) is moved aside
    // to "<name>.unreadable-YYYYMMDD-HHMMSS[-n]" (local time) together with its -wal, -shm and
    // -journal siblings, never deleted, and a fresh empty store is created in its place; `error`
    // says so. An empty SQLite database (no tables, no marks, e.g. a 0-byte file) is taken over.
    // The store runs in WAL mode with synchronous FULL: a completed write survives a crash. The
    // journal is kept small (STORE_CHECKPOINT_PAGES, STORE_JOURNAL_SIZE_LIMIT).
    // Failures for causes outside the file (a full disk, read-only, permissions) say so in plain words.
    static OpenResult Open(const std::filesystem::path& file);
    static std::unique_ptr<SaveStore> OpenInMemory();  // for tests

    // What a store file is, read without writing to it (a copy kept as a backup): whole and of this
    // build's format, holding `markerKey`; else the reason.
    struct Verification {
        bool ok = false;
        bool newer = false;  // of a newer format than this build reads
        bool content = false;  // the file's content is at fault (not the machine: locks, I/O)
        std::string reason;
    };
    static Verification Verify(const std::filesystem::path& file, std::string_view markerKey);

    // Renames `file` and those of its -wal, -shm and -journal siblings that exist to a free
    // "<name>.unreadable-YYYYMMDD-HHMMSS[-n]" beside it, never deleting anything. Empty on
    // success with `movedTo` set, else the reason (what was renamed stays renamed).
    static std::string MoveAside(const std::filesystem::path& file, std::filesystem::path& movedTo);

    ~SaveStore();
    SaveStore(SaveStore&&) noexcept;
    SaveStore& operator=(SaveStore&&) noexcept;
    SaveStore(const SaveStore&) = delete;
    SaveStore& operator=(const SaveStore&) = delete;

    bool HasKey(std::string_view key) const;
    // The stored type; nullopt when the key is absent or its type column is not a known name.
    std::optional<SaveValueType> TypeOf(std::string_view key) const;
    // Typed reads: nullopt when the key is absent or holds another type. GetLong also accepts a
    // stored Int32 (widening). A stored value that does not decode as its type (an out-of-range
    // integer, malformed JSON) counts as another type and is logged as a warning.
    std::optional<int32_t> GetInt(std::string_view key) const;
    std::optional<int64_t> GetLong(std::string_view key) const;
    std::optional<bool> GetBool(std::string_view key) const;
    std::optional<std::string> GetText(std::string_view key) const;
    std::optional<IntArray> GetIntArray(std::string_view key) const;
    std::optional<IntDict> GetIntDict(std::string_view key) const;
    std::optional<SaveValue> Get(std::string_view key) const;

    // Writes replace the previous value and type of the key; an empty key is refused. SetMany
    // writes all entries in one transaction: after a failure, crash or kill at any instant the
    // store holds either all of them or none. A write that fails for lack of space is tried once
    // more after emptying the journal. False on failure, with LastError set and logged; the
    // previous contents are then untouched.
    bool Set(std::string_view key, const SaveValue& value);
    bool SetMany(std::span<const std::pair<std::string, SaveValue>> entries);
    // True when the key is no longer stored (also when it never was).
    bool Remove(std::string_view key);
    std::vector<std::string> Keys() const;  // sorted by byte value

    // Copies the whole store into a new file at `target` (which must not exist) with SQLite's
    // online backup; empty on success, else the reason (the half-made file is the caller's).
    std::string BackupTo(const std::filesystem::path& target) const;

    const std::string& LastError() const;       // text of the last failed operation
    const std::filesystem::path& File() const;  // empty for in-memory

private:
    struct Impl;
    explicit SaveStore(std::unique_ptr<Impl> impl);

    std::unique_ptr<Impl> impl;  // null only in a moved-from store
};

}  // namespace bh
