#include "platform/SaveStore.h"

#include <gtest/gtest.h>
#include <sqlite3.h>

#include <algorithm>
#include <cctype>
#include <cstdint>
#include <functional>
#include <limits>
#include <random>

#include "engine/Log.h"
#include "tests/platform/SaveTestSupport.h"

namespace bh {
namespace {

using test::ReadBytes;
using test::ScratchDir;
using test::WriteBytes;

constexpr int32_t I32_MIN = std::numeric_limits<int32_t>::min();
constexpr int32_t I32_MAX = std::numeric_limits<int32_t>::max();
constexpr int64_t I64_MIN = std::numeric_limits<int64_t>::min();
constexpr int64_t I64_MAX = std::numeric_limits<int64_t>::max();

// The value's variant alternative is its type, so a sample needs no separate type field;
// ExpectSamples derives it with ValueTypeOf.
struct Sample {
    std::string key;
    SaveValue value;
};

// One entry per interesting value of every type.
std::vector<Sample> Samples() {
    // Ten elements, 1 followed by nine zeros, so a lost length or a shifted position would show.
    IntArray ten(10, 0);
    ten[0] = 1;
    return {
        {"int.zero", int32_t{0}},
        {"int.min", I32_MIN},
        {"int.max", I32_MAX},
        {"int.negative", int32_t{-1}},
        {"long.max", I64_MAX},
        {"long.min", I64_MIN},
        {"long.gold", int64_t{9'000'000'000'000}},
        {"bool.true", true},
        {"bool.false", false},
        {"text.empty", std::string()},
        {"text.korean", std::string("골드가 보유 한계치에 도달하여 더이상 획득할 수 없습니다")},
        {"text.one", std::string("1")},
        {"text.nul", std::string("a\0b", 3)},
        {"array.empty", IntArray{}},
        {"array.extremes", IntArray{I32_MIN, -1, 0, I32_MAX}},
        {"array.upgrades", ten},
        {"dict.empty", IntDict{}},
        {"dict.owned", IntDict{{0, 0}}},
        {"dict.extremes", IntDict{{I32_MIN, I32_MAX}, {-5, 0}, {I32_MAX, I32_MIN}}},
        {"dict.order", IntDict{{2, 1}, {10, 3}, {100, 7}}},
        {"키.한글", std::string("값")},
    };
}

// The typed getter's answer for `type`, as a value, or nullopt.
std::optional<SaveValue> GetAs(const SaveStore& store, const std::string& key, SaveValueType type) {
    // Each getter's result is wrapped again in SaveValue, which keeps its alternative: an int32 5
    // and an int64 5 compare unequal, so a getter answering with the wrong width is noticed. A
    // getter that finds nothing breaks out to the nullopt at the end.
    switch (type) {
        case SaveValueType::Int32:
            if (auto v = store.GetInt(key)) return SaveValue(*v);
            break;
        case SaveValueType::Int64:
            if (auto v = store.GetLong(key)) return SaveValue(*v);
            break;
        case SaveValueType::Bool:
            if (auto v = store.GetBool(key)) return SaveValue(*v);
            break;
        case SaveValueType::Text:
            if (auto v = store.GetText(key)) return SaveValue(*v);
            break;
        case SaveValueType::IntArray:
            if (auto v = store.GetIntArray(key)) return SaveValue(*v);
            break;
        case SaveValueType::IntDict:
            if (auto v = store.GetIntDict(key)) return SaveValue(*v);
            break;
    }
    return std::nullopt;
}

// Loops over this list drive the cross-type checks. A new SaveValueType has to be added both here
// and to the switch in GetAs, otherwise it is left out of those checks without any failure.
constexpr SaveValueType ALL_TYPES[] = {SaveValueType::Int32, SaveValueType::Int64,    SaveValueType::Bool,
                                       SaveValueType::Text,  SaveValueType::IntArray, SaveValueType::IntDict};

// Expects the store to hold each sample under its own type and to answer the other typed getters
// with nothing, apart from int read as long. Extra keys are not noticed, because Keys() is not
// compared.
void ExpectSamples(const SaveStore& store) {
    for (const Sample& sample : Samples()) {
        SCOPED_TRACE(sample.key);
        SaveValueType type = ValueTypeOf(sample.value);
        EXPECT_TRUE(store.HasKey(sample.key));
        EXPECT_EQ(store.TypeOf(sample.key), type);
        EXPECT_EQ(store.Get(sample.key), sample.value);
        for (SaveValueType asked : ALL_TYPES) {
            // Nested inside the trace of the key, so a failure names both the stored key and the
            // type that was asked for.
            SCOPED_TRACE(ToName(asked));
            std::optional<SaveValue> got = GetAs(store, sample.key, asked);
            if (asked == type) {
                EXPECT_EQ(got, sample.value);
            } else if (asked == SaveValueType::Int64 && type == SaveValueType::Int32) {
                EXPECT_EQ(got, SaveValue(int64_t{std::get<int32_t>(sample.value)}));  // widening
            } else {
                // No other conversion is allowed: the text "1" is not an int, true is not 1, and
                // the long 9'000'000'000'000 does not come back cut down to 32 bits.
                EXPECT_EQ(got, std::nullopt);
            }
        }
    }
}

// Raw SQL on a store file from a second connection, for planting what the store itself never writes.
void RawExec(const std::filesystem::path& file, const std::string& sql) {
    sqlite3* db = nullptr;
    // A fatal ASSERT needs a function returning void and leaves only this helper; the calling test
    // carries on after it.
    ASSERT_EQ(sqlite3_open(file.c_str(), &db), SQLITE_OK);
    // Stays null on success, which is why the failure text below tests it before streaming it.
    char* message = nullptr;
    int code = sqlite3_exec(db, sql.c_str(), nullptr, nullptr, &message);
    EXPECT_EQ(code, SQLITE_OK) << (message ? message : "") << " in: " << sql;
    // SQLite allocates the message, so it has to be released with SQLite's own free, which accepts
    // null.
    sqlite3_free(message);
    sqlite3_close(db);
}

// GoogleTest builds a new fixture object for each test, so each one starts with its own empty
// scratch directory.
class SaveStoreTest : public ::testing::Test {
protected:
    void SetUp() override { Log::SetQuiet(true); }
    // Quiet mode is set through a static call and outlives the fixture, so it is undone here;
    // TearDown runs even when the test body stopped at a fatal assertion.
    void TearDown() override { Log::SetQuiet(false); }

