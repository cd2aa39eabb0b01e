// The program's settings from its environment: each variable sets its own setting, an empty one
// counts as unset (the game's default stays), and unset ones leave the defaults.
#include <gtest/gtest.h>

#include <map>
#include <string>

#include "app/Settings.h"

namespace bh::test {
namespace {

ProgramSettings Read(const std::map<std::string, std::string>& environment) {
    return ReadProgramSettings([&environment](const char* name) -> const char* {
        const auto it = environment.find(name);
        return it == environment.end() ? nullptr : it->second.c_str();
    });
}

TEST(ProgramSettingsTest, EachVariableSetsItsSettingAndAnEmptyOneCountsAsUnset) {
    const ProgramSettings defaults = Read({});
    EXPECT_EQ(defaults.game.storeUrl, DEFAULT_STORE_URL);
    EXPECT_EQ(defaults.game.storeWebUrl, DEFAULT_STORE_WEB_URL);
    EXPECT_TRUE(defaults.game.audioDir.empty()) << "the game's own Audio/ folder";
    EXPECT_EQ(defaults.scenario.nickname, ScenarioSettings{}.nickname);

    const ProgramSettings set = Read({{"BRINEHULK_STORE_URL", "https://store.example/a"},
                                      {"BRINEHULK_STORE_WEB_URL", "https://web.example/b"},
                                      {"BRINEHULK_AUDIO", "/opt/clips"},
                                      {"BRINEHULK_SCRIPT_NICKNAME", "심해왕"}});
    EXPECT_EQ(set.game.storeUrl, "https://store.example/a");
    EXPECT_EQ(set.game.storeWebUrl, "https://web.example/b");
    EXPECT_EQ(set.game.audioDir, "/opt/clips");
    EXPECT_EQ(set.scenario.nickname, "심해왕");

    const ProgramSettings empty = Read({{"BRINEHULK_STORE_URL", ""},
                                        {"BRINEHULK_STORE_WEB_URL", ""},
                                        {"BRINEHULK_AUDIO", ""},
                                        {"BRINEHULK_SCRIPT_NICKNAME", ""}});
    EXPECT_EQ(empty.game.storeUrl, DEFAULT_STORE_URL);
    EXPECT_EQ(empty.game.storeWebUrl, DEFAULT_STORE_WEB_URL);
    EXPECT_TRUE(empty.game.audioDir.empty());
    EXPECT_EQ(empty.scenario.nickname, ScenarioSettings{}.nickname);
}

}  // namespace
}  // namespace bh::test
