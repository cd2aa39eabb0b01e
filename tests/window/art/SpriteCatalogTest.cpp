// The sprite catalog against the game it dresses: every sprite the title and game scenes, the
// monster table and the army list name has art; the art is well formed; monsters' two poses differ;
// labels stay readable on the images under them; tinted images are white where the tint must show.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <map>
#include <set>

#include "app/EmbeddedTransport.h"
#include "core/DefineConst.h"
#include "core/GameFixture.h"
#include "core/MonsterTable.h"
#include "core/SpriteManager.h"
#include "platform/Backend.h"
#include "window/art/Looks.h"
#include "window/art/SpriteCatalog.h"

namespace bh::test {
namespace {

using art::SpriteArt;
using art::SpriteCatalog;

struct Pixel {
    float r, g, b, a;
};

Pixel At(const SDL_Surface* s, int x, int y) {
    const auto* p = static_cast<const uint8_t*>(s->pixels) + y * s->pitch + x * 4;
    return {p[0] / 255.0f, p[1] / 255.0f, p[2] / 255.0f, p[3] / 255.0f};
}

// Mean colour of the visible pixels (weighted by alpha) and the share of pixels that show.
struct Summary {
    float r = 0, g = 0, b = 0, coverage = 0;
    float Luma() const { return 0.2126f * r + 0.7152f * g + 0.0722f * b; }
};
Summary Summarise(const SDL_Surface* s) {
    Summary out;
    double r = 0, g = 0, b = 0, a = 0;
    for (int y = 0; y < s->h; ++y)
        for (int x = 0; x < s->w; ++x) {
            const Pixel p = At(s, x, y);
            r += p.r * p.a;
            g += p.g * p.a;
            b += p.b * p.a;
            a += p.a;
        }
    if (a > 0) out = {static_cast<float>(r / a), static_cast<float>(g / a), static_cast<float>(b / a), 0};
    out.coverage = static_cast<float>(a / (s->w * s->h));
    return out;
}

// Share of pixels whose colour or alpha differ noticeably; 1 when the sizes differ.
float DifferingShare(const SDL_Surface* a, const SDL_Surface* b) {
    if (a->w != b->w || a->h != b->h) return 1;
    int differ = 0;
    for (int y = 0; y < a->h; ++y)
        for (int x = 0; x < a->w; ++x) {
            const Pixel p = At(a, x, y), q = At(b, x, y);
            if (std::abs(p.a - q.a) > 0.1f || (p.a > 0.1f && std::abs(p.r - q.r) + std::abs(p.g - q.g) + std::abs(p.b - q.b) > 0.3f))
                ++differ;
        }
    return static_cast<float>(differ) / static_cast<float>(a->w * a->h);
}

float RelativeLuminance(float r, float g, float b) {
    auto lin = [](float c) { return c <= 0.03928f ? c / 12.92f : std::pow((c + 0.055f) / 1.055f, 2.4f); };
    return 0.2126f * lin(r) + 0.7152f * lin(g) + 0.0722f * lin(b);
}
float Contrast(float la, float lb) { return (std::max(la, lb) + 0.05f) / (std::min(la, lb) + 0.05f); }

// One catalog for the whole suite: it renders a few hundred pictures.
class SpriteCatalogTest : public ::testing::Test {
protected:
    static void SetUpTestSuite() {
        catalog = new SpriteCatalog;
        loaded = catalog->Load(loadError);
    }
    static void TearDownTestSuite() {
        delete catalog;
        catalog = nullptr;
    }
    void SetUp() override { ASSERT_TRUE(loaded) << loadError; }

    const SpriteArt& Art(const std::string& name) {
        const SpriteArt* art = catalog->Find(name);
        EXPECT_NE(art, nullptr) << name;
        static const SpriteArt NONE;
        return art ? *art : NONE;
    }

    static inline SpriteCatalog* catalog = nullptr;
    static inline bool loaded = false;
    static inline std::string loadError;
};

// What the scenes show: every sprite of every renderer and image, and every sprite list the sprite
// manager serves, with the real monster table; labels with the image they sit on.
struct SceneSprites {
    std::set<std::string> names;
    struct Label {
        std::string object, sprite, text;
        Color imageColor, textColor;
    };
    std::vector<Label> labels;