    ScratchDir dir;
    // Initialised from dir, so it must stay declared after it. Only the path is made here; the
    // file appears when a test writes it or opens a store on it.
    std::filesystem::path file = dir / "save.sqlite";
};

TEST_F(SaveStoreTest, EveryTypeRoundTripsInMemoryAndAcrossReopen) {
    auto memory = SaveStore::OpenInMemory();
    ASSERT_TRUE(memory);
    // A store in memory reports an empty path, while one opened on disk reports the path it was
    // given.
    EXPECT_TRUE(memory->File().empty());
    for (const Sample& sample : Samples())
        ASSERT_TRUE(memory->Set(sample.key, sample.value)) << memory->LastError();
    ExpectSamples(*memory);

    {
        // The inner scope destroys this store before the second Open, so the samples checked below
        // have gone through the file.
        SaveStore::OpenResult opened = SaveStore::Open(file);
        ASSERT_TRUE(opened.store) << opened.error;
        EXPECT_EQ(opened.error, "");
        EXPECT_EQ(opened.store->File(), file);
        for (const Sample& sample : Samples()) ASSERT_TRUE(opened.store->Set(sample.key, sample.value));
    }
    SaveStore::OpenResult reopened = SaveStore::Open(file);
    ASSERT_TRUE(reopened.store) << reopened.error;
    EXPECT_EQ(reopened.error, "");
    // An empty movedAside shows that Open recognised its own file instead of replacing it with a
    // fresh one.
    EXPECT_TRUE(reopened.movedAside.empty());
    ExpectSamples(*reopened.store);
}

TEST_F(SaveStoreTest, AbsentKeysReadAsNothing) {
    auto store = SaveStore::OpenInMemory();
    ASSERT_TRUE(store);
    EXPECT_FALSE(store->HasKey("monsterIndex"));
    EXPECT_EQ(store->TypeOf("monsterIndex"), std::nullopt);
    EXPECT_EQ(store->Get("monsterIndex"), std::nullopt);
    for (SaveValueType type : ALL_TYPES) EXPECT_EQ(GetAs(*store, "monsterIndex", type), std::nullopt);
    // Asking for the empty key is an ordinary miss, although writing under it is refused.
    EXPECT_FALSE(store->HasKey(""));
    EXPECT_TRUE(store->Keys().empty());
}

TEST_F(SaveStoreTest, WritingReplacesValueAndType) {
    auto store = SaveStore::OpenInMemory();
    ASSERT_TRUE(store);
    ASSERT_TRUE(store->Set("gold", int64_t{5}));
    ASSERT_TRUE(store->Set("gold", std::string("five")));
    EXPECT_EQ(store->TypeOf("gold"), SaveValueType::Text);
    // The old type must not linger: once "five" has replaced the long 5, the long getter finds
    // nothing instead of the earlier number.
    EXPECT_EQ(store->GetLong("gold"), std::nullopt);
    EXPECT_EQ(store->GetText("gold"), "five");
    ASSERT_TRUE(store->Set("gold", IntDict{{1, 2}}));
    EXPECT_EQ(store->GetIntDict("gold"), (IntDict{{1, 2}}));
    EXPECT_EQ(store->GetText("gold"), std::nullopt);
    // One key after three writes shows that each write replaced the entry and did not add another
    // beside it.
    EXPECT_EQ(store->Keys(), std::vector<std::string>{"gold"});
}

TEST_F(SaveStoreTest, KeysAreSortedAndRemoveForgets) {
    auto store = SaveStore::OpenInMemory();
    ASSERT_TRUE(store);
    for (const char* key : {"saveTime", "SaveTime", "wave", "gold", "isBgmOn"})
        ASSERT_TRUE(store->Set(key, true));
    // The order is by byte value, so capitals come first: "SaveTime" precedes "gold", while
    // "saveTime" falls between "isBgmOn" and "wave".
    EXPECT_EQ(store->Keys(), (std::vector<std::string>{"SaveTime", "gold", "isBgmOn", "saveTime", "wave"}));
    EXPECT_TRUE(store->Remove("saveTime"));
    EXPECT_FALSE(store->HasKey("saveTime"));
    EXPECT_TRUE(store->HasKey("SaveTime"));  // keys differing only in case are distinct
    // Removing a key that was never stored counts as success, so callers need no HasKey check
    // first.
    EXPECT_TRUE(store->Remove("neverStored"));
    EXPECT_EQ(store->Keys(), (std::vector<std::string>{"SaveTime", "gold", "isBgmOn", "wave"}));
}

TEST_F(SaveStoreTest, EmptyKeyIsRefused) {
    auto store = SaveStore::OpenInMemory();
    ASSERT_TRUE(store);
    EXPECT_FALSE(store->Set("", int32_t{1}));
    EXPECT_NE(store->LastError().find("empty key"), std::string::npos) << store->LastError();
    EXPECT_TRUE(store->Keys().empty());
}

TEST_F(SaveStoreTest, SetManyWritesAllEntries) {
    auto store = SaveStore::OpenInMemory();
    ASSERT_TRUE(store);
    std::vector<std::pair<std::string, SaveValue>> batch;
    for (const Sample& sample : Samples()) batch.emplace_back(sample.key, sample.value);
    ASSERT_TRUE(store->SetMany(batch)) << store->LastError();
    ExpectSamples(*store);
    // An empty batch succeeds as well; having nothing to write is not an error.
    EXPECT_TRUE(store->SetMany({}));
}

// A batch whose entry in the middle fails leaves no trace of its earlier entries, and the store
// goes on working. The first failure is the store's own refusal, the second one SQLite's.
TEST_F(SaveStoreTest, SetManyFailingMidBatchWritesNothing) {
    {
        // Commits gold = 10 and closes, giving the failing batches below an existing value that
        // they would overwrite.
        auto opened = SaveStore::Open(file);
        ASSERT_TRUE(opened.store);
        ASSERT_TRUE(opened.store->Set("gold", int64_t{10}));
    }
    // The trigger makes SQLite itself reject the row with key 'poison' during the insert, a
    // failure that the store's check for empty keys cannot catch beforehand. It relies on the
    // table being called entries and having a column called key.
    RawExec(file,
            "CREATE TRIGGER poison BEFORE INSERT ON entries WHEN NEW.key = 'poison' "
            "BEGIN SELECT RAISE(ABORT, 'poisoned entry'); END;");
    auto opened = SaveStore::Open(file);
    ASSERT_TRUE(opened.store) << opened.error;
    SaveStore& store = *opened.store;

    struct Case {
        const char* name;
        const char* badKey;
        // Fragment that LastError must contain, which tells the two kinds of failure apart.
        const char* expected;
    };
    for (const Case& c :
         {Case{"refused key", "", "empty key"}, Case{"SQL failure", "poison", "poisoned entry"}}) {
        SCOPED_TRACE(c.name);
        // The bad entry is third on purpose. Before it, gold changes an existing row and wave adds
        // a new one, so both kinds of write must be undone; diamond comes after it and must not be
        // written either.
        std::vector<std::pair<std::string, SaveValue>> batch = {
            {"gold", int64_t{99}}, {"wave", int32_t{3}}, {c.badKey, int32_t{1}}, {"diamond", int64_t{5}}};
        EXPECT_FALSE(store.SetMany(batch));
        EXPECT_NE(store.LastError().find(c.expected), std::string::npos) << store.LastError();
        EXPECT_NE(store.LastError().find("rolled back"), std::string::npos) << store.LastError();
        EXPECT_NE(store.LastError().find(file.string()), std::string::npos) << store.LastError();
        // Back to the committed 10 and not 99, so the overwrite was undone along with the insert
        // of wave.
        EXPECT_EQ(store.GetLong("gold"), 10);
        EXPECT_FALSE(store.HasKey("wave"));
        EXPECT_FALSE(store.HasKey("diamond"));
    }
    // The first two entries again, now without a bad one. Their success shows that the failed
    // batches left no transaction open that would block later writes.
    std::vector<std::pair<std::string, SaveValue>> good = {{"gold", int64_t{99}}, {"wave", int32_t{3}}};
    EXPECT_TRUE(store.SetMany(good)) << store.LastError();
    EXPECT_EQ(store.GetLong("gold"), 99);
    EXPECT_EQ(store.Keys(), (std::vector<std::string>{"gold", "wave"}));
}

// Values planted by another writer that do not decode as their declared type read as absent
// through every getter, while the key still exists.
TEST_F(SaveStoreTest, UndecodableStoredValuesReadAsAnotherType) {
    { ASSERT_TRUE(SaveStore::Open(file).store); }
    struct Case {
        const char* key;
        const char* type;
        // Pasted into the statement as an SQL expression, so text literals bring their own quotes:
        // '12' is text, while 1.5 is a real.
        const char* valueSql;
    };
    // Several rows sit just past a limit. 1099511627776 is 2^40, too big for 32 bits; 2147483648
    // is one above the largest int32, both as an element and as a dict key; "07" would parse as 7
    // but is not how 7 is written; 1e999 overflows a double; the notUtf8 row contains the byte FF,
    // which no UTF-8 text has.
    const Case cases[] = {
        {"int.tooBig", "Int32", "1099511627776"},
        {"int.asText", "Int32", "'12'"},
        {"long.asReal", "Int64", "1.5"},
        {"bool.two", "Bool", "2"},
        {"text.asInt", "Text", "7"},
        {"text.null", "Text", "NULL"},
        {"array.malformed", "IntArray", "'[1,2'"},
        {"array.real", "IntArray", "'[1,2.5]'"},
        {"array.overflow", "IntArray", "'[2147483648]'"},
        {"array.object", "IntArray", "'{\"1\":2}'"},
        {"dict.nonCanonicalKey", "IntDict", "'{\"07\":1}'"},
        {"dict.wordKey", "IntDict", "'{\"seven\":1}'"},
        {"dict.overflowKey", "IntDict", "'{\"2147483648\":1}'"},
        {"dict.textValue", "IntDict", "'{\"1\":\"2\"}'"},
        {"dict.array", "IntDict", "'[1,2]'"},
        {"array.outOfRange", "IntArray", "'[1e999]'"},
        {"dict.outOfRange", "IntDict", "'{\"1\":-1e999}'"},
        {"array.notUtf8", "IntArray", "CAST(X'5BFF5D' AS TEXT)"},
        {"dict.deep", "IntDict", "'{\"1\":[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[1]]]]]]]]]]]]]]]]]]]]]]]]]]]]]]]]]]]]]]]]]]]]]]]]]]]]]]]]]]]]]]]]]]]]]]]]]}'"},
        {"unknownType", "Float", "1.5"},
    };
    std::string sql;
    // The inserts name no columns, so they depend on the table having exactly key, type and value
    // in that order. Key and type go between single quotes unescaped, so a new case must not use a
    // quote in either.
    for (const Case& c : cases)
        sql +=
            std::string("INSERT INTO entries VALUES('") + c.key + "', '" + c.type + "', " + c.valueSql + ");";
    RawExec(file, sql);

    auto opened = SaveStore::Open(file);
    ASSERT_TRUE(opened.store) << opened.error;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.key);
        EXPECT_TRUE(opened.store->HasKey(c.key));
        EXPECT_EQ(opened.store->Get(c.key), std::nullopt);
        for (SaveValueType type : ALL_TYPES) EXPECT_EQ(GetAs(*opened.store, c.key, type), std::nullopt);
    }
    // TypeOf is empty too when the stored type name is unknown, even though HasKey finds the row.
    EXPECT_EQ(opened.store->TypeOf("unknownType"), std::nullopt);
    // Quiet mode still lets messages be searched. A rejected value is reported with its key and
    // its declared type, so it can be told from a key that was never stored.
    EXPECT_TRUE(Log::Contains("\"dict.nonCanonicalKey\" holds a value that is not a valid IntDict"));
}

