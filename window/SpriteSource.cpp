#include "window/SpriteSource.h"

#include <unordered_map>

#if __has_include("window/art/SpriteCatalog.h")
#include "engine/Log.h"
#include "window/art/ArtCache.h"
#include "window/art/SpriteCatalog.h"
#define BRINEHULK_HAS_ART 1
#endif

namespace bh::window {

namespace {

class EmptySource final : public SpriteSource {
public:
    const SpritePicture* Find(std::string_view) const override { return nullptr; }
};

#ifdef BRINEHULK_HAS_ART
class CatalogSource final : public SpriteSource {
public:
    bool Load(std::string& error) {
        art::SpriteCatalog::CacheReport cache;
        // Only a failed catalog load fails the start; trouble with the cache file is logged and
        // play goes on.
        if (!catalog.Load(error, art::DefaultArtCacheFile(), &cache)) return false;
        if (!cache.problem.empty()) Log::Info("sprite cache " + cache.problem + "; painted anew");
        if (!cache.writeError.empty()) Log::Warning("the painted sprites are not kept: " + cache.writeError);
        // The pictures take their surface pointers from `catalog`, which therefore has to live in
        // the same object as the map.
        for (const std::string& name : catalog.Names())
            if (const art::SpriteArt* a = catalog.Find(name))
                pictures.emplace(
                    name, SpritePicture{a->surface, a->pixelsPerUnit, a->pivotX, a->pivotY, a->border});
        return true;
    }
    std::vector<std::string> Names() const override { return catalog.Names(); }
    const SpritePicture* Find(std::string_view name) const override {
        auto it = pictures.find(std::string(name));
        return it == pictures.end() ? nullptr : &it->second;
    }

private:
    art::SpriteCatalog catalog;
    std::unordered_map<std::string, SpritePicture> pictures;
};
#endif

}  // namespace

std::unique_ptr<SpriteSource> NoArt() {
    return std::make_unique<EmptySource>();
}

std::unique_ptr<SpriteSource> LoadGameArt(std::string& error) {
#ifdef BRINEHULK_HAS_ART
    auto source = std::make_unique<CatalogSource>();
    if (!source->Load(error)) return nullptr;
    return source;
#else
    (void)error;
    return std::make_unique<EmptySource>();
#endif
}

}  // namespace bh::window
