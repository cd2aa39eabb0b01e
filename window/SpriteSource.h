// Where the scene drawer finds the picture of a sprite name: the game's art catalog when it is
// built in, or any other source (a test's own pictures). A source owns its surfaces; the drawer
// turns them into textures. A name the source does not know is drawn as nothing.
#pragma once

#include <SDL.h>

#include <memory>
#include <string>
#include <string_view>
#include <vector>

namespace bh::window {

struct SpritePicture {
    SDL_Surface* surface = nullptr;      // RGBA32
    float pixelsPerUnit = 100;           // world sprites: pixels per world unit at scale 1
    float pivotX = 0.5f, pivotY = 0.5f;  // normalised, from the bottom-left
    int border = 0;                      // UI images: nine-slice border in pixels (0: stretched whole)
};

class SpriteSource {
public:
    virtual ~SpriteSource() = default;
    virtual const SpritePicture* Find(std::string_view spriteName) const = 0;
    // Every name the source knows, for drawing ahead; a source may leave it empty.
    virtual std::vector<std::string> Names() const { return {}; }
};

// The game's own art, rendered once (emoji glyphs and painted backdrops) and kept in the user's
// cache directory, so a later start reads it instead. False with `error` when
// it cannot be made; a build without the art gives an empty source.
std::unique_ptr<SpriteSource> LoadGameArt(std::string& error);
// A source without pictures: what is drawn before the art is loaded.
std::unique_ptr<SpriteSource> NoArt();

}  // namespace bh::window
