// Draws one frame of the world as the player sees it, onto the current target of an SDL renderer
// sized 1280 x 720: the world's sprites through the main camera (sorting order, then depth), with
// position, scale, rotation, mirroring, colour, alpha, the additive and white-flash materials; then
// every root canvas in sorting order, each object in hierarchy order, with images (tint, fill
// amount, nine-slice frames), labels (cached textures) and canvas-group alpha. Inactive objects and
// disabled components are skipped. On the software renderer it keeps what it scaled and draws large
// translucent layers the renderer's fast ways; on one that scales as it draws, a size it has not made
// yet is drawn scaled until the spare time makes it. While an opaque fill covers the whole screen
// (the black curtain a scene starts under), what lies under it is not drawn but made ready, for a
// few milliseconds a frame, so the frame that uncovers it finds its pictures and labels. It changes
// nothing in the world and owns no game rule.
#pragma once

#include <optional>

#include <SDL.h>

#include <chrono>
#include <cstdint>
#include <string>
#include <unordered_map>
#include <vector>

#include "engine/Engine.h"
#include "window/SpriteSource.h"
#include "window/TextCache.h"

namespace bh::window {

class SceneDrawer {
public:
    struct Stats {
        int32_t sprites = 0, images = 0, texts = 0;
        int32_t resized = 0;  // pictures scaled anew this frame (a steady size is scaled once)
        int32_t turned = 0;   // rotated or flipped upside down: scaled on every draw
        int32_t deferred = 0;  // drawn scaled by the renderer, their size to be made later
        bool covered = false;  // an opaque fill covered the screen: what lay under it was only made ready
    };

    SceneDrawer(SDL_Renderer* renderer, const SpriteSource& sprites, TextCache& texts);
    ~SceneDrawer();
    SceneDrawer(const SceneDrawer&) = delete;
    SceneDrawer& operator=(const SceneDrawer&) = delete;

    // The focused input field's label gets a blinking caret at its end (the insertion point).
    static constexpr double CARET_PERIOD = 1.0;  // seconds: on for the first half
    void Draw(const World& world);
    // Draws with other pictures from now on (the art once it is loaded); forgets every picture made.
    void SetSource(const SpriteSource& source);
    // Makes ready the sizes earlier frames drew before they were made (see MAKE_BUDGET_MS), then
    // the pictures of the source's sprites that no frame has drawn yet (trimmed, turned into
    // textures), for at most about `budgetMs` this call: the spare time of the frames (the title
    // scene's, so the game scene's first frame finds them). True when every picture is ready.
    bool Prepare(double budgetMs);
    const Stats& LastFrame() const { return stats; }
    // Whether a size not made yet may be drawn scaled by the renderer and made later (see
    // MAKE_BUDGET_MS): chosen from the renderer, on for all but SDL's software renderer, which
    // scales slowly while it draws.
    void SetDeferSizes(bool on) { deferSizes = on; }
    // Draws a pixel in every way a frame draws (each blend mode, both samplings, fills, turned, inside
    // a clip; textures with sides of powers of two and others) onto the current target, so a renderer
    // that builds its pipelines on first use (OpenGL on a software rasteriser compiles each one)
    // builds them before play. Each sampling and blend mode is flushed on its own, since a batch
    // draws a texture with the sampling it has last. The next frame covers the pixel.
    void WarmUp();
    // The same, a step at a time in the spare time of the frames (see Prepare), before the other
    // work there: a pipeline built on a cold shader cache takes tens of milliseconds, which the
    // first frames would otherwise spend before play.
    void WarmUpInSpareTime();

    // A frame under a cover makes the pictures and labels under it for at most this long.
    static constexpr double UNDER_COVER_BUDGET_MS = 6;