// "save.sqlite.unreadable-YYYYMMDD-HHMMSS" with an optional "-n".
bool IsMovedAsideName(const std::string& name) {
    const std::string prefix = "save.sqlite.unreadable-";
    // A 'd' stands for any digit and the other character for itself. Only the shape is checked, so
    // impossible months or hours would pass.
    const std::string shape = "dddddddd-dddddd";
    // The length test has to come before the loop, which indexes the name up to the end of the
    // shape without further checks.
    if (name.compare(0, prefix.size(), prefix) != 0 || name.size() < prefix.size() + shape.size())
        return false;
    for (size_t i = 0; i < shape.size(); ++i) {
        char c = name[prefix.size() + i];
        // The cast matters because isdigit is undefined for negative values, which a plain char
        // may hold.
        if (shape[i] == 'd' ? !std::isdigit(static_cast<unsigned char>(c)) : c != '-') return false;
    }
    std::string rest = name.substr(prefix.size() + shape.size());
    if (rest.empty()) return true;
    // The suffix needs a dash and at least one digit: "-2" passes, while "-" alone or "2" without
    // the dash fails.
    return rest.size() >= 2 && rest[0] == '-' &&
           std::all_of(rest.begin() + 1, rest.end(), [](unsigned char c) { return std::isdigit(c) != 0; });
}

