// Draws one frame of the world as the player sees it, onto the current target of an SDL renderer
// sized 1280 x 720: the world's sprites through the main camera (sorting order, then depth), with
// position, scale, rotation, mirroring, colour, alpha, the additive and white-flash materials; then
// every root canvas in sorting order, each object in hierarchy order, with images (tint, fill
// amount, nine-slice frames), labels (cached textures) and canvas-group alpha. Inactive objects and
// disabled components are skipped. It changes nothing in the world and owns no game rule.
#pragma once

#include <SDL.h>

#include <cstdint>
#include <string>
#include <unordered_map>
#include <vector>

#include "platform/Engine.h"
#include "window/SpriteSource.h"
#include "window/TextCache.h"

namespace bh::window {

class SceneDrawer {
public:
    struct Stats {
        int32_t sprites = 0, images = 0, texts = 0;
    };

    SceneDrawer(SDL_Renderer* renderer, const SpriteSource& sprites, TextCache& texts);
    ~SceneDrawer();
    SceneDrawer(const SceneDrawer&) = delete;
    SceneDrawer& operator=(const SceneDrawer&) = delete;

    void Draw(const World& world);
    const Stats& LastFrame() const { return stats; }

    // Where a world point lands in 1280 x 720 canvas pixels, origin top-left (what is drawn there).
    static SDL_FPoint WorldToPixel(const Camera& camera, Vector3 world);

private:
    struct Picture {
        std::string name;
        const SpritePicture* source = nullptr;
        SDL_Texture* texture = nullptr;
        SDL_Texture* white = nullptr;  // the silhouette, made on the first white flash
    };
    struct WorldItem {
        const SpriteRenderer* renderer;
        int32_t order;
        float z;
    };

    Picture* Resolve(const Sprite* sprite);
    SDL_Texture* WhiteOf(Picture& picture);
    void DrawSprites(const World& world);
    void DrawSprite(const SpriteRenderer& sprite, const Camera& camera, float pixelsPerUnit);
    void DrawUi(const GameObject& object, float alpha);
    void DrawImage(const Image& image, const SDL_FRect& rect, float angle, float alpha);
    void DrawText(const Text& text, const SDL_FRect& rect, Vector3 scale, float alpha);

    SDL_Renderer* renderer;
    const SpriteSource& sprites;
    TextCache& texts;
    std::unordered_map<const Sprite*, Picture> pictures;
    std::vector<WorldItem> worldItems;                          // scratch
    std::vector<std::pair<int32_t, const GameObject*>> canvases;  // scratch
    int32_t whiteFlashMaterial = -1;
    Stats stats;
};

}  // namespace bh::window
