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
                    int armyLook, bool boss, int opponent = -1) {
    art::Canvas screen(1280, 720);
    auto put = [&](const std::string& name, float wx, float wy, float scale, bool flipX = false) {
        const art::SpriteArt* a = catalog.Find(name);
        if (!a) return;
        art::Stamp s;
        s.x = 640 + wx * 100;
        s.y = 360 - (wy + 1.5f) * 100;
        s.size = static_cast<float>(std::max(a->surface->w, a->surface->h)) / a->pixelsPerUnit * 100 * scale;
        s.mirror = flipX;
        screen.DrawImage(a->surface, s);
    };
    put(back, 0, -1.5f, 1);
    char name[32];
    std::snprintf(name, sizeof name, "Monster%02d_Idle", monster);
    put(name, -4.5f, -2, DefineConst::MONSTER_SCALE[static_cast<size_t>(monster)], true);  // the battle mirrors it
    std::snprintf(name, sizeof name, "Army%02d", armyLook);
    if (opponent >= 0) {  // the evolution battle: another monster, unmirrored, on the right
        std::snprintf(name, sizeof name, "Monster%02d_Idle", opponent);
        put(name, 4.2f, -2, DefineConst::MONSTER_SCALE[static_cast<size_t>(opponent)]);
    } else if (boss)
        put(name, 4.4f, -2.3f, DefineConst::ARMY_BOSS_SCALE[static_cast<size_t>(armyLook)]);
    else
        for (float x : {3.6f, 5.1f, 4.4f}) put(name, x, x == 4.4f ? -2.3f : -2.6f, DefineConst::ARMY_SCALE[static_cast<size_t>(armyLook)]);
    std::snprintf(name, sizeof name, "Monster%02d_Hit", monster);
    put(name, -1.2f, -2.4f, 0.5f * DefineConst::MONSTER_SCALE[static_cast<size_t>(monster)]);  // a projectile
    put("Effect_Hit", 3.2f, -2.2f, 1);
    if (opponent < 0)
        for (float x : {3.4f, 4.6f, 5.8f}) put("GoldBox", x, -3.2f, 1);
    IMG_SavePNG(screen.Surface(), path.c_str());
}

// The title scene: its backdrop, the title 900 x 320 at (640, 460) and the start button 360 x 110
// at (640, 150), canvas pixels from the bottom-left.
void WriteTitleMock(const art::SpriteCatalog& catalog, const std::string& path) {
    art::Canvas screen(1280, 720);
    auto put = [&](const char* name, float x, float y, float width) {
        if (const art::SpriteArt* a = catalog.Find(name)) {
            art::Stamp s;
            s.x = x;
            s.y = 720 - y;
            s.size = width * static_cast<float>(std::max(a->surface->w, a->surface->h)) / static_cast<float>(a->surface->w);
            screen.DrawImage(a->surface, s);
        }
    };
    put("Back_Title", 640, 360, 1280);
    put("Title", 640, 460, 900);
    put("StartButton", 640, 150, 360);
    IMG_SavePNG(screen.Surface(), path.c_str());
}

// An image drawn into a screen rectangle (centre x, y from the bottom-left, size w x h) the way
// the window draws UI images: nine-sliced when the art has a border, else stretched whole.
void PutImage(art::Canvas& screen, const art::SpriteArt& a, float x, float y, float w, float h) {
    const int b = a.border, sw = a.surface->w, sh = a.surface->h;
    const float left = x - w / 2, top = 720 - y - h / 2;
    // Nearest-neighbour pieces: a filtering stamp would fade each piece's edges into seams.
    auto piece = [&](int sx, int sy, int pw, int ph, float dx, float dy, float dw, float dh) {
        if (pw <= 0 || ph <= 0 || dw <= 0 || dh <= 0) return;
        SDL_Rect from{sx, sy, pw, ph};
        SDL_Rect to{static_cast<int>(dx), static_cast<int>(dy), static_cast<int>(dx + dw) - static_cast<int>(dx),
                    static_cast<int>(dy + dh) - static_cast<int>(dy)};
        SDL_SetSurfaceBlendMode(a.surface, SDL_BLENDMODE_BLEND);
        SDL_BlitScaled(a.surface, &from, screen.Surface(), &to);
    };
    if (b == 0) {
        piece(0, 0, sw, sh, left, top, w, h);
        return;
    }
    const float bf = static_cast<float>(b);
    const int xs[] = {0, b, sw - b}, ws[] = {b, sw - 2 * b, b};
    const int ys[] = {0, b, sh - b}, hs[] = {b, sh - 2 * b, b};
    const float dxs[] = {left, left + bf, left + w - bf}, dws[] = {bf, w - 2 * bf, bf};
    const float dys[] = {top, top + bf, top + h - bf}, dhs[] = {bf, h - 2 * bf, bf};
    for (int j = 0; j < 3; ++j)
        for (int i = 0; i < 3; ++i) piece(xs[i], ys[j], ws[i], hs[j], dxs[i], dys[j], dws[i], dhs[j]);
}

// A few screens' worth of widgets at the sizes the scenes give them.
void WriteUiMock(const art::SpriteCatalog& catalog, const std::string& path) {
    art::Canvas screen(1280, 720);
    auto put = [&](const char* name, float x, float y, float w, float h) {
        if (const art::SpriteArt* a = catalog.Find(name)) PutImage(screen, *a, x, y, w, h);
    };
    put("Back_02", 640, 360, 1280, 720);
    put("UI_MenuWindow", 640, 330, 1200, 470);
    for (int i = 0; i < 4; ++i) {
        const float x = 200 + 290 * static_cast<float>(i);
        put("UI_UpgradeRow", x, 380, 258, 184);
        put("UI_UpgradeBuy", x, 250, 230, 52);
    }
    put("UI_TabButton", 150, 590, 150, 56);
    put("UI_ButtonClose", 1210, 540, 72, 72);
    put("UI_ToastRed", 640, 660, 820, 84);
    put("UI_PopupWindow", 640, 160, 640, 260);
    put("UI_ButtonYes", 500, 100, 220, 76);
    put("UI_ButtonNo", 780, 100, 220, 76);
    put("Bar_Back", 1000, 160, 240, 22);
    put("Bar_Hp", 1000, 160, 236 * 0.7f, 18);
    put("UI_QuestBadge", 1240, 690, 36, 36);
    put("Toggle_On", 70, 190, 110, 56);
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
            if (const char* cell = std::getenv("BRINEHULK_ART_CELL"); cell && *cell) layout.cell = std::atoi(cell);
            ASSERT_TRUE(art::WriteContactSheet(catalog, path, error, layout)) << error;
            std::printf("contact sheet: %s\n", path.c_str());
            const std::string dir = path.substr(0, path.find_last_of('/') + 1);
            WriteFieldMock(catalog, dir + "field-mock.png", "Back_01", 0, 2, false);
            WriteFieldMock(catalog, dir + "field-mock-boss.png", "Back_03", 21, 12, true);
            WriteFieldMock(catalog, dir + "field-mock-evolution.png", "Back_Evolution", 31, 0, false, 24);
            WriteTitleMock(catalog, dir + "title-mock.png");
            WriteUiMock(catalog, dir + "ui-mock.png");
            std::printf("mock-ups: %sfield-mock*.png, %stitle-mock.png, %sui-mock.png\n", dir.c_str(), dir.c_str(), dir.c_str());
        }
    }
}

}  // namespace
}  // namespace bh::test