std::string RandomBytes(size_t size, uint32_t seed) {
    // The standard fixes the sequence mt19937 gives for a seed, so a failing case gets the same
    // bytes on each run.
    std::mt19937 rng(seed);
    std::string bytes(size, '\0');
    for (char& byte : bytes) byte = static_cast<char>(rng() & 0xff);
    return bytes;
}

// A database that closes without checkpointing, leaving its latest rows only in the -wal file.
void MakeForeignWalDatabase(const std::filesystem::path& file) {
    sqlite3* db = nullptr;
    ASSERT_EQ(sqlite3_open(file.c_str(), &db), SQLITE_OK);
    // By default the last connection to close copies the WAL into the main file and deletes it.
    // Turning that off before the close is what leaves the -wal file behind.
    sqlite3_db_config(db, SQLITE_DBCONFIG_NO_CKPT_ON_CLOSE, 1, nullptr);
    // Automatic checkpoints are disabled as well, so the table and its row are not merged into the
    // main file on commit.
    ASSERT_EQ(sqlite3_exec(db,
                           "PRAGMA journal_mode=WAL; PRAGMA wal_autocheckpoint=0;"
                           "CREATE TABLE scores(name TEXT, points INTEGER);"
                           "INSERT INTO scores VALUES('kim', 42);",
                           nullptr, nullptr, nullptr),
              SQLITE_OK);
    sqlite3_close(db);
}

