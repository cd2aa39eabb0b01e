// The lookup of the game's data directory: an installed tree beside the program wins, then
// $BRINEHULK_ASSETS, then a build tree's marker; with none of them the error names every place.
#include "platform/AssetPaths.h"

#include <gtest/gtest.h>
#include <stdlib.h>

#include <fstream>
#include <optional>

#include "tests/platform/SaveTestSupport.h"

namespace bh {
namespace {

namespace fs = std::filesystem;

// Each test starts with the variable unset and an existing program folder under a scratch
// directory, so a value from the developer's shell can't decide a result.
class AssetPathsTest : public ::testing::Test {
protected:
    void SetUp() override {
        // The value is copied before unsetenv, since the pointer from getenv may not outlive a
        // change to the environment.
        if (const char* value = std::getenv(ASSETS_ENV)) saved = value;
        unsetenv(ASSETS_ENV);
        fs::create_directories(bin);
    }
    void TearDown() override {
        // The environment belongs to the whole process, so later tests would see what a case set.
        // A variable that was unset is unset again, not left as an empty string.
        if (saved) {
            setenv(ASSETS_ENV, saved->c_str(), 1);
        } else {
            unsetenv(ASSETS_ENV);
        }
    }

    std::optional<std::string> saved;
    test::ScratchDir scratch;
    // Must stay declared after scratch: members initialise in declaration order and this one reads
    // scratch.path.
    fs::path bin = scratch.path / "prefix" / "bin";
};

TEST_F(AssetPathsTest, TheFirstPlaceThatHoldsTheDataWins) {
    const fs::path installed = scratch.path / "prefix" / "share" / "brinehulk";
    // A relative marker resolves against the folder it lies in: "share/brinehulk" in prefix/bin
    // gives prefix/bin/share/brinehulk, not the installed prefix/share/brinehulk. Neither this
    // folder nor elsewhere is created, yet both are expected as results.
    const fs::path staged = bin / "share" / "brinehulk";
    const fs::path elsewhere = scratch.path / "elsewhere";
    struct Case {
        const char* what;
        bool installTree;
        // nullopt leaves the variable unset, while "" sets it to an empty value.
        std::optional<std::string> env;
        std::optional<std::string> marker;  // the marker file's text
        fs::path expected;
        const char* from;
    };
    const Case cases[] = {
        {"installed beats everything", true, elsewhere.string(), "share/brinehulk\n", installed, "installed"},
        {"the variable beats the build tree", false, elsewhere.string(), "share/brinehulk\n", elsewhere, ASSETS_ENV},
        {"an empty variable counts as unset", false, "", "share/brinehulk\n", staged, "build tree"},
        {"a relative marker, from its own folder", false, std::nullopt, "share/brinehulk\n", staged, "build tree"},
        {"an absolute marker", false, std::nullopt, elsewhere.string() + "\r\n", elsewhere, "build tree"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // The cases share one scratch tree: the folder made by the first would otherwise win in
        // all that follow.
        fs::remove_all(scratch.path / "prefix" / "share");
        fs::remove(bin / BUILD_TREE_MARKER);
        if (c.installTree) fs::create_directories(installed);
        if (c.env) {
            setenv(ASSETS_ENV, c.env->c_str(), 1);
        } else {
            unsetenv(ASSETS_ENV);
        }
        // The temporary stream closes at the end of the statement, so the text is on disk before
        // the lookup reads it.
        if (c.marker) std::ofstream(bin / BUILD_TREE_MARKER) << *c.marker;

        const AssetDirResult found = FindAssetDir(bin);
        ASSERT_TRUE(found.Ok()) << found.error;
        EXPECT_EQ(found.dir, c.expected);
        EXPECT_EQ(found.from, c.from);
    }
}

TEST_F(AssetPathsTest, NoPlaceIsAnErrorNamingThemAll) {
    // A file where the installed folder would be is not an installed tree; an empty marker names nothing.
    fs::create_directories(scratch.path / "prefix" / "share");
    std::ofstream(scratch.path / "prefix" / "share" / "brinehulk") << "not a folder";
    // The cast lets the list deduce const char* for all three elements; a bare nullptr would have
    // a type of its own.
    for (const char* marker : {static_cast<const char*>(nullptr), "", "\n"}) {
        SCOPED_TRACE(marker ? "empty marker" : "no marker");
        fs::remove(bin / BUILD_TREE_MARKER);
        if (marker) std::ofstream(bin / BUILD_TREE_MARKER) << marker;
        const AssetDirResult found = FindAssetDir(bin);
        EXPECT_FALSE(found.Ok());
        EXPECT_TRUE(found.dir.empty());
        for (const std::string& place : {(scratch.path / "prefix" / "share" / "brinehulk").string(),
                                         std::string(ASSETS_ENV), (bin / BUILD_TREE_MARKER).string()})
            EXPECT_NE(found.error.find(place), std::string::npos) << found.error;
    }
}

// This test program runs from the build tree: it finds itself and its build's data through the marker.
TEST_F(AssetPathsTest, ThisProgramFindsItsBuildTree) {
    // canonical resolves symbolic links, so two spellings of the same folder compare equal.
    EXPECT_EQ(fs::canonical(ExecutableDir()), fs::canonical(BRINEHULK_BINARY_DIR));
    const AssetDirResult found = FindAssetDir();
    ASSERT_TRUE(found.Ok()) << found.error;
    EXPECT_EQ(found.from, "build tree");
    // A successful lookup alone doesn't prove that the folder exists, so known contents are
    // checked too.
    EXPECT_TRUE(fs::is_regular_file(found.dir / "MonsterInfo.csv")) << found.dir;
    EXPECT_TRUE(fs::is_directory(found.dir / "Audio")) << found.dir;
}

}  // namespace
}  // namespace bh