    // Where a world point lands in 1280 x 720 canvas pixels, origin top-left (what is drawn there).
    static SDL_FPoint WorldToPixel(const Camera& camera, Vector3 world);

private:
    // One picture drawn at one size: the software renderer scales and blends through a temporary
    // surface on every scaled copy, so a sprite drawn at a steady size is scaled once and kept.
    struct Scaled {
        SDL_Rect part;  // of the source
        int32_t w, h;
        bool mirror, sliced, white;
        int32_t turn = 0;  // rotation in whole steps (see TURN_STEP), turned about the pivot
        bool mirrorY = false;
        SDL_Texture* texture = nullptr;
        uint64_t lastFrame = 0;
        int32_t boxW = 0, boxH = 0;              // a turned picture's box ...
        float pivotInBoxX = 0, pivotInBoxY = 0;  // ... and where the pivot lies in it
        // The software renderer blends a texture with per-pixel alpha quickly only when it is
        // neither tinted nor faded; both together cost several times more. So a large translucent
        // picture keeps its pixels, and its texture holds them with the tint and alpha it was last
        // drawn with multiplied in, made again only when they change.
        SDL_Surface* pixels = nullptr;
        uint32_t modulation = 0xFFFFFFFFu;  // r, g, b, a in the texture
        // The parts of it that are not clear: all that is drawn. A renderer that tints while it
        // draws (OpenGL, even on a software rasteriser) keeps these alone and skips the clear parts'
        // blending; its kept textures are drawn pixel for pixel, so they are sampled nearest.
        std::vector<SDL_Rect> runs{};
    };
    // A texture, and the size it belongs to when that size is drawn tinted (see Scaled::pixels).
    struct Sized {
        SDL_Texture* texture = nullptr;
        Scaled* tintable = nullptr;
        const std::vector<SDL_Rect>* runs = nullptr;  // draw only these parts (see Scaled::runs)
        // Not made yet (see MAKE_BUDGET_MS): the picture's own texture, scaled by the renderer
        // from `from` (nine-sliced by `border` when it is above 0, mirrored as asked).
        bool direct = false;
        SDL_Rect from{};
        int32_t border = 0;
        bool mirror = false;
    };
    // A large translucent rectangle of one colour: an opaque texture faded by its alpha, which the
    // software renderer blends several times faster than a translucent fill.
    struct Solid {
        int32_t w = 0, h = 0;
        uint32_t rgb = 0;
        SDL_Texture* texture = nullptr;
        uint64_t lastFrame = 0;
    };
    struct Picture {
        std::string name;
        const SpritePicture* source = nullptr;
        SDL_Surface* pixels = nullptr;       // the source in RGBA32 (owned when converted)
        SDL_Surface* whitePixels = nullptr;  // the silhouette, made on the first white flash
        bool ownsPixels = false;
        bool opaque = false;                 // no transparent pixel: drawn without blending
        float pivotX = 0.5f, pivotY = 0.5f;  // of `pixels` (a world sprite's clear margins are cut off)
        SDL_Texture* texture = nullptr;  // the source at its own size, made when first drawn so
        SDL_Texture* white = nullptr;
        std::vector<Scaled> scaled;
    };
    struct WorldItem {
        const SpriteRenderer* renderer;
        int32_t order;
        float z;
    };