void MakeStoreThen(const std::filesystem::path& file, const std::string& sql) {
    {
        // The scope closes the store before the raw statements run or a caller edits the file's
        // bytes.
        auto opened = SaveStore::Open(file);
        ASSERT_TRUE(opened.store);
        ASSERT_TRUE(opened.store->Set("gold", int64_t{123}));
    }
    if (!sql.empty()) RawExec(file, sql);
}

// A store whose table page is overwritten: the header and schema still read, the data does not.
void MakeCorruptStore(const std::filesystem::path& file) {
    MakeStoreThen(file, "");
    std::string bytes = ReadBytes(file);
    // Both the page to overwrite and the one before it must be there in full; on a shorter file
    // the replacement would lengthen it or throw.
    ASSERT_GE(bytes.size(), 8192u);
    std::string garbage = RandomBytes(4096, 7);
    // With SQLite's default page size of 4096, bytes 4096 to 8191 are the second page. The garbage
    // has the same length, so the file size does not change.
    bytes.replace(4096, 4096, garbage);
    WriteBytes(file, bytes);
}

TEST_F(SaveStoreTest, UnreadableFileIsMovedAsideWithItsBytesAndAFreshStoreBegins) {
    struct Case {
        const char* name;
        std::function<void(const std::filesystem::path&)> make;
        const char* reason;
    };
    const Case cases[] = {
        {"random bytes", [](const auto& f) { WriteBytes(f, RandomBytes(8192, 42)); }, "not a database"},
        {"text file", [](const auto& f) { WriteBytes(f, "gold=100\nwave=3\n"); }, "not a database"},
        {"foreign database",
         [](const auto& f) {
             RawExec(f, "CREATE TABLE people(name TEXT); INSERT INTO people VALUES('lee');");
         },
         "another application"},
        {"foreign database with unmerged WAL", MakeForeignWalDatabase, "another application"},
        {"older store version", [](const auto& f) { MakeStoreThen(f, "PRAGMA user_version = 0;"); },
         "store format version 0"},
        {"marked but without entries table",
         [](const auto& f) { MakeStoreThen(f, "DROP TABLE entries; CREATE TABLE other(x);"); },
         "no entries table"},
        {"corrupt table page", MakeCorruptStore, "damaged"},
    };

    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ScratchDir scratch;
        std::filesystem::path target = scratch / "save.sqlite";
        c.make(target);
        std::string original = ReadBytes(target);
        std::filesystem::path wal = target.string() + "-wal";
        bool hadWal = std::filesystem::exists(wal);
        std::string originalWal = hadWal ? ReadBytes(wal) : std::string();
        ASSERT_FALSE(original.empty());

        SaveStore::OpenResult opened = SaveStore::Open(target);
        ASSERT_TRUE(opened.store) << opened.error;
        EXPECT_NE(opened.error.find(c.reason), std::string::npos) << opened.error;
        EXPECT_NE(opened.error.find(target.string()), std::string::npos) << opened.error;
        EXPECT_NE(opened.error.find("moved"), std::string::npos) << opened.error;
        ASSERT_FALSE(opened.movedAside.empty());
        EXPECT_EQ(opened.movedAside.parent_path(), target.parent_path());
        EXPECT_TRUE(IsMovedAsideName(opened.movedAside.filename().string())) << opened.movedAside;
        EXPECT_EQ(ReadBytes(opened.movedAside), original);
        if (hadWal) {
            EXPECT_EQ(ReadBytes(opened.movedAside.string() + "-wal"), originalWal);
        }
        EXPECT_TRUE(opened.store->Keys().empty());

        ASSERT_TRUE(opened.store->Set("wave", int32_t{4}));
        opened.store.reset();
        SaveStore::OpenResult again = SaveStore::Open(target);
        ASSERT_TRUE(again.store) << again.error;
        EXPECT_EQ(again.error, "");
        EXPECT_EQ(again.store->GetInt("wave"), 4);
        EXPECT_EQ(ReadBytes(opened.movedAside), original);  // the moved file is left alone afterwards
    }
}

