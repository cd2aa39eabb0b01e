// Every relative link and image of the README, the change log and docs/ points at a file that
// exists and, with an anchor, at a heading of that file; and the check itself finds each kind of
// broken link.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "docs/DocLinks.h"

namespace bh::docs {
namespace {
namespace fs = std::filesystem;

std::string Describe(const std::vector<BrokenLink>& broken) {
    std::string out;
    for (const BrokenLink& b : broken)
        out += b.file.string() + ":" + std::to_string(b.line) + ": (" + b.target + ") " + b.reason + "\n";
    return out;
}

TEST(DocLinksTest, RepositoryDocumentsResolve) {
    const fs::path root(BRINEHULK_SOURCE_DIR);
    std::vector<fs::path> documents{root / "README.md", root / "CHANGELOG.md"};
    for (const char* name : {"playing", "save", "server", "performance", "testing", "architecture"})
        documents.push_back(root / "docs" / (std::string(name) + ".md"));
    for (const auto& entry : fs::directory_iterator(root / "docs"))
        if (entry.path().extension() == ".md" &&
            std::find(documents.begin(), documents.end(), entry.path()) == documents.end())
            documents.push_back(entry.path());
    const std::vector<BrokenLink> broken = CheckLinks(documents);
    EXPECT_TRUE(broken.empty()) << Describe(broken);
}

TEST(DocLinksTest, HeadingSlugsAsGitHubMakesThem) {
    const struct {
        const char* heading;
        const char* slug;
    } cases[] = {
        {"Two commands", "two-commands"},
        {"Your save: backups, export and import", "your-save-backups-export-and-import"},
        {"The game's frame: the shared UI cast", "the-games-frame-the-shared-ui-cast"},
        {"`brinehulk-server` options", "brinehulk-server-options"},
        {"A tap to a saved gold (1/40 s)", "a-tap-to-a-saved-gold-140-s"},
        {"온라인 서버", "온라인-서버"},
        {"snake_case and-dash", "snake_case-and-dash"},
    };
    for (const auto& c : cases) EXPECT_EQ(HeadingSlug(c.heading), c.slug) << c.heading;
}

class DocLinksCheckerTest : public testing::Test {
protected:
    void SetUp() override {
        dir = fs::temp_directory_path() /
              ("doclinks-" + std::to_string(::testing::UnitTest::GetInstance()->random_seed()) + "-" +
               std::to_string(reinterpret_cast<std::uintptr_t>(this)));
        fs::create_directories(dir / "docs");
        Write(dir / "docs" / "other.md", "# Other\n\n## Same\n\n## Same\n\n```\n## Not a heading\n```\n");
        Write(dir / "docs" / "picture.png", "");
    }
    void TearDown() override { fs::remove_all(dir); }
    static void Write(const fs::path& file, const std::string& text) { std::ofstream(file) << text; }
    fs::path dir;
};

TEST_F(DocLinksCheckerTest, FindsEachKindOfBrokenLink) {
    const struct {
        const char* line;
        const char* reason;  // empty: the line's links are good
    } cases[] = {
        {"[other](docs/other.md) and ![a picture](docs/picture.png)", ""},
        {"[a heading](docs/other.md#other), [repeated](docs/other.md#same-1)", ""},
        {"[here](#top) in this file", ""},
        {"[outside](https://example.org/none) and [mail](mailto:a@b.c)", ""},
        {"`[in a code span](missing.md)`", ""},
        {"[gone](docs/missing.md)", "no such file"},
        {"![gone](docs/missing.png)", "no such file"},
        {"[bad anchor](docs/other.md#nowhere)", "no heading makes the anchor #nowhere"},
        {"[a third repeat](docs/other.md#same-2)", "no heading makes the anchor #same-2"},
        {"[heading in a code block](docs/other.md#not-a-heading)", "no heading makes the anchor"},
        {"[anchor into a picture](docs/picture.png#x)", "not Markdown"},
        {"[empty]()", "an empty link"},
    };
    for (const auto& c : cases) {
        const fs::path readme = dir / "README.md";
        Write(readme, std::string("# Top\n\n") + c.line + "\n\n```\n[in a code block](missing.md)\n```\n");
        const std::vector<BrokenLink> broken = CheckLinks({readme});
        if (*c.reason == '\0') {
            EXPECT_TRUE(broken.empty()) << c.line << "\n" << Describe(broken);
            continue;
        }
        ASSERT_EQ(broken.size(), 1u) << c.line << "\n" << Describe(broken);
        EXPECT_EQ(broken[0].line, 3) << c.line;
        EXPECT_NE(broken[0].reason.find(c.reason), std::string::npos) << c.line << ": " << broken[0].reason;
    }
    const std::vector<BrokenLink> missing = CheckLinks({dir / "docs" / "absent.md"});
    ASSERT_EQ(missing.size(), 1u);
    EXPECT_EQ(missing[0].reason, "the document is missing");
}

}  // namespace
}  // namespace bh::docs
