// The painted sprites kept on disk: a start after the first reads them back exactly as painted; a
// file from other fonts or art code, or a damaged one, is reported and left as it was by reading,
// then repainted and replaced by the catalog, which never fails over its cache.
#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <random>
#include <string>
#include <vector>

#include "window/art/ArtCache.h"
#include "window/art/SpriteCatalog.h"

namespace bh::test {
namespace {

namespace fs = std::filesystem;
using art::CacheState;
using art::SpriteArt;
using art::SpriteCatalog;

// Binary mode keeps the bytes untranslated. A file that can't be opened reads as an empty string,
// with no error raised.
std::string ReadAll(const fs::path& file) {
    std::ifstream in(file, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

// The temporary stream closes at the end of the statement, so the bytes are flushed before the
// caller's next read. It does not create parent directories.
void WriteAll(const fs::path& file, const std::string& bytes) {
    std::ofstream(file, std::ios::binary | std::ios::trunc) << bytes;
}

// A null surface on either side counts as different. The fixed 4 bytes per pixel suit 32-bit
// formats only.
bool SamePixels(const SDL_Surface* a, const SDL_Surface* b) {
    if (!a || !b || a->w != b->w || a->h != b->h || a->format->format != b->format->format) return false;
    // Compared row by row over w * 4 bytes, because the two pitches may differ and any padding
    // after a row is not picture data.
    for (int y = 0; y < a->h; ++y)
        if (std::memcmp(static_cast<const uint8_t*>(a->pixels) + y * a->pitch,
                        static_cast<const uint8_t*>(b->pixels) + y * b->pitch, static_cast<std::size_t>(a->w) * 4))
            return false;
    return true;
}

// Names, fields and pixels of two catalogs, all alike.
void ExpectSameCatalog(const SpriteCatalog& expected, const SpriteCatalog& got) {
    // An ASSERT here leaves only this helper, not the calling test. It stops before the loop when
    // the name lists differ in content or order.
    ASSERT_EQ(got.Names(), expected.Names());
    for (const std::string& name : expected.Names()) {
        SCOPED_TRACE(name);
        const SpriteArt *e = expected.Find(name), *g = got.Find(name);
        ASSERT_TRUE(e && g);
        EXPECT_EQ(g->pixelsPerUnit, e->pixelsPerUnit);
        EXPECT_EQ(g->pivotX, e->pivotX);
        EXPECT_EQ(g->pivotY, e->pivotY);
        EXPECT_EQ(g->border, e->border);
        EXPECT_TRUE(SamePixels(g->surface, e->surface));
    }
}

class ArtCacheTest : public ::testing::Test {
protected:
    ArtCacheTest() {
        std::random_device rd;
        dir = fs::temp_directory_path() / ("brinehulk-art-cache-" + std::to_string(rd()));
        fs::create_directories(dir);
        // The "cache" folder is deliberately not made here: the first load and WriteArtCache must
        // create it, while a test writing the file by hand has to make it first.
        file = dir / "cache" / "sprites.cache";
    }
    ~ArtCacheTest() override {
        // The error_code overload reports failure without throwing, which matters inside a
        // destructor.
        std::error_code ignored;
        fs::remove_all(dir, ignored);
    }
    fs::path dir, file;
};

TEST_F(ArtCacheTest, TheCatalogIsPaintedOnceThenReadBackAsPainted) {
    SpriteCatalog first;
    SpriteCatalog::CacheReport report;
    std::string error;
    ASSERT_TRUE(first.Load(error, file, &report)) << error;
    EXPECT_EQ(report.state, CacheState::Missing);
    EXPECT_EQ(report.writeError, "");
    ASSERT_TRUE(fs::exists(file)) << "kept for the next start";

    SpriteCatalog second;
    ASSERT_TRUE(second.Load(error, file, &report)) << error;
    EXPECT_EQ(report.state, CacheState::Used);
    SpriteCatalog painted;
    // Loaded without a cache path, so this one is the freshly painted reference for both the
    // catalog that wrote the file and the one that read it.
    ASSERT_TRUE(painted.Load(error)) << error;
    ExpectSameCatalog(painted, second);
    ExpectSameCatalog(painted, first);
}

TEST_F(ArtCacheTest, StaleAndDamagedFilesAreToldApartAndLeftAsTheyWere) {
    std::vector<art::NamedArt> art;
    for (auto [name, w, h, border] : {std::tuple{"A", 3, 2, 0}, {"Bee", 1, 5, 2}}) {
        SpriteArt a;
        a.surface = SDL_CreateRGBSurfaceWithFormat(0, w, h, 32, SDL_PIXELFORMAT_RGBA32);
        ASSERT_TRUE(a.surface);
        // The cast wraps modulo 256, so with w = 3 the bytes run 3, 40, 77 and so on, and byte 7
        // (262) becomes 6. Filling in one run works because a 32-bit surface's rows need no
        // padding.
        for (int i = 0; i < w * h * 4; ++i) static_cast<uint8_t*>(a.surface->pixels)[i] = static_cast<uint8_t>(i * 37 + w);
        a.pixelsPerUnit = 50, a.pivotX = 0.25f, a.pivotY = 0.75f, a.border = border;
        art.emplace_back(name, a);
    }
    std::string error;
    ASSERT_TRUE(art::WriteArtCache(file, "key 1", art, error)) << error;
    const std::string good = ReadAll(file);
    {
        art::CacheRead read = art::ReadArtCache(file, "key 1");
        ASSERT_EQ(read.state, CacheState::Used) << read.problem;
        ASSERT_EQ(read.art.size(), art.size());
        for (std::size_t i = 0; i < art.size(); ++i) {
            EXPECT_EQ(read.art[i].first, art[i].first);
            EXPECT_EQ(read.art[i].second.border, art[i].second.border);
            EXPECT_EQ(read.art[i].second.pivotY, art[i].second.pivotY);
            EXPECT_TRUE(SamePixels(read.art[i].second.surface, art[i].second.surface));
        }
    }
    // The vector's entries hold plain surface pointers, freed by hand once the comparison is done;
    // the cases below need only the bytes in `good`.
    for (auto& [name, a] : art) SDL_FreeSurface(a.surface);

    std::string flipped = good;
    // XOR with a non-zero mask is certain to change the byte, and the file length stays the same,
    // so size alone can't give the damage away.
    flipped[flipped.size() / 2] ^= 0x10;
    struct Case {
        const char* what;
        std::string bytes;
        std::string key;
        CacheState state;
    };
    // The first case is intact and differs only in its key, which separates Stale from Damaged.
    // For the Missing case the bytes are unused.
    const Case cases[] = {
        {"painted from other fonts or code", good, "key 2", CacheState::Stale},
        {"cut in half", good.substr(0, good.size() / 2), "key 1", CacheState::Damaged},
        {"one byte changed", flipped, "key 1", CacheState::Damaged},
        {"empty", "", "key 1", CacheState::Damaged},
        {"not a cache at all", "hello, this is some text file\n", "key 1", CacheState::Damaged},
        {"missing", "", "key 1", CacheState::Missing},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // The previous case left its file behind, so it has to be removed to be missing.
        if (c.state == CacheState::Missing)
            fs::remove(file);
        else
            WriteAll(file, c.bytes);
        const art::CacheRead read = art::ReadArtCache(file, c.key);
        EXPECT_EQ(read.state, c.state) << art::CacheStateName(read.state);
        EXPECT_TRUE(read.art.empty());
        if (c.state != CacheState::Missing) {
            EXPECT_NE(read.problem.find(file.string()), std::string::npos) << "names the file: " << read.problem;
            EXPECT_EQ(ReadAll(file), c.bytes) << "reading changes nothing";
        }
    }
}

TEST_F(ArtCacheTest, ADamagedOrStaleCacheIsRepaintedAndReplacedWithoutFailing) {
    // A font of the test's own, so that touching it makes the cache stale.
    const fs::path font = dir / "emoji.ttf";
    fs::copy_file(SpriteCatalog::EmojiFontPath(), font);
    // A later setenv may invalidate the pointer from getenv, so the value is copied now;
    // afterwards `before` is only tested for null.
    const char* before = std::getenv("BRINEHULK_EMOJI_FONT");
    const std::string saved = before ? before : "";
    // The variable is process-wide, so the checks from here on are EXPECTs: a failing one still
    // reaches the restore at the end.
    setenv("BRINEHULK_EMOJI_FONT", font.c_str(), 1);

    fs::create_directories(file.parent_path());
    WriteAll(file, "garbage where the pictures should be");
    SpriteCatalog repainted;
    SpriteCatalog::CacheReport report;
    std::string error;
    EXPECT_TRUE(repainted.Load(error, file, &report)) << error;
    // The report tells what Load found on arrival; the separate read below shows what it left on
    // disk.
    EXPECT_EQ(report.state, CacheState::Damaged);
    EXPECT_NE(report.problem.find("not a sprite cache"), std::string::npos) << report.problem;
    EXPECT_EQ(art::ReadArtCache(file, SpriteCatalog::CacheKey()).state, CacheState::Used) << "replaced";

    // Only the modification time moves, not the font's contents, so the key must change while the
    // repainted pictures must still match the earlier ones.
    fs::last_write_time(font, fs::last_write_time(font) + std::chrono::hours(1));
    SpriteCatalog afterTouch;
    EXPECT_TRUE(afterTouch.Load(error, file, &report)) << error;
    EXPECT_EQ(report.state, CacheState::Stale) << "the font changed";
    // CacheKey is asked again after the touch, so the file has to carry the new key to count as
    // Used.
    EXPECT_EQ(art::ReadArtCache(file, SpriteCatalog::CacheKey()).state, CacheState::Used) << "replaced";
    ExpectSameCatalog(repainted, afterTouch);

    // An unset variable and an empty one both leave `saved` empty; the null test tells them apart,
    // so an unset one is unset again.
    if (before)
        setenv("BRINEHULK_EMOJI_FONT", saved.c_str(), 1);
    else
        unsetenv("BRINEHULK_EMOJI_FONT");
}

}  // namespace
}  // namespace bh::test
