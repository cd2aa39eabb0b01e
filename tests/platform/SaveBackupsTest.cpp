// The rolling copies of the save: whole stores made by SQLite's online backup, named by their time,
// the newest five kept, copies of one second told apart and ordered, and names that are not a
// copy's left alone.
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

TEST(SaveBackupsTest, StoreInMemoryHasNone) {
    std::unique_ptr<SaveStore> store = SaveStore::OpenInMemory();
    ASSERT_TRUE(store);
    const BackupResult backup = BackUpSave(*store, std::chrono::system_clock::now());
    EXPECT_TRUE(backup.file.empty());
    EXPECT_FALSE(backup.error.empty());
}

}  // namespace
}  // namespace bh