// A later build's store: moving it aside would let that build find a fresh save in its place.
TEST_F(SaveStoreTest, NewerFormatIsRefusedAndLeftInPlace) {
    MakeStoreThen(file, "PRAGMA user_version = 2;");
    const std::string original = ReadBytes(file);
    SaveStore::OpenResult opened = SaveStore::Open(file);
    EXPECT_FALSE(opened.store);
    EXPECT_TRUE(opened.movedAside.empty());
    EXPECT_NE(opened.error.find("store format version 2; this build reads version 1"), std::string::npos)
        << opened.error;
    EXPECT_NE(opened.error.find(file.string()), std::string::npos) << opened.error;
    EXPECT_EQ(opened.error.find('\n'), std::string::npos);
    EXPECT_EQ(ReadBytes(file), original);
    for (const auto& entry : std::filesystem::directory_iterator(dir.path))
        EXPECT_EQ(entry.path().filename().string().find("unreadable"), std::string::npos) << entry.path();
}

TEST_F(SaveStoreTest, ForeignWalDatabaseStaysWholeAfterBeingMoved) {
    MakeForeignWalDatabase(file);
    SaveStore::OpenResult opened = SaveStore::Open(file);
    ASSERT_FALSE(opened.movedAside.empty());
    sqlite3* db = nullptr;
    ASSERT_EQ(sqlite3_open(opened.movedAside.c_str(), &db), SQLITE_OK);
    sqlite3_stmt* stmt = nullptr;
    ASSERT_EQ(sqlite3_prepare_v2(db, "SELECT points FROM scores WHERE name = 'kim'", -1, &stmt, nullptr),
              SQLITE_OK);
    // The row exists only in the WAL, so reading 42 through the new name shows that SQLite found
    // the moved -wal file and could use it.
    ASSERT_EQ(sqlite3_step(stmt), SQLITE_ROW);
    EXPECT_EQ(sqlite3_column_int(stmt, 0), 42);
    // The statement must be finalized first, since sqlite3_close refuses to close a connection
    // that still has one.
    sqlite3_finalize(stmt);
    sqlite3_close(db);
}

