// Opening the player's save: a first run only when there is neither a save nor a backup; a save
// that is missing, empty or unreadable beside backups restored from the newest good one, with what
// was there kept aside; a newer format, in the save or its newest backup, stops start-up.
#include "platform/PlayerSave.h"

#include <gtest/gtest.h>
#include <sqlite3.h>

#include <chrono>
#include <functional>

#include "engine/Log.h"
#include "platform/SaveBackups.h"
#include "tests/platform/SaveTestSupport.h"

namespace bh {
namespace {

namespace fs = std::filesystem;
using test::ReadBytes;
using test::ScratchDir;
using test::WriteBytes;

constexpr const char* MARKER = "monsterIndex";

void RawExec(const fs::path& file, const std::string& sql) {
    sqlite3* db = nullptr;
    ASSERT_EQ(sqlite3_open(file.c_str(), &db), SQLITE_OK);
    EXPECT_EQ(sqlite3_exec(db, sql.c_str(), nullptr, nullptr, nullptr), SQLITE_OK) << sqlite3_errmsg(db);
    sqlite3_close(db);
}

// A save whose gold went 1, 2, 3, backed up at 1 and at 2 (the newest copy holds 2).
class PlayerSaveTest : public ::testing::Test {
protected:
    void SetUp() override {
        Log::SetQuiet(true);
        SaveStore::OpenResult opened = SaveStore::Open(save);
        ASSERT_TRUE(opened.store) << opened.error;
        ASSERT_TRUE(opened.store->Set(MARKER, int32_t{0}));
        for (int64_t gold : {1, 2}) {
            ASSERT_TRUE(opened.store->Set("gold", gold));
            ASSERT_FALSE(BackUpSave(*opened.store, std::chrono::system_clock::now()).file.empty());
        }
        ASSERT_TRUE(opened.store->Set("gold", int64_t{3}));
    }
    void TearDown() override { Log::SetQuiet(false); }

    std::vector<fs::path> Backups() const { return ListBackups(dir.path); }

    ScratchDir dir;
    fs::path save = dir / "save.sqlite";
};

TEST_F(PlayerSaveTest, DamagedSaveIsKeptAsideAndTheNewestBackupRestored) {
    struct Case {
        const char* name;
        std::function<void(const fs::path&)> damage;
        const char* said;
        bool keptAside;
    };
    const Case cases[] = {
        {"missing", [](const fs::path& f) { fs::remove(f); }, "is missing", false},
        {"zero bytes", [](const fs::path& f) { WriteBytes(f, ""); }, "is empty (0 bytes)", true},
        {"not a database", [](const fs::path& f) { WriteBytes(f, "somebody's text, not a save"); },
         "could not be read", true},
        {"a store without a game", [](const fs::path& f) { RawExec(f, "DELETE FROM entries;"); }, "holds no game",
         true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ScratchDir other;
        const fs::path file = other / "save.sqlite";
        fs::create_directories(other / BACKUP_DIR_NAME);
        for (const fs::path& backup : Backups()) fs::copy_file(backup, other / BACKUP_DIR_NAME / backup.filename());
        fs::copy_file(save, file);
        c.damage(file);
        const bool existed = fs::exists(file);
        const std::string before = existed ? ReadBytes(file) : std::string();

        PlayerSaveResult opened = OpenPlayerSave(file, MARKER);
        ASSERT_TRUE(opened.store) << opened.error;
        EXPECT_EQ(opened.store->GetLong("gold"), 2);
        const std::vector<fs::path> backups = ListBackups(other.path);
        ASSERT_EQ(backups.size(), 2u) << "the backups stay as they were";
        EXPECT_EQ(opened.restoredFrom, backups.back());
        EXPECT_NE(opened.note.find(c.said), std::string::npos) << opened.note;
        EXPECT_NE(opened.note.find("restored the newest good backup, " + backups.back().string()), std::string::npos)
            << opened.note;
        EXPECT_EQ(opened.note.find('\n'), std::string::npos);
        if (c.keptAside) {
            ASSERT_FALSE(opened.movedAside.empty());
            EXPECT_NE(opened.note.find(opened.movedAside.string()), std::string::npos) << opened.note;
            if (existed && before.size() > 0 && std::string(c.name) != "a store without a game") {
                EXPECT_EQ(ReadBytes(opened.movedAside), before);
            }
            EXPECT_TRUE(fs::exists(opened.movedAside));
        }
        opened.store.reset();
        PlayerSaveResult again = OpenPlayerSave(file, MARKER);
        ASSERT_TRUE(again.store) << again.error;
        EXPECT_EQ(again.note, "") << "a restored save opens as any other";
        EXPECT_EQ(again.store->GetLong("gold"), 2);
    }
}

TEST_F(PlayerSaveTest, UnusableNewestBackupIsSkippedForTheNextOne) {
    const std::vector<fs::path> backups = Backups();
    WriteBytes(backups.back(), "cut off");
    fs::remove(save);
    PlayerSaveResult opened = OpenPlayerSave(save, MARKER);
    ASSERT_TRUE(opened.store) << opened.error;
    EXPECT_EQ(opened.store->GetLong("gold"), 1);
    EXPECT_EQ(opened.restoredFrom, backups.front());
    EXPECT_NE(opened.note.find("skipped the backup " + backups.back().string()), std::string::npos) << opened.note;
    EXPECT_EQ(ReadBytes(backups.back()), "cut off") << "a damaged backup is left as it is";
}

TEST_F(PlayerSaveTest, NewerFormatStopsStartUpAndChangesNothing) {
    RawExec(Backups().back(), "PRAGMA user_version = 9;");
    const std::string backupBytes = ReadBytes(Backups().back());
    fs::remove(save);
    PlayerSaveResult missing = OpenPlayerSave(save, MARKER);
    EXPECT_FALSE(missing.store);
    EXPECT_NE(missing.error.find("store format version 9; this build reads version 1"), std::string::npos)
        << missing.error;
    EXPECT_FALSE(fs::exists(save));
    EXPECT_EQ(ReadBytes(Backups().back()), backupBytes);
}

TEST_F(PlayerSaveTest, FirstRunOnlyWithNeitherSaveNorBackup) {
    ScratchDir empty;
    PlayerSaveResult first = OpenPlayerSave(empty / "save.sqlite", MARKER);
    ASSERT_TRUE(first.store) << first.error;
    EXPECT_EQ(first.note, "");
    EXPECT_FALSE(first.store->HasKey(MARKER));

    PlayerSaveResult whole = OpenPlayerSave(save, MARKER);
    ASSERT_TRUE(whole.store) << whole.error;
    EXPECT_EQ(whole.note, "");
    EXPECT_EQ(whole.store->GetLong("gold"), 3) << "a whole save is never replaced by a backup";
}

// A kill during a copy leaves its ".partial" files; the next start clears them.
TEST_F(PlayerSaveTest, StartClearsHalfMadeBackups) {
    std::string name = Backups().back().filename().string();
    name.replace(name.find("000002"), 6, "000003");
    const fs::path halfMade = dir / BACKUP_DIR_NAME / (name + ".partial");
    WriteBytes(halfMade, std::string(8192, 'x'));
    WriteBytes(fs::path(halfMade.string() + "-journal"), std::string(512, 'x'));
    PlayerSaveResult opened = OpenPlayerSave(save, MARKER);
    ASSERT_TRUE(opened.store) << opened.error;
    EXPECT_FALSE(fs::exists(halfMade));
    EXPECT_FALSE(fs::exists(halfMade.string() + "-journal"));
    EXPECT_EQ(Backups().size(), 2u);
}

}  // namespace
}  // namespace bh
