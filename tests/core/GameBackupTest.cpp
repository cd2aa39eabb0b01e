// When the game backs its save up: before a stored save is loaded, and then after a good save once
// a day of play; never for a store in memory.
#include <gtest/gtest.h>

#include "GameFixture.h"
#include "kit/Paths.h"
#include "platform/SaveBackups.h"
#include "tests/platform/SaveTestSupport.h"

namespace bh::test {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

TEST(GameBackupTest, BeforeLoadingAndOnceADayOfPlay) {
    ScratchDir dir;
    Installation inst;
    SaveStore::OpenResult opened = SaveStore::Open(dir / SAVE_FILE_NAME);
    ASSERT_TRUE(opened.store) << opened.error;
    inst.save = std::move(opened.store);
    inst.env.save = inst.save.get();
    {
        GameRun first(inst);
        first.StartGame();
        first.Data().dataInfo.gold = 100;
        first.Data().SaveData();
    }
    ASSERT_EQ(ListBackups(dir.path).size(), 0u) << "a first run has nothing to keep";

    GameRun run(inst, FixedStart() + 2h);
    run.StartGame();
    std::vector<fs::path> backups = ListBackups(dir.path);
    ASSERT_EQ(backups.size(), 1u) << "a copy before the stored save is loaded";
    {
        SaveStore::OpenResult copy = SaveStore::Open(backups.back());
        ASSERT_TRUE(copy.store) << copy.error;
        EXPECT_EQ(copy.store->GetLong("gold"), 100);
    }
    run.Data().SaveData();
    run.world.Clock().Shift(std::chrono::duration_cast<std::chrono::seconds>(23h));
    run.Data().SaveData();
    run.Data().FlushSaves();  // a copy follows a good save, when the game hears of it
    EXPECT_EQ(ListBackups(dir.path).size(), 1u) << "less than a day of play";
    run.world.Clock().Shift(std::chrono::duration_cast<std::chrono::seconds>(1h));
    run.Data().dataInfo.gold = 250;
    run.Data().SaveData();
    run.Data().FlushSaves();
    backups = ListBackups(dir.path);
    ASSERT_EQ(backups.size(), 2u) << "a day of play";
    SaveStore::OpenResult copy = SaveStore::Open(backups.back());
    ASSERT_TRUE(copy.store) << copy.error;
    EXPECT_EQ(copy.store->GetLong("gold"), 250);
}

}  // namespace
}  // namespace bh::test
