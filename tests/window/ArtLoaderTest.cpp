// The art read on a thread of its own while the window starts: the same pictures as a load on the
// caller's thread, handed over once.
#include <gtest/gtest.h>

#include <SDL.h>

#include <string>

#include "window/ArtLoader.h"

namespace bh::test {
namespace {

TEST(ArtLoaderTest, HandsOverTheSameArtAsALoadInPlaceAndOnlyOnce) {
    std::string error;
    std::unique_ptr<window::SpriteSource> inPlace = window::LoadGameArt(error);
    ASSERT_TRUE(inPlace) << error;

    window::ArtLoader loader;
    std::unique_ptr<window::SpriteSource> loaded = loader.Take(error);
    ASSERT_TRUE(loaded) << error;
    ASSERT_EQ(loaded->Names(), inPlace->Names());
    for (const std::string& name : inPlace->Names()) {
        const window::SpritePicture* a = inPlace->Find(name);
        const window::SpritePicture* b = loaded->Find(name);
        ASSERT_TRUE(a && b) << name;
        ASSERT_TRUE(a->surface && b->surface) << name;
        EXPECT_EQ(a->surface->w, b->surface->w) << name;
        EXPECT_EQ(a->surface->h, b->surface->h) << name;
        EXPECT_EQ(a->border, b->border) << name;
    }

    error.clear();
    EXPECT_FALSE(loader.Take(error)) << "taken once";
    EXPECT_FALSE(error.empty());
}

TEST(ArtLoaderTest, ALoaderNeverTakenStopsItsThreadWhenItGoes) {
    window::ArtLoader loader;  // its destructor waits for the load
}

}  // namespace
}  // namespace bh::test
