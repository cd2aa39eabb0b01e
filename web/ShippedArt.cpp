// The browser's side of window/SpriteSource.h: the game's art read from the page's data (painted
// at build time, see ShippedArt.h) instead of painted here.
#include "web/ShippedArt.h"

#include <unordered_map>
#include <utility>

#include "window/SpriteSource.h"
#include "window/art/ArtCache.h"

namespace bh::window {

namespace {

class EmptySource final : public SpriteSource {
public:
    const SpritePicture* Find(std::string_view) const override { return nullptr; }
};

class ShippedSource final : public SpriteSource {
public:
    explicit ShippedSource(art::CacheRead r) : read(std::move(r)) {
        for (const art::NamedArt& entry : read.art) {
            const art::SpriteArt& a = entry.second;
            names.push_back(entry.first);
            pictures.emplace(entry.first, SpritePicture{a.surface, a.pixelsPerUnit, a.pivotX, a.pivotY, a.border});
        }
    }
    std::vector<std::string> Names() const override { return names; }
    const SpritePicture* Find(std::string_view name) const override {
        auto it = pictures.find(std::string(name));
        return it == pictures.end() ? nullptr : &it->second;
    }

private:
    art::CacheRead read;  // owns the surfaces
    std::vector<std::string> names;
    std::unordered_map<std::string, SpritePicture> pictures;
};

}  // namespace

std::unique_ptr<SpriteSource> NoArt() { return std::make_unique<EmptySource>(); }

std::unique_ptr<SpriteSource> LoadGameArt(std::string& error) {
    art::CacheRead read = art::ReadArtCache(web::SHIPPED_ART_FILE, web::SHIPPED_ART_KEY);
    if (read.state != art::CacheState::Used) {
        error = std::string("the page's art ") + web::SHIPPED_ART_FILE + " is " + art::CacheStateName(read.state) +
                (read.problem.empty() ? std::string() : ": " + read.problem);
        return nullptr;
    }
    return std::make_unique<ShippedSource>(std::move(read));
}

}  // namespace bh::window
