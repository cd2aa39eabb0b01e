// The rolling copies of the save: whole stores made by SQLite's online backup, ordered by when they
// were made whatever the clock said, the newest five kept, half-made copies never counted, and
// names that are not a copy's left alone.
#include "platform/SaveBackups.h"

#include <gtest/gtest.h>

#include <chrono>

#include "engine/Log.h"
#include "platform/SaveStore.h"
#include "tests/platform/SaveTestSupport.h"

namespace bh {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

TEST(SaveBackupsTest, KeepsTheNewestFiveWholeCopiesInTheOrderOfTheirTimes) {
    Log::SetQuiet(true);
    test::ScratchDir dir;
    SaveStore::OpenResult opened = SaveStore::Open(dir / "save.sqlite");
    ASSERT_TRUE(opened.store) << opened.error;
    const auto start = std::chrono::system_clock::from_time_t(1'781'524'800);
    // Seven copies; the last two within one second of the fifth.
    const std::chrono::system_clock::time_point times[] = {start,       start + 1h,  start + 2h,  start + 26h,
                                                           start + 50h, start + 50h, start + 50h};
    std::vector<fs::path> made;
    for (int32_t n = 0; n < 7; ++n) {
        ASSERT_TRUE(opened.store->Set("gold", int64_t{n}));
        const BackupResult backup = BackUpSave(*opened.store, times[n]);
        ASSERT_FALSE(backup.file.empty()) << backup.error;
        EXPECT_EQ(backup.file.parent_path(), dir / BACKUP_DIR_NAME);
        made.push_back(backup.file);
    }
    test::WriteBytes(dir / BACKUP_DIR_NAME / "notes.txt", "the player's own file");
    test::WriteBytes(dir / BACKUP_DIR_NAME / "save-2026.sqlite", "not a copy's name");

    const std::vector<fs::path> kept = ListBackups(dir.path);
    ASSERT_EQ(kept, std::vector<fs::path>(made.begin() + 2, made.end()));
    EXPECT_TRUE(fs::exists(dir / BACKUP_DIR_NAME / "notes.txt"));
    EXPECT_TRUE(fs::exists(dir / BACKUP_DIR_NAME / "save-2026.sqlite"));
    for (std::size_t i = 0; i < kept.size(); ++i) {
        SaveStore::OpenResult copy = SaveStore::Open(kept[i]);
        ASSERT_TRUE(copy.store) << copy.error;
        EXPECT_EQ(copy.error, "") << kept[i];
        EXPECT_EQ(copy.store->GetLong("gold"), static_cast<int64_t>(i + 2)) << kept[i];
    }
    EXPECT_EQ(BackupTime(kept[0]), times[2]);
    EXPECT_EQ(BackupTime(dir / "save.sqlite"), std::nullopt);
    for (const auto& entry : fs::directory_iterator(dir / BACKUP_DIR_NAME))
        EXPECT_EQ(entry.path().string().find(".partial"), std::string::npos) << entry.path();
    Log::SetQuiet(false);
}

// A copy's age is the order in which copies were made, not the clock: five copies made with the
// clock a day ahead once had every later copy (named earlier) deleted as soon as it was made.
TEST(SaveBackupsTest, ClockSetWrongNeitherDeletesTheNewCopyNorReordersThem) {
    Log::SetQuiet(true);
    test::ScratchDir dir;
    SaveStore::OpenResult opened = SaveStore::Open(dir / "save.sqlite");
    ASSERT_TRUE(opened.store) << opened.error;
    const auto now = std::chrono::system_clock::from_time_t(1'781'524'800);
    std::vector<fs::path> made;
    for (int32_t n = 0; n < 8; ++n) {
        ASSERT_TRUE(opened.store->Set("gold", int64_t{n}));
        const auto when = n < 5 ? now + 30h : now + std::chrono::seconds(n);  // the clock put right after five
        const BackupResult backup = BackUpSave(*opened.store, when);
        ASSERT_FALSE(backup.file.empty()) << backup.error;
        EXPECT_TRUE(fs::exists(backup.file)) << "the copy just made is kept: " << backup.file;
        made.push_back(backup.file);
    }
    EXPECT_EQ(ListBackups(dir.path), std::vector<fs::path>(made.begin() + 3, made.end()));
    Log::SetQuiet(false);
}

// Copies named by an older build (by time only) are older than any this build makes, whatever
// their time says, and are pruned first.
TEST(SaveBackupsTest, OlderBuildNamesCountAsOlderAndArePrunedFirst) {
    Log::SetQuiet(true);
    test::ScratchDir dir;
    SaveStore::OpenResult opened = SaveStore::Open(dir / "save.sqlite");
    ASSERT_TRUE(opened.store) << opened.error;
    const BackupResult first = BackUpSave(*opened.store, std::chrono::system_clock::now());
    ASSERT_FALSE(first.file.empty()) << first.error;
    const std::string bytes = test::ReadBytes(first.file);
    fs::remove(first.file);
    const std::vector<std::string> older = {"save-20990101-000000.sqlite", "save-20990101-000000-1.sqlite",
                                            "save-20990101-000000-2.sqlite", "save-20990102-000000.sqlite",
                                            "save-20990103-000000.sqlite"};
    for (const std::string& name : older) test::WriteBytes(dir / BACKUP_DIR_NAME / name, bytes);
    ASSERT_EQ(ListBackups(dir.path).size(), 5u);

    const BackupResult backup = BackUpSave(*opened.store, std::chrono::system_clock::now());
    ASSERT_FALSE(backup.file.empty()) << backup.error;
    const std::vector<fs::path> kept = ListBackups(dir.path);
    ASSERT_EQ(kept.size(), 5u);
    EXPECT_EQ(kept.back(), backup.file);
    EXPECT_EQ(kept.front(), dir / BACKUP_DIR_NAME / older[1]);
    EXPECT_FALSE(fs::exists(dir / BACKUP_DIR_NAME / older[0]));
    Log::SetQuiet(false);
}

// A copy cut off by a kill leaves its ".partial" file and journal: never a copy, cleared at start,
// and no obstacle to the next copy of the same name.
TEST(SaveBackupsTest, HalfMadeCopiesAreNeverCountedAndAreCleared) {
    Log::SetQuiet(true);
    test::ScratchDir dir;
    SaveStore::OpenResult opened = SaveStore::Open(dir / "save.sqlite");
    ASSERT_TRUE(opened.store) << opened.error;
    const auto when = std::chrono::system_clock::from_time_t(1'781'524'800);  // one time: one name for both
    const BackupResult first = BackUpSave(*opened.store, when);
    ASSERT_FALSE(first.file.empty()) << first.error;
    const fs::path folder = dir / BACKUP_DIR_NAME;
    // The name the next copy takes, as a kill would have left it.
    std::string next = first.file.filename().string();
    next.replace(next.find("000001"), 6, "000002");
    const std::vector<std::string> halfMade = {next + ".partial", next + ".partial-journal",
                                               "save-20260101-000000.sqlite.partial",
                                               "save-20260101-000000-3.sqlite.partial-journal"};
    for (const std::string& name : halfMade) test::WriteBytes(folder / name, std::string(4096, 'x'));
    const std::vector<std::string> theirs = {"notes.partial", "save.sqlite.partial", "save-2026.sqlite.partial"};
    for (const std::string& name : theirs) test::WriteBytes(folder / name, "the player's own file");

    EXPECT_EQ(ListBackups(dir.path), std::vector<fs::path>{first.file});
    const BackupResult second = BackUpSave(*opened.store, when);
    ASSERT_FALSE(second.file.empty()) << second.error;
    EXPECT_EQ(second.file.filename().string(), next);
    EXPECT_EQ(RemoveHalfMadeBackups(dir.path), 2);
    for (const std::string& name : halfMade) EXPECT_FALSE(fs::exists(folder / name)) << name;
    for (const std::string& name : theirs) EXPECT_TRUE(fs::exists(folder / name)) << name;
    EXPECT_EQ(ListBackups(dir.path), (std::vector<fs::path>{first.file, second.file}));
    Log::SetQuiet(false);
}

TEST(SaveBackupsTest, StoreInMemoryHasNone) {
    std::unique_ptr<SaveStore> store = SaveStore::OpenInMemory();
    ASSERT_TRUE(store);
    const BackupResult backup = BackUpSave(*store, std::chrono::system_clock::now());
    EXPECT_TRUE(backup.file.empty());
    EXPECT_FALSE(backup.error.empty());
}

}  // namespace
}  // namespace bh
