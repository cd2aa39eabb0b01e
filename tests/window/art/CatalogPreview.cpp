// The art preview: renders the catalog, prints how long that took and writes the contact sheet
// docs/art/catalog.png (or $BRINEHULK_ART_SHEET). Not part of the suite; run it by name:
//   build/release/brinehulk_tests --gtest_also_run_disabled_tests --gtest_filter='ArtPreview.*'
#include <gtest/gtest.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>

#include "window/art/ContactSheet.h"
#include "window/art/SpriteCatalog.h"

namespace bh::test {
namespace {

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
        }
    }
}

}  // namespace
}  // namespace bh::test
