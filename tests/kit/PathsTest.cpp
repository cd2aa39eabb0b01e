#include "kit/Paths.h"

#include <gtest/gtest.h>
#include <stdlib.h>

#include <optional>

#include "tests/platform/SaveTestSupport.h"

namespace bh {
namespace {

// Sets the three variables the lookup reads for the length of a test and restores them afterwards.
class PathsTest : public ::testing::Test {
protected:
    static constexpr const char* VARIABLES[] = {DATA_DIR_ENV, "XDG_DATA_HOME", "HOME"};

    void SetUp() override {
        for (const char* name : VARIABLES) {
            const char* value = std::getenv(name);
            saved.emplace_back(value ? std::optional<std::string>(value) : std::nullopt);
        }
    }
    void TearDown() override {
        for (size_t i = 0; i < saved.size(); ++i) Put(VARIABLES[i], saved[i]);
    }
    static void Put(const char* name, const std::optional<std::string>& value) {
        if (value) {
            setenv(name, value->c_str(), 1);
        } else {
            unsetenv(name);
        }
    }

    std::vector<std::optional<std::string>> saved;
    test::ScratchDir scratch;
};

TEST_F(PathsTest, LookupOrderAndCreation) {
    const std::string root = scratch.path.string();
    struct Case {
        const char* name;
        std::string overrideDir;
        std::optional<std::string> own, xdg, home;
        std::string expected;
    };
    const Case cases[] = {
        {"override wins", root + "/given", root + "/own", root + "/xdg", root + "/home", root + "/given"},
        {"own variable next", "", root + "/own", root + "/xdg", root + "/home", root + "/own"},
        {"XDG data home next", "", std::nullopt, root + "/xdg", root + "/home", root + "/xdg/brinehulk"},
        {"HOME last", "", std::nullopt, std::nullopt, root + "/home", root + "/home/.local/share/brinehulk"},
        {"empty XDG data home counts as unset", "", std::nullopt, "", root + "/home2",
         root + "/home2/.local/share/brinehulk"},
        {"relative XDG data home is ignored", "", std::nullopt, "relative/xdg", root + "/home3",
         root + "/home3/.local/share/brinehulk"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Put(DATA_DIR_ENV, c.own);
        Put("XDG_DATA_HOME", c.xdg);
        Put("HOME", c.home);
        DataDirResult result = ResolveUserDataDir(c.overrideDir);
        EXPECT_TRUE(result.Ok()) << result.error;
        EXPECT_EQ(result.dir, std::filesystem::path(c.expected));
        EXPECT_TRUE(std::filesystem::is_directory(c.expected));
    }
    EXPECT_FALSE(std::filesystem::exists("relative"));
}

TEST_F(PathsTest, FailuresNameTheDirectory) {
    test::WriteBytes(scratch / "plain-file", "x");
    struct Case {
        const char* name;
        std::string overrideDir;
    };
    const Case cases[] = {
        {"path is a file", (scratch / "plain-file").string()},
        {"parent is a file", (scratch / "plain-file" / "data").string()},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        DataDirResult result = ResolveUserDataDir(c.overrideDir);
        EXPECT_FALSE(result.Ok());
        EXPECT_NE(result.error.find(c.overrideDir), std::string::npos) << result.error;
    }
    EXPECT_EQ(test::ReadBytes(scratch / "plain-file"), "x");
}

TEST_F(PathsTest, AnEmptyOwnVariableIsAnErrorNotTheDefault) {
    Put(DATA_DIR_ENV, "");
    Put("XDG_DATA_HOME", (scratch / "xdg").string());
    Put("HOME", (scratch / "home").string());
    DataDirResult result = ResolveUserDataDir("");
    EXPECT_FALSE(result.Ok());
    EXPECT_EQ(result.error, std::string(DATA_DIR_ENV) + " is set but empty: name a directory or unset it");
    EXPECT_FALSE(std::filesystem::exists(scratch / "xdg")) << "no directory made in its place";

    const std::string given = (scratch / "given").string();
    result = ResolveUserDataDir(given);
    EXPECT_TRUE(result.Ok()) << "a directory given to the program comes first: " << result.error;
    EXPECT_EQ(result.dir, std::filesystem::path(given));
}

TEST_F(PathsTest, NothingSetIsAnError) {
    for (const char* name : VARIABLES) unsetenv(name);
    DataDirResult result = ResolveUserDataDir("");
    EXPECT_FALSE(result.Ok());
    EXPECT_NE(result.error.find("HOME"), std::string::npos) << result.error;
}

}  // namespace
}  // namespace bh
