// A save that fails on a full disk, as the player and the simulator meet it: the game warns in its
// toast, the store keeps the last good save, the next save point writes again once there is room,
// and the simulator says how many saves failed and exits non-zero.
#include <gtest/gtest.h>
#include <sqlite3.h>

#include <sstream>
#include <thread>

#include "GameFixture.h"
#include "kit/Paths.h"
#include "sim/SimProgram.h"
#include "tests/platform/QuotaVfs.h"
#include "tests/platform/SaveTestSupport.h"
#include "ui/UIManager.h"
#include "ui/WarningMessage.h"

namespace bh::test {
namespace {

namespace fs = std::filesystem;

// Empties the store's journal file from a second connection, so that the next save must grow it.
void EmptyJournal(const fs::path& file) {
    sqlite3* db = nullptr;
    ASSERT_EQ(sqlite3_open(file.c_str(), &db), SQLITE_OK);
    EXPECT_EQ(sqlite3_exec(db, "PRAGMA wal_checkpoint(TRUNCATE)", nullptr, nullptr, nullptr), SQLITE_OK);
    sqlite3_close(db);
}

TEST(SaveFailureTest, FullDiskWarnsKeepsTheLastSaveAndTheNextSavePointWrites) {
    ScratchDir dir;
    const fs::path file = dir / SAVE_FILE_NAME;
    QuotaVfs disk(dir.path, int64_t{1} << 30);
    Installation inst;
    SaveStore::OpenResult opened = SaveStore::Open(file);
    ASSERT_TRUE(opened.store) << opened.error;
    inst.save = std::move(opened.store);
    inst.env.save = inst.save.get();

    GameRun run(inst);
    run.StartGame();
    GameDataManager& data = run.Data();
    data.dataInfo.gold = 1234;
    data.SaveData();
    data.FlushSaves();  // the writer's outcome reaches the game here
    ASSERT_EQ(data.SaveFailures(), 0);

    EmptyJournal(file);
    disk.SetFree(0);
    data.dataInfo.gold = 5678;
    data.SaveData();
    data.FlushSaves();
    EXPECT_EQ(data.SaveFailures(), 1);
    EXPECT_EQ(inst.save->GetLong("gold"), 1234) << "the last good save stays";
    const WarningMessage* toast = UIManager::Instance()->warningMessage;
    ASSERT_TRUE(toast && toast->isActive && toast->currentMessage);
    EXPECT_EQ(toast->currentMessage->text, SAVE_FAILED_MESSAGE);

    disk.SetQuota(int64_t{1} << 30);
    const int32_t written = data.SavesWritten();
    run.world.RunFor(61);  // the automatic save
    data.FlushSaves();
    EXPECT_GT(data.SavesWritten(), written);
    EXPECT_EQ(data.SaveFailures(), 1);
    EXPECT_EQ(inst.save->GetLong("gold"), data.GetHaveGold());
}

// On the real clock (the window) the game hears of a write at the start of a frame after it ends,
// without waiting for it at the save point.
TEST(SaveFailureTest, OnTheRealClockOutcomesArriveAtFrameStarts) {
    ScratchDir dir;
    Installation inst;
    SaveStore::OpenResult opened = SaveStore::Open(dir / SAVE_FILE_NAME);
    ASSERT_TRUE(opened.store) << opened.error;
    inst.save = std::move(opened.store);
    inst.env.save = inst.save.get();
    GameRun run(inst);
    run.StartGame();
    GameDataManager& data = run.Data();
    data.FlushSaves();
    run.world.Clock().UseReal();
    const int32_t before = data.SavesWritten();
    data.dataInfo.gold = 4321;
    data.SaveData();
    for (int i = 0; i < 400 && data.SavesWritten() == before; ++i) {
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
        run.world.Step(World::FIXED_FRAME_TIME);
    }
    EXPECT_EQ(data.SavesWritten(), before + 1);
    EXPECT_EQ(inst.save->GetLong("gold"), 4321);
}

TEST(SaveFailureTest, SimulatorSaysHowManySavesFailedAndExitsNonZero) {
    ScratchDir dir;
    QuotaVfs disk(dir.path, int64_t{1} << 30);
    const std::vector<std::string> args = {"--seconds", "150", "--row-every", "60", "--data-dir", dir.path.string()};
    std::ostringstream out, err;
    ASSERT_EQ(RunSimProgram(args, out, err), 0) << err.str();

    disk.SetFree(0);
    std::ostringstream fullOut, fullErr;
    EXPECT_EQ(RunSimProgram(args, fullOut, fullErr), 1);
    EXPECT_NE(fullErr.str().find("saves written: 0 ("), std::string::npos) << fullErr.str();
    EXPECT_NE(fullErr.str().find(" failed)"), std::string::npos) << fullErr.str();
}

}  // namespace
}  // namespace bh::test
