#include "platform/Preferences.h"

#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "engine/Log.h"
#include "kit/Paths.h"
#include "engine/PreferenceStore.h"
#include "tests/platform/SaveTestSupport.h"

namespace bh {
namespace {

class PreferencesTest : public ::testing::Test {
protected:
    void SetUp() override { Log::SetQuiet(true); }
    void TearDown() override { Log::SetQuiet(false); }

    test::ScratchDir dir;
    // Built from dir, so it must stay declared after it.
    std::filesystem::path file = dir / PREFERENCES_FILE_NAME;
};

TEST_F(PreferencesTest, ValuesFallbacksAndDeletion) {
    auto prefs = Preferences::InMemory();
    ASSERT_TRUE(prefs);
    EXPECT_FALSE(prefs->HasKey("Review"));
    EXPECT_EQ(prefs->GetString("Review"), "");
    EXPECT_EQ(prefs->GetString("Review", "no"), "no");
    EXPECT_EQ(prefs->GetInt("Volume", 7), 7);

    prefs->SetString("Review", "true");
    prefs->SetInt("Volume", -3);
    EXPECT_TRUE(prefs->HasKey("Review"));
    EXPECT_EQ(prefs->GetString("Review"), "true");
    EXPECT_EQ(prefs->GetInt("Volume"), -3);
    // Asking for the other kind of value gives the fallback.
    EXPECT_EQ(prefs->GetInt("Review", 5), 5);
    EXPECT_EQ(prefs->GetString("Volume", "none"), "none");

    prefs->SetString("Volume", "loud");  // a key changes kind when written with the other kind
    EXPECT_EQ(prefs->GetString("Volume"), "loud");
    // The string replaced the number: the old -3 is not kept beside it, so the fallback 1 comes
    // back.
    EXPECT_EQ(prefs->GetInt("Volume", 1), 1);

    prefs->DeleteKey("Review");
    EXPECT_FALSE(prefs->HasKey("Review"));
    EXPECT_EQ(prefs->GetString("Review", "gone"), "gone");
}

// The world's own store (before a program lends it the file) answers every call as the file does.
TEST_F(PreferencesTest, TheWorldsMemoryStoreAnswersAsTheFileStoreDoes) {
    auto stored = Preferences::InMemory();
    ASSERT_TRUE(stored);
    MemoryPreferences memory;
    // The writes run in order on the same two stores, so each starts from the state the earlier
    // ones left. Deleting "absent" covers a key that was never set.
    const std::vector<std::function<void(PreferenceStore&)>> writes = {
        [](PreferenceStore& p) { p.SetString("Review", "true"); },
        [](PreferenceStore& p) { p.SetInt("Volume", -3); },
        [](PreferenceStore& p) { p.SetString("Volume", "loud"); },  // the key changes kind
        [](PreferenceStore& p) { p.SetInt("Review", 0); },
        [](PreferenceStore& p) { p.DeleteKey("Review"); },
        [](PreferenceStore& p) { p.DeleteKey("absent"); },
        [](PreferenceStore& p) { p.SetString("greeting", "안녕하세요"); },
    };
    // Puts every answer for every key in one string. After the first write it reads
    // "Review=1,true,9;Volume=0,-,9;greeting=0,-,9;absent=0,-,9;". The fallbacks "-" and 9 are
    // never written as values, so an answer that came from a fallback can be told from a stored
    // one.
    auto answers = [](const PreferenceStore& p) {
        std::string out;
        for (const char* key : {"Review", "Volume", "greeting", "absent"})
            out += std::string(key) + "=" + (p.HasKey(key) ? "1" : "0") + "," + p.GetString(key, "-") + "," +
                   std::to_string(p.GetInt(key, 9)) + ";";
        return out;
    };
    // The stores must also agree before any write.
    EXPECT_EQ(answers(memory), answers(*stored));
    for (std::size_t i = 0; i < writes.size(); ++i) {
        writes[i](memory);
        writes[i](*stored);
        EXPECT_EQ(answers(memory), answers(*stored)) << "after write " << i;
    }
}

TEST_F(PreferencesTest, WrittenValuesSurviveReopen) {
    {
        auto prefs = Preferences::Open(file);
        ASSERT_TRUE(prefs);
        EXPECT_EQ(prefs->OpenError(), "");
        prefs->SetString("Review", "true");
        prefs->SetString("greeting", "안녕하세요");
        prefs->SetInt("Volume", 80);
    }
    // The first object was destroyed at the end of the block above, so these values come from the
    // file.
    auto prefs = Preferences::Open(file);
    ASSERT_TRUE(prefs);
    EXPECT_TRUE(prefs->HasKey("Review"));
    EXPECT_EQ(prefs->GetString("greeting"), "안녕하세요");
    EXPECT_EQ(prefs->GetInt("Volume"), 80);
}

// A line of plain text stands in the store's place. Open still returns a usable store, but an
// empty one: the old bytes are kept whole at MovedAside() and OpenError() says why.
TEST_F(PreferencesTest, UnreadableFileIsMovedAside) {
    test::WriteBytes(file, "Review=true\n");
    auto prefs = Preferences::Open(file);
    ASSERT_TRUE(prefs);
    EXPECT_NE(prefs->OpenError().find("unreadable"), std::string::npos) << prefs->OpenError();
    ASSERT_FALSE(prefs->MovedAside().empty());
    EXPECT_EQ(test::ReadBytes(prefs->MovedAside()), "Review=true\n");
    EXPECT_FALSE(prefs->HasKey("Review"));
    prefs->SetString("Review", "true");
    EXPECT_TRUE(prefs->HasKey("Review"));
}

TEST_F(PreferencesTest, UnopenableFileGivesNoPreferences) {
    // The directory "missing" is never made, so there is nowhere to create the file.
    EXPECT_EQ(Preferences::Open(dir / "missing" / PREFERENCES_FILE_NAME), nullptr);
    EXPECT_TRUE(Log::Contains("preferences"));
}

}  // namespace
}  // namespace bh