    void Collect(World& world) {
        world.ForEachObject([&](GameObject& o) {
            if (auto* s = o.GetComponent<SpriteRenderer>(); s && s->sprite && !s->sprite->name.empty()) names.insert(s->sprite->name);
            auto* image = o.GetComponent<Image>();
            if (!image || !image->sprite || image->sprite->name.empty()) return;
            names.insert(image->sprite->name);
            for (Transform* child : o.transform.Children())
                if (auto* text = child->gameObject.GetComponent<Text>(); text && !child->gameObject.GetComponent<Image>())
                    labels.push_back({o.name, image->sprite->name, text->text, image->color, text->color});
        });
        if (SpriteManager* sprites = SpriteManager::Instance())
            for (const auto* list : {&sprites->itemDropIcon, &sprites->documentGradeBackImage, &sprites->uiSprites,
                                     &sprites->monsterIdleSprites, &sprites->monsterHitSprites, &sprites->armySprites,
                                     &sprites->shopSprite, &sprites->etcSprites, &sprites->backSprites, &sprites->documentButtonImage})
                for (const Sprite* s : *list) names.insert(s ? s->name : "(a missing sprite in a sprite list)");
    }
};

const SceneSprites& RealScenes() {
    static const SceneSprites scenes = [] {
        SceneSprites out;
        Installation inst;
        std::string error;
        if (!LoadGameAssets(std::string(BRINEHULK_SOURCE_DIR) + "/data", inst.assets, error)) {
            ADD_FAILURE() << error;
            return out;
        }
        // A backend client kept in memory, so the game scene builds its online windows too.
        Backend::Config config = EmbeddedBackendConfig({});
        config.tokenInMemory = true;
        Backend backend(std::move(config));
        inst.env.backend = &backend;
        Log::SetQuiet(true);
        GameRun run(inst);
        run.world.LoadScene(TITLE_SCENE_INDEX);
        run.world.RunFor(4);  // the title and the start button are up
        out.Collect(run.world);
        run.StartGame();
        run.world.RunFor(3);
        out.Collect(run.world);
        return out;
    }();
    return scenes;
}

TEST_F(SpriteCatalogTest, EverySpriteTheGameNamesHasArt) {
    const SceneSprites& scenes = RealScenes();
    ASSERT_GT(scenes.names.size(), 150u);  // the scenes were really built
    for (const char* online : {"UI_InputField", "UI_RankBadge", "UI_RankRow"})
        EXPECT_TRUE(scenes.names.contains(online)) << "the online windows were not built: no " << online;
    for (const std::string& name : scenes.names) EXPECT_NE(catalog->Find(name), nullptr) << "no art for " << name;

    // The monster table's sprite columns and every army look, read from the data themselves.
    GameAssets assets;
    std::string error;
    ASSERT_TRUE(LoadGameAssets(std::string(BRINEHULK_SOURCE_DIR) + "/data", assets, error)) << error;
    std::vector<MonsterRow> rows;
    ASSERT_TRUE(ParseMonsterTable(assets.textResources.at("MonsterInfo"), "MonsterInfo", rows, error)) << error;
    ASSERT_EQ(rows.size(), 36u);
    for (const MonsterRow& row : rows) {
        const SpriteArt* idle = catalog->Find(row.idleSprite);
        const SpriteArt* hit = catalog->Find(row.hitSprite);
        ASSERT_TRUE(idle && hit) << row.idleSprite << " / " << row.hitSprite;
        EXPECT_GT(DifferingShare(idle->surface, hit->surface), 0.1f) << row.idleSprite << " and its attack pose look alike";
    }
    for (int i = 0; i < DefineConst::MAX_ARMY; ++i) {
        char name[16];
        std::snprintf(name, sizeof name, "Army%02d", i);
        EXPECT_NE(catalog->Find(name), nullptr) << name;
    }
    EXPECT_EQ(catalog->Find("NoSuchSprite"), nullptr);
    EXPECT_EQ(catalog->Find(""), nullptr);
}

TEST_F(SpriteCatalogTest, EveryEntryIsWellFormed) {
    std::set<std::string> seen;
    for (const std::string& name : catalog->Names()) {
        SCOPED_TRACE(name);
        EXPECT_TRUE(seen.insert(name).second) << "painted twice";
        const SpriteArt& art = Art(name);
        ASSERT_NE(art.surface, nullptr);
        EXPECT_EQ(art.surface->format->format, static_cast<Uint32>(SDL_PIXELFORMAT_RGBA32));
        EXPECT_GT(art.pixelsPerUnit, 0);
        EXPECT_TRUE(art.pivotX >= 0 && art.pivotX <= 1 && art.pivotY >= 0 && art.pivotY <= 1);
        EXPECT_GE(art.border, 0);
        EXPECT_LT(2 * art.border, std::min(art.surface->w, art.surface->h)) << "the nine-slice border leaves no middle";
        EXPECT_GT(Summarise(art.surface).coverage, 0.01f) << "nothing visible";
    }
}

// World figures come out at sizes that fit the field: the camera shows 12.8 x 7.2 units.
TEST_F(SpriteCatalogTest, WorldSpritesHaveFieldSizes) {
    struct Case {
        std::string name;
        float scale, minUnits, maxUnits;  // the larger side, in world units, at that scale
    };
    const Case cases[] = {
        {"Monster00_Idle", DefineConst::MONSTER_SCALE[0], 1.8f, 3.2f},
        {"Monster15_Idle", DefineConst::MONSTER_SCALE[15], 1.0f, 2.4f},
        {"Army00", DefineConst::ARMY_SCALE[0], 0.9f, 1.8f},
        {"Army00", DefineConst::ARMY_BOSS_SCALE[0], 2.2f, 4.0f},
        {"GoldBox", 1, 0.5f, 1.0f},
        {"Effect_Hit", 1, 0.6f, 1.4f},
        {"Back_01", 1, 12.8f, 12.8f},
        {"Back_Evolution", 1, 12.8f, 12.8f},
        {"Back_Boost", 1, 12.8f, 12.8f},
    };
    for (const Case& c : cases) {
        const SpriteArt& art = Art(c.name);
        ASSERT_NE(art.surface, nullptr) << c.name;
        const float units = static_cast<float>(std::max(art.surface->w, art.surface->h)) / art.pixelsPerUnit * c.scale;
        EXPECT_GE(units, c.minUnits - 1e-3f) << c.name << " at scale " << c.scale;
        EXPECT_LE(units, c.maxUnits + 1e-3f) << c.name << " at scale " << c.scale;
    }
    const SpriteArt& back = Art("Back_01");
    ASSERT_NE(back.surface, nullptr);
    EXPECT_NEAR(static_cast<float>(back.surface->h) / back.pixelsPerUnit, 7.2f, 1e-3f);
}

// Each monster and each army look is its own picture, and the monsters do not repeat the army.
TEST_F(SpriteCatalogTest, FiguresAreDistinct) {
    std::vector<std::string> figures;
    for (int i = 0; i < 36; ++i) {
        char name[24];
        std::snprintf(name, sizeof name, "Monster%02d_Idle", i);
        figures.push_back(name);
    }
    for (int i = 0; i < DefineConst::MAX_ARMY; ++i) {
        char name[16];
        std::snprintf(name, sizeof name, "Army%02d", i);
        figures.push_back(name);
    }
    for (size_t a = 0; a < figures.size(); ++a)
        for (size_t b = a + 1; b < figures.size(); ++b) {
            const SpriteArt& x = Art(figures[a]);
            const SpriteArt& y = Art(figures[b]);
            ASSERT_TRUE(x.surface && y.surface);
            EXPECT_GT(DifferingShare(x.surface, y.surface), 0.05f) << figures[a] << " looks like " << figures[b];
        }
    EXPECT_EQ(art::MonsterLooks().size(), 36u);
    EXPECT_EQ(art::ArmyLooks().size(), static_cast<size_t>(DefineConst::MAX_ARMY));
}

TEST_F(SpriteCatalogTest, EvolutionFieldIsADarkAbyssApartFromTheSea) {
    const Summary abyss = Summarise(Art("Back_Evolution").surface);
    EXPECT_GT(abyss.coverage, 0.99f);
    EXPECT_GT(abyss.r, abyss.g) << "violet, not sea green";
    for (int i = 0; i < 5; ++i) {
        const std::string name = (i < 10 ? "Back_0" : "Back_") + std::to_string(i);
        const Summary sea = Summarise(Art(name).surface);
        SCOPED_TRACE(name);
        EXPECT_GT(sea.coverage, 0.99f) << "a backdrop covers the whole view";
        EXPECT_GT(sea.b, sea.r) << "the sea is blue";
        EXPECT_GT(sea.Luma(), abyss.Luma() + 0.08f);
    }
    // The boost overlay lets the field show through its middle.
    const SpriteArt& boost = Art("Back_Boost");
    EXPECT_LT(At(boost.surface, boost.surface->w / 2, boost.surface->h / 2).a, 0.3f);
    EXPECT_GT(At(boost.surface, 0, 0).a, 0.5f);
}

// Images the scene tints are white, so the tint is the colour seen; the critical frame is clear inside.
TEST_F(SpriteCatalogTest, TintedImagesAreWhite) {
    for (const char* name : {"UI_CriticalFrame", "UI_AlarmBand", "Ad_HousePanel", "Ad_HouseBanner"}) {
        const Summary s = Summarise(Art(name).surface);
        EXPECT_GT(std::min({s.r, s.g, s.b}), 0.8f) << name;
    }
    const SpriteArt& frame = Art("UI_CriticalFrame");
    EXPECT_EQ(At(frame.surface, frame.surface->w / 2, frame.surface->h / 2).a, 0);
    EXPECT_GT(At(frame.surface, 0, frame.surface->h / 2).a, 0.8f);
}

// Every label the scenes put directly on an image reads against the middle of that image (the tint
// of the image included): dark text on light windows, light text on buttons and dark boxes.
TEST_F(SpriteCatalogTest, LabelsContrastWithTheirImages) {
    const SceneSprites& scenes = RealScenes();
    ASSERT_GT(scenes.labels.size(), 30u);
    for (const SceneSprites::Label& label : scenes.labels) {
        const SpriteArt* art = catalog->Find(label.sprite);
        if (!art || label.textColor.a < 0.5f) continue;
        const SDL_Surface* s = art->surface;
        // The body under a label: the middle of the image, a little below the top highlight.
        const Pixel p = At(s, s->w / 2, s->h * 3 / 5);
        const float alpha = p.a * label.imageColor.a;
        if (alpha < 0.5f) continue;  // a see-through image: the label reads against what is behind
        const float image = RelativeLuminance(p.r * label.imageColor.r, p.g * label.imageColor.g, p.b * label.imageColor.b);
        const float text = RelativeLuminance(label.textColor.r, label.textColor.g, label.textColor.b);
        EXPECT_GE(Contrast(image, text), 3.0f) << label.object << " (" << label.sprite << "): \"" << label.text << "\"";
    }
}

// The sections are painted on several threads: a second load gives the same names in the same
// order and the same pixels, byte for byte.
TEST_F(SpriteCatalogTest, LoadingAgainPaintsTheSameArt) {
    SpriteCatalog again;
    std::string error;
    ASSERT_TRUE(again.Load(error)) << error;
    ASSERT_EQ(again.Names(), catalog->Names());
    for (const std::string& name : catalog->Names()) {
        const SDL_Surface* a = catalog->Find(name)->surface;
        const SDL_Surface* b = again.Find(name)->surface;
        ASSERT_TRUE(a->w == b->w && a->h == b->h) << name;
        bool same = true;
        for (int y = 0; y < a->h && same; ++y)
            same = std::memcmp(static_cast<const uint8_t*>(a->pixels) + y * a->pitch,
                               static_cast<const uint8_t*>(b->pixels) + y * b->pitch, static_cast<size_t>(a->w) * 4) == 0;
        EXPECT_TRUE(same) << name << " came out differently";
    }
}

// A font that is not there, or one without the emoji, is an error naming the file (and, when it is
// missing, the package that brings it); nothing is kept.
TEST(SpriteCatalogLoad, ABadEmojiFontIsAnErrorNamingIt) {
    const char* saved = std::getenv("BRINEHULK_EMOJI_FONT");
    const std::string before = saved ? saved : "";
    struct Case {
        std::string font, says;
    };
    const Case cases[] = {
        {"/nonexistent/emoji.ttf", "(Debian package fonts-noto-color-emoji)"},
        {"/usr/share/fonts/truetype/nanum/NanumGothic.ttf", "has no glyph for"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.font);
        if (c.font.starts_with("/usr") && !std::ifstream(c.font)) continue;  // a text font to try is not installed
        setenv("BRINEHULK_EMOJI_FONT", c.font.c_str(), 1);
        SpriteCatalog catalog;
        std::string error;
        EXPECT_FALSE(catalog.Load(error));
        EXPECT_NE(error.find(c.says), std::string::npos) << error;
        EXPECT_NE(error.find(c.font), std::string::npos) << error;
        EXPECT_TRUE(catalog.Names().empty());
        EXPECT_EQ(catalog.Find("Monster00_Idle"), nullptr);
    }
    if (saved)
        setenv("BRINEHULK_EMOJI_FONT", before.c_str(), 1);
    else
        unsetenv("BRINEHULK_EMOJI_FONT");
}

}  // namespace
}  // namespace bh::test
