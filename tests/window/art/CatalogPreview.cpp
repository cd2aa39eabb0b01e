// The art preview: renders the catalog, prints how long that took and writes the contact sheet
// docs/art/catalog.png (or $BRINEHULK_ART_SHEET). Not part of the suite; run it by name:
//   build/release/brinehulk_tests --gtest_also_run_disabled_tests --gtest_filter='ArtPreview.*'
#include <gtest/gtest.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>

#include "core/DefineConst.h"
#include "window/art/ContactSheet.h"
#include "window/art/Paint.h"
#include "window/art/SpriteCatalog.h"

#include <SDL_image.h>

namespace bh::test {
namespace {

// The battle field as the scene lays it out (camera at y -1.5, 100 screen pixels per unit): the
// backdrop, the monster on the left, three soldiers or a boss on the right, a few gold boxes.
void WriteFieldMock(const art::SpriteCatalog& catalog, const std::string& path, const char* back, int monster,
                    int armyLook, bool boss) {
    art::Canvas screen(1280, 720);
    auto put = [&](const std::string& name, float wx, float wy, float scale) {
        const art::SpriteArt* a = catalog.Find(name);
        if (!a) return;
        art::Stamp s;
        s.x = 640 + wx * 100;
        s.y = 360 - (wy + 1.5f) * 100;
        s.size = static_cast<float>(std::max(a->surface->w, a->surface->h)) / a->pixelsPerUnit * 100 * scale;
        screen.DrawImage(a->surface, s);
    };
    put(back, 0, -1.5f, 1);
    char name[32];
    std::snprintf(name, sizeof name, "Monster%02d_Idle", monster);
    put(name, -4.5f, -2, DefineConst::MONSTER_SCALE[static_cast<size_t>(monster)]);
    std::snprintf(name, sizeof name, "Army%02d", armyLook);
    if (boss)
        put(name, 4.4f, -2.3f, DefineConst::ARMY_BOSS_SCALE[static_cast<size_t>(armyLook)]);
    else
        for (float x : {3.6f, 5.1f, 4.4f}) put(name, x, x == 4.4f ? -2.3f : -2.6f, DefineConst::ARMY_SCALE[static_cast<size_t>(armyLook)]);
    std::snprintf(name, sizeof name, "Monster%02d_Hit", monster);
    put(name, -1.2f, -2.4f, 0.5f * DefineConst::MONSTER_SCALE[static_cast<size_t>(monster)]);
    put("Effect_Hit", 3.2f, -2.2f, 1);
    for (float x : {3.4f, 4.6f, 5.8f}) put("GoldBox", x, -3.2f, 1);
    IMG_SavePNG(screen.Surface(), path.c_str());
}

TEST(ArtPreview, DISABLED_WriteContactSheet) {
    const char* env = std::getenv("BRINEHULK_ART_SHEET");
    const std::string path = env && *env ? env : std::string(BRINEHULK_SOURCE_DIR) + "/docs/art/catalog.png";
    for (int run = 0; run < 3; ++run) {
        art::SpriteCatalog catalog;
        std::string error;
        const auto start = std::chrono::steady_clock::now();
        ASSERT_TRUE(catalog.Load(error)) << error;
        const double ms = std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count();
        std::printf("sprite catalog: %zu entries painted in %.1f ms (run %d)\n", catalog.Names().size(), ms, run + 1);
        if (run == 0) {
            // $BRINEHULK_ART_ONLY keeps the entries with that name prefix, drawn larger.
            const char* only = std::getenv("BRINEHULK_ART_ONLY");
            art::SheetLayout layout;
            if (only && *only) layout = {only, 8, 260};
            ASSERT_TRUE(art::WriteContactSheet(catalog, path, error, layout)) << error;
            std::printf("contact sheet: %s\n", path.c_str());
            const std::string dir = path.substr(0, path.find_last_of('/') + 1);
            WriteFieldMock(catalog, dir + "field-mock.png", "Back_01", 0, 2, false);
            WriteFieldMock(catalog, dir + "field-mock-boss.png", "Back_03", 21, 12, true);
            WriteFieldMock(catalog, dir + "field-mock-evolution.png", "Back_Evolution", 31, 25, false);
            std::printf("field mock-ups: %sfield-mock*.png\n", dir.c_str());
        }
    }
}

}  // namespace
}  // namespace bh::test