TEST_F(SaveStoreTest, SecondMoveAsideFindsAFreeName) {
    std::vector<std::filesystem::path> moved;
    // The rounds normally fall within the same second, so the timestamps in the names are equal
    // and the numeric suffix has to keep them apart.
    for (uint32_t seed : {1u, 2u, 3u}) {
        std::string garbage = RandomBytes(4096, seed);
        // Overwrites the fresh store left by the previous round, which was closed when that round
        // ended.
        WriteBytes(file, garbage);
        SaveStore::OpenResult opened = SaveStore::Open(file);
        ASSERT_FALSE(opened.movedAside.empty()) << opened.error;
        EXPECT_EQ(ReadBytes(opened.movedAside), garbage);
        moved.push_back(opened.movedAside);
    }
    EXPECT_NE(moved[0], moved[1]);
    EXPECT_NE(moved[1], moved[2]);
    EXPECT_NE(moved[0], moved[2]);
}

TEST_F(SaveStoreTest, EmptyFileIsTakenOverWithoutComplaint) {
    // SQLite treats a file of zero bytes as an empty database, so there is no content to keep and
    // nothing is moved.
    WriteBytes(file, "");
    SaveStore::OpenResult opened = SaveStore::Open(file);
    ASSERT_TRUE(opened.store) << opened.error;
    EXPECT_EQ(opened.error, "");
    EXPECT_TRUE(opened.movedAside.empty());
    EXPECT_TRUE(opened.store->Set("wave", int32_t{1}));
}