    // The picture of a sprite; `trimmed` for the world, where clear margins cost blending for nothing.
    Picture* Resolve(const Sprite* sprite, bool trimmed = false);
    Picture* Resolve(const std::string& name, bool trimmed);
    SDL_Texture* Whole(Picture& picture);  // the picture's texture at its own size
    SDL_Surface* WhiteOf(Picture& picture);
    // The picture (or its `part`) at exactly w x h, mirrored or nine-sliced as asked; the source
    // texture itself when nothing changes.
    Sized SizedTexture(Picture& picture, SDL_Rect part, int32_t w, int32_t h, bool mirror, bool sliced,
                       bool white);
    // The picture at w x h, mirrored as asked, turned by `turn` steps about its pivot (in pixels
    // from the top-left of the unturned picture).
    // Null when it is not made yet and `make` is false.
    const Scaled* TurnedTexture(Picture& picture, int32_t w, int32_t h, bool mirrorX, bool mirrorY,
                                bool white, int32_t turn, float pivotX, float pivotY, bool make = true);
    void Keep(Picture& picture, const Scaled& made);
    void Release(Scaled& scaled);
    void Forget(Picture& picture);
    void DropStale();
    void Tint(Scaled& scaled, uint32_t modulation);
    SDL_Texture* SolidTexture(int32_t w, int32_t h, uint32_t rgb);
    void Copy(const Sized& texture, const SDL_Rect& at, Color color, float alpha, bool opaque,
              SDL_BlendMode blend);
    void DrawSprites(const World& world);
    void DrawSprite(const SpriteRenderer& sprite, const Camera& camera, float pixelsPerUnit);
    void DrawUi(const GameObject& object, float alpha);
    std::optional<SDL_Rect> clip;  // the scroll views' rectangle the UI now draws inside
    const Text* caretText = nullptr;  // the label of the focused input field, met while drawing
    bool caretOn = false;             // the caret's blink phase of this frame
    void DrawCaret(const Text& text, float x, const SDL_FRect& rect, float scaleY, float alpha);
    void DrawImage(const Image& image, const SDL_FRect& rect, float angle, float alpha);
    void DrawText(const Text& text, const SDL_FRect& rect, Vector3 scale, float alpha);
    // A plain image that fills the whole screen opaquely when drawn with this alpha and clip.
    bool Covers(const Image& image, const SDL_FRect& rect, float alpha) const;
    // Whether `object`, the cover of the last frame, will be drawn as one again in this one.
    bool StillCovers(const GameObject& object) const;
    // Under a cover: whether this frame may still make a picture or label.
    bool MayMake() const;
    const GameObject* cover = nullptr;     // the cover this frame found (see Covers), for the next
    const GameObject* coverNow = nullptr;  // the cover this frame draws under
    bool underCover = false;            // drawing what the cover hides: made ready, not drawn
    std::chrono::steady_clock::time_point drawStart{};

    SDL_Renderer* renderer;
    const SpriteSource* sprites;
    TextCache& texts;
    bool software = false;  // SDL's software renderer: see Scaled::pixels and Solid
    std::unordered_map<std::string, Picture> pictures, worldPictures;  // by sprite name
    std::vector<std::string> unprepared;                                // see Prepare
    std::vector<Solid> solids;
    std::vector<WorldItem> worldItems;                            // scratch
    std::vector<std::pair<int32_t, const GameObject*>> canvases;  // scratch
    uint64_t frame = 0;
    // A renderer that scales as it draws (OpenGL, even on a software rasteriser) makes a frame's
    // new sizes only up to this much time; the rest it draws scaled from the picture's own texture
    // and makes in the next frames, so the first frame of a scene is not held up by them.
    static constexpr double MAKE_BUDGET_MS = 3;
    double makingMs = 0;  // spent this frame making sizes
    static constexpr int64_t LARGE_PIXELS = 320 * 180;  // a size this large is made in spare time
    // A size drawn before it was made, to be made by Prepare once it holds steady.
    struct Pending {
        Picture* picture;
        SDL_Rect part;
        int32_t w, h;
        bool mirror, sliced, white;
        uint64_t lastAsked;  // the frame that last drew it
        bool steady;         // drawn in two frames running
    };
    std::vector<Pending> pending;
    bool makingPending = false;  // Prepare is making them: SizedTexture makes whatever it is asked
    bool deferSizes = false;
    int warmStep = -1;  // the next step of the warm-up, -1 when it is done
    SDL_Texture* warmTexture = nullptr;
    int warmSide = 2;  // of the warm-up's texture
    bool warmSpare = false;  // the steps left are taken by Prepare
    void WarmUpStep();
    bool OverBudget() const { return deferSizes && makingMs >= MAKE_BUDGET_MS; }
    void DrawDirect(const Sized& sized, const SDL_Rect& at);
    Stats stats;
};

}  // namespace bh::window
