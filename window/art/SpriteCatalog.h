// The game's art: every sprite name the scenes and the data use, painted once at Load into an RGBA
// surface from colour emoji glyphs and drawn shapes (gradients, rounded frames, sea backdrops).
// The catalog owns the surfaces; the window driver looks sprites up by name and makes textures of
// them (filter them linearly: figures are painted near the emoji strike's size and scaled on screen).
// A world sprite is (surface size / pixelsPerUnit x the object's scale) world units, centred on its
// pivot; a UI image fills its rectangle, nine-sliced when `border` > 0. Besides the scene's names it
// holds "Back_Title", a backdrop for the title scene. It draws nothing and knows no world or scene.
#pragma once

#include <SDL.h>

#include <filesystem>
#include <functional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

namespace bh::art {

enum class CacheState;

struct SpriteArt {
    SDL_Surface* surface = nullptr;  // RGBA32, owned by the catalog, made once at Load
    float pixelsPerUnit = 100;       // world sprites: pixels per world unit at scale 1 (the camera shows 12.8 x 7.2 units)
    float pivotX = 0.5f, pivotY = 0.5f;  // normalised, from the bottom-left
    int border = 0;                  // UI images: nine-slice border in pixels (0: stretched whole)
};

class SpriteCatalog {
public:
    SpriteCatalog();
    ~SpriteCatalog();
    SpriteCatalog(const SpriteCatalog&) = delete;
    SpriteCatalog& operator=(const SpriteCatalog&) = delete;

    bool Load(std::string& error);                             // renders every entry once

    // What a load through the cache file found there, and whether the pictures could be kept in it.
    struct CacheReport {
        CacheState state{};
        std::string problem;     // a stale or damaged file: what and where
        std::string writeError;  // the repainted pictures could not be kept (they are still loaded)
    };
    // Reads the pictures from `cacheFile` when it holds them for today's fonts and art code; else
    // paints them and replaces the file. A damaged, stale or unwritable cache is reported, never an
    // error: only painting can fail. An empty path paints without a cache.
    bool Load(std::string& error, const std::filesystem::path& cacheFile, CacheReport* report = nullptr);
    // What the pictures are painted from: the art code's version, the fonts and the font library.
    static std::string CacheKey();
    const SpriteArt* Find(std::string_view spriteName) const;  // null for an unknown name
    const std::vector<std::string>& Names() const;  // in the order they were painted

    // The colour emoji font: $BRINEHULK_EMOJI_FONT, else the Debian package's file.
    static std::string EmojiFontPath();

private:
    struct Entry {
        SpriteArt art;
    };
    struct Painter;
    struct NameHash {
        using is_transparent = void;
        size_t operator()(std::string_view s) const { return std::hash<std::string_view>{}(s); }
    };
    std::vector<std::string> names;
    std::unordered_map<std::string, Entry, NameHash, std::equal_to<>> entries;
    void Clear();
};

}  // namespace bh::art
