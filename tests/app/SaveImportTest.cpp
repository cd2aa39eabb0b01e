// --import of a save: only a whole export is taken (every key once, no other, each value valid
// for the game); anything else is refused in one line naming the first bad key, and the save is
// left as it was. An import that lacked a key once took that key's first-run value silently.
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <nlohmann/json.hpp>
#include <sstream>

#include "app/SaveTransfer.h"
#include "core/SaveRecord.h"
#include "core/TimeText.h"
#include "engine/Log.h"
#include "kit/Paths.h"
#include "platform/SaveStore.h"
#include "tests/platform/SaveTestSupport.h"

namespace bh {
namespace {

namespace fs = std::filesystem;
using nlohmann::json;
using namespace std::chrono_literals;

class SaveImportTest : public ::testing::Test {
protected:
    void SetUp() override {
        Log::SetQuiet(true);
        DataInfo played;
        played.gold = 21'747;
        played.wave = 143;
        for (int32_t m = 0; m < 10; ++m) played.haveMonsterDic[m] = 0;
        played.monsterIndex = 7;
        played.upgradeLevel[0] = 40;
        played.saveTime = FormatLocalTime(std::chrono::system_clock::now() - 2h);
        SaveStore::OpenResult opened = SaveStore::Open(dir / SAVE_FILE_NAME);
        ASSERT_TRUE(opened.store) << opened.error;
        ASSERT_TRUE(opened.store->SetMany(ToSaveEntries(played)));
        opened.store.reset();
        std::ostringstream out, err;
        ASSERT_EQ(ExportSave(dir.path.string(), (dir / "export.json").string(), out, err), 0) << err.str();
        exported = json::parse(test::ReadBytes(dir / "export.json"));
    }
    void TearDown() override { Log::SetQuiet(false); }

    // Imports `text`; the status and what the command wrote on its error stream.
    std::pair<int, std::string> Import(const std::string& text) {
        test::WriteBytes(dir / "import.json", text);
        std::ostringstream out, err;
        const int status = ImportSave(dir.path.string(), (dir / "import.json").string(), out, err);
        return {status, err.str()};
    }

    std::string SaveNow() {
        std::ostringstream out, err;
        EXPECT_EQ(ExportSave(dir.path.string(), (dir / "again.json").string(), out, err), 0) << err.str();
        return test::ReadBytes(dir / "again.json");
    }

    test::ScratchDir dir;
    json exported;
};

TEST_F(SaveImportTest, EveryKeyIsNeeded) {
    ASSERT_EQ(exported.size(), 16u);
    const std::string before = SaveNow();
    for (const auto& [key, value] : exported.items()) {
        SCOPED_TRACE(key);
        json lacking = exported;
        lacking.erase(key);
        const auto [status, err] = Import(lacking.dump());
        EXPECT_EQ(status, 1);
        EXPECT_NE(err.find("key \"" + key + "\" is missing"), std::string::npos) << err;
        EXPECT_NE(err.find("nothing changed"), std::string::npos) << err;
        EXPECT_EQ(std::count(err.begin(), err.end(), '\n'), 1) << err;
    }
    EXPECT_EQ(SaveNow(), before);
}

TEST_F(SaveImportTest, ValuesTheGameCannotHaveAreRefusedNamingTheKey) {
    const std::string before = SaveNow();
    const std::string text = exported.dump();
    auto with = [&](const char* key, json value) {
        json changed = exported;
        changed[key] = std::move(value);
        return changed.dump();
    };
    json upgrades = exported["upgradeLevel"];
    json powerZero = upgrades, huge = upgrades, criticalOver = upgrades;
    powerZero[0] = 0;
    huge[0] = 2'000'000'000;
    criticalOver[1] = 16;
    const std::string tomorrow = FormatLocalTime(std::chrono::system_clock::now() + 24h);
    struct Case {
        const char* name;
        std::string text;
        std::string named;
    };
    const Case cases[] = {
        {"a current monster not owned", with("monsterIndex", 12), "key \"monsterIndex\""},
        {"a power level of 0", with("upgradeLevel", powerZero), "key \"upgradeLevel\" element 0"},
        {"a power level of two billion", with("upgradeLevel", huge), "key \"upgradeLevel\" element 0"},
        {"a critical level past its table", with("upgradeLevel", criticalOver), "key \"upgradeLevel\" element 1"},
        {"a saveTime of words", with("saveTime", "yesterday"), "key \"saveTime\""},
        {"a saveTime with a NUL", with("saveTime", std::string("2026-06-15\0 12:00:00", 20)), "key \"saveTime\""},
        {"a saveTime of 900 KB", with("saveTime", std::string(900 * 1024, '7')), "key \"saveTime\""},
        {"a saveTime in 2999", with("saveTime", "2999-01-01 00:00:00"), "key \"saveTime\""},
        {"a saveTime tomorrow", with("saveTime", tomorrow), "key \"saveTime\" is " + tomorrow + ", in the future"},
        {"an unknown key", with("gems", 5), "key \"gems\" is not a key of the save"},
        {"nested a million deep", std::string(1 << 20, '['), "nests deeper than"},
        {"a key twice", text.substr(0, text.size() - 1) + ",\"gold\":9000}", "key \"gold\" appears twice"},
        {"a monster twice",
         [&] {
             std::string twice = text;
             twice.replace(twice.find("\"haveMonsterDic\":{") + 18, 0, "\"3\":0,");
             return twice;
         }(),
         "key \"haveMonsterDic\" holds the member \"3\" twice"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const auto [status, err] = Import(c.text);
        EXPECT_EQ(status, 1);
        EXPECT_NE(err.find(c.named), std::string::npos) << err.substr(0, 300);
        EXPECT_NE(err.find("nothing changed"), std::string::npos) << err.substr(0, 300);
        EXPECT_EQ(std::count(err.begin(), err.end(), '\n'), 1);
        EXPECT_LT(err.size(), 400u) << "outside text is quoted briefly";
    }
    EXPECT_EQ(SaveNow(), before);
}

TEST_F(SaveImportTest, AWholeExportImportsAndNeverSetTimeIsKept) {
    json changed = exported;
    changed["gold"] = 99;
    changed["saveTime"] = "1";
    const auto [status, err] = Import(changed.dump());
    ASSERT_EQ(status, 0) << err;
    EXPECT_EQ(json::parse(SaveNow()), changed);
}

}  // namespace
}  // namespace bh
