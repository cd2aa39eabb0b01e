// The save store on a nearly full disk (a quota file system, see QuotaVfs.h): the journal stays
// small so saves go on with little free space; a commit refused for space is tried once more after
// the journal is emptied; a save that still does not fit leaves the last good save whole and the
// next one succeeds once there is room; and the failures say "the disk is full".
#include <gtest/gtest.h>
#include <sqlite3.h>

#include <filesystem>
#include <string>
#include <vector>

#include "engine/Log.h"
#include "platform/SaveStore.h"
#include "tests/platform/QuotaVfs.h"
#include "tests/platform/SaveTestSupport.h"

namespace bh {
namespace {

namespace fs = std::filesystem;
using Entries = std::vector<std::pair<std::string, SaveValue>>;

// The game's 17 keys with values of generation n, and an optional large text under "saveTime".
Entries Generation(int32_t n, std::size_t padding = 0) {
    std::string time = "2026-06-15 12:00:" + std::to_string(n % 60);
    if (padding > 0) time += std::string(padding, static_cast<char>('a' + n % 26));
    return {
        {"haveMonsterDic", IntDict{{0, 0}, {n % 36, 0}}},
        {"monsterSpiritStoneDic", IntDict{{n % 36, n}}},
        {"monsterIndex", n % 36},
        {"wave", n % 500},
        {"upgradeLevel", IntArray(10, n)},
        {"questCount", IntArray(10, n * 3)},
        {"questLv", IntArray(10, n % 7)},
        {"gold", int64_t{n} * 1'000'003},
        {"diamond", int64_t{n % 99'999}},
        {"isFirstConnect", false},
        {"isBgmOn", n % 2 == 0},
        {"isEffectOn", n % 3 == 0},
        {"saveTime", time},
        {"itemDamage", n},
        {"itemGold", n + 1},
        {"itemSpeed", n + 2},
        {"SaveTime", time},
    };
}

void ExpectGeneration(const SaveStore& store, int32_t n, std::size_t padding = 0) {
    for (const auto& [key, value] : Generation(n, padding)) EXPECT_EQ(store.Get(key), value) << key;
}

// Runs SQL on the store file from a second connection that neither checkpoints nor lets the
// journal go when it closes: the state an interrupted game leaves.
void RawExec(const fs::path& file, const std::string& sql) {
    sqlite3* db = nullptr;
    ASSERT_EQ(sqlite3_open(file.c_str(), &db), SQLITE_OK);
    sqlite3_db_config(db, SQLITE_DBCONFIG_NO_CKPT_ON_CLOSE, 1, nullptr);
    char* message = nullptr;
    EXPECT_EQ(sqlite3_exec(db, sql.c_str(), nullptr, nullptr, &message), SQLITE_OK) << (message ? message : "");
    sqlite3_free(message);
    sqlite3_close(db);
}

int64_t SizeOf(const fs::path& file) {
    std::error_code ec;
    const auto size = fs::file_size(file, ec);
    return ec ? 0 : static_cast<int64_t>(size);
}

class SaveStoreDiskTest : public ::testing::Test {
protected:
    void SetUp() override { Log::SetQuiet(true); }
    void TearDown() override { Log::SetQuiet(false); }

    test::ScratchDir dir;
    fs::path file = dir / "save.sqlite";
    test::QuotaVfs disk{dir.path, int64_t{1} << 30};
};

TEST_F(SaveStoreDiskTest, SavesGoOnWithLittleFreeSpaceAsTheJournalStaysSmall) {
    SaveStore::OpenResult opened = SaveStore::Open(file);
    ASSERT_TRUE(opened.store) << opened.error;
    ASSERT_TRUE(opened.store->SetMany(Generation(1)));
    disk.SetFree(96 * 1024);
    int64_t largestJournal = 0;
    for (int32_t n = 2; n <= 400; ++n) {
        ASSERT_TRUE(opened.store->SetMany(Generation(n))) << "save " << n << ": " << opened.store->LastError();
        largestJournal = std::max(largestJournal, SizeOf(fs::path(file.string() + "-wal")));
    }
    EXPECT_EQ(disk.refusedWrites, 0);
    // The pages before a checkpoint and one save's pages beyond them.
    EXPECT_LE(largestJournal, STORE_JOURNAL_SIZE_LIMIT + 4 * 4096);
    ExpectGeneration(*opened.store, 400);
}

TEST_F(SaveStoreDiskTest, SaveThatDoesNotFitKeepsTheLastGoodSaveAndTheNextOneWrites) {
    {
        SaveStore::OpenResult opened = SaveStore::Open(file);
        ASSERT_TRUE(opened.store) << opened.error;
        SaveStore& store = *opened.store;
        ASSERT_TRUE(store.SetMany(Generation(1)));
        disk.SetFree(32 * 1024);
        Log::ClearRecent();
        EXPECT_FALSE(store.SetMany(Generation(2, 300'000)));
        EXPECT_NE(store.LastError().find("the disk is full"), std::string::npos) << store.LastError();
        EXPECT_TRUE(Log::Contains("trying once more"));
        ExpectGeneration(store, 1);

        disk.SetQuota(int64_t{1} << 30);  // room again: the next save point writes
        ASSERT_TRUE(store.SetMany(Generation(3, 300'000))) << store.LastError();
    }
    SaveStore::OpenResult reopened = SaveStore::Open(file);
    ASSERT_TRUE(reopened.store) << reopened.error;
    EXPECT_EQ(reopened.error, "");
    ExpectGeneration(*reopened.store, 3, 300'000);
}

TEST_F(SaveStoreDiskTest, CommitRefusedForSpaceIsTriedAgainAfterTheJournalIsEmptied) {
    {
        SaveStore::OpenResult opened = SaveStore::Open(file);
        ASSERT_TRUE(opened.store) << opened.error;
        ASSERT_TRUE(opened.store->SetMany(Generation(1, 40'000)));
        // Free pages in the file, so that copying the journal back needs no new space.
        ASSERT_TRUE(opened.store->Set("padding", std::string(1'000'000, 'p')));
        ASSERT_TRUE(opened.store->Remove("padding"));
        ASSERT_TRUE(opened.store->SetMany(Generation(1, 40'000)));
    }
    // A journal of many uncheckpointed saves, as a store without a bound on it leaves behind.
    std::string updates = "PRAGMA wal_autocheckpoint = 0;";
    for (int i = 0; i < 20; ++i)
        updates += "UPDATE entries SET value = printf('%.*c', 40000, '" + std::string(1, static_cast<char>('a' + i)) +
                   "') WHERE key = 'SaveTime';";
    RawExec(file, updates);
    ASSERT_GT(SizeOf(fs::path(file.string() + "-wal")), 20 * 40'000);

    SaveStore::OpenResult opened = SaveStore::Open(file);
    ASSERT_TRUE(opened.store) << opened.error;
    disk.SetFree(0);
    ASSERT_TRUE(opened.store->SetMany(Generation(2))) << opened.store->LastError();
    EXPECT_GE(disk.refusedWrites, 1) << "the first try should have been refused";
    ExpectGeneration(*opened.store, 2);
}

TEST_F(SaveStoreDiskTest, NoRoomForANewStoreSaysTheDiskIsFull) {
    disk.SetQuota(0);
    SaveStore::OpenResult opened = SaveStore::Open(file);
    EXPECT_FALSE(opened.store);
    EXPECT_NE(opened.error.find("the disk is full"), std::string::npos) << opened.error;
    EXPECT_NE(opened.error.find(file.string()), std::string::npos) << opened.error;
}

}  // namespace
}  // namespace bh