TEST_F(SaveStoreTest, FileThatCannotBeOpenedIsLeftAlone) {
    struct Case {
        const char* name;
        std::filesystem::path path;
    };
    std::filesystem::create_directory(dir / "a-directory");
    // Neither path can be opened as a file, one being a directory and the other lying in a
    // directory that does not exist. Open must return no store and name the path in its error.
    const Case cases[] = {
        {"directory", dir / "a-directory"},
        {"missing parent", dir / "missing" / "save.sqlite"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        SaveStore::OpenResult opened = SaveStore::Open(c.path);
        EXPECT_FALSE(opened.store);
        EXPECT_TRUE(opened.movedAside.empty());
        EXPECT_NE(opened.error.find(c.path.string()), std::string::npos) << opened.error;
    }
    // Open must neither rename the directory out of the way nor create the missing parent.
    EXPECT_TRUE(std::filesystem::is_directory(dir / "a-directory"));
    EXPECT_FALSE(std::filesystem::exists(dir / "missing"));
}

TEST_F(SaveStoreTest, MovedFromStoreFailsCleanly) {
    auto store = SaveStore::OpenInMemory();
    ASSERT_TRUE(store);
    ASSERT_TRUE(store->Set("wave", int32_t{2}));
    // The database passes to the new object, while the unique_ptr still owns the emptied one. That
    // one must answer reads with nothing and refuse writes with a reason, without touching the
    // connection it gave up.
    SaveStore moved = std::move(*store);
    EXPECT_EQ(moved.GetInt("wave"), 2);
    EXPECT_FALSE(store->HasKey("wave"));
    EXPECT_FALSE(store->Set("wave", int32_t{3}));
    EXPECT_FALSE(store->LastError().empty());
}

TEST(SaveValueTypeTest, NamesRoundTrip) {
    for (SaveValueType type : ALL_TYPES) {
        EXPECT_EQ(SaveValueTypeFromName(ToName(type)), type);
    }
    EXPECT_EQ(ToName(SaveValueType::IntDict), "IntDict");
    // Names match by exact case: "Int32" is known, "int32" is not. The type column of a store
    // holds these names, so changing a spelling would make existing rows unreadable.
    EXPECT_EQ(SaveValueTypeFromName("int32"), std::nullopt);
}

}  // namespace
}  // namespace bh
