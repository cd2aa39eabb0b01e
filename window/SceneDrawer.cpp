#include "window/SceneDrawer.h"

#include <optional>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstring>
#include <utility>

#include "engine/TextInput.h"

namespace bh::window {

namespace {

constexpr float SCREEN_W = Camera::SCREEN_WIDTH;
constexpr float SCREEN_H = Camera::SCREEN_HEIGHT;
constexpr std::size_t MAX_SIZES_PER_PICTURE = 24;
// 16,777,216 bytes. A 1280 x 720 size takes 3,686,400 as a texture alone, so four fit, and twice
// that when its pixels are kept beside the texture, so two fit.
constexpr std::size_t MAX_BYTES_PER_PICTURE = 16u << 20;
// 360 / 2 gives 180 steps, and the drawn angle is at most one degree from the real one. A smaller
// step means more kept pictures for a spinning sprite.
constexpr float TURN_STEP = 2;          // degrees: a turned sprite is drawn at the nearest step
constexpr uint64_t STALE_FRAMES = 200;  // a size not drawn for 5 s is dropped
// Below this many pixels a tinted or translucent draw is cheap enough as it is.
constexpr int64_t TINT_MIN_PIXELS = 128 * 128;
constexpr int BLOCK = 16;  // a kept picture's clear parts are found in blocks this size

// The parts of an RGBA32 picture that are not clear: per band of BLOCK rows, runs of blocks with
// some alpha in them. A frame around a clear middle is drawn as its edges alone.
std::vector<SDL_Rect> VisibleRuns(const SDL_Surface& s) {
    std::vector<SDL_Rect> runs;
    // Rounded up so the last, narrower block counts: a width of 100 gives 7 columns, the seventh 4
    // pixels wide. The std::min calls below keep the runs inside the picture for the same reason.
    const int columns = (s.w + BLOCK - 1) / BLOCK;
    std::vector<uint8_t> shown(static_cast<std::size_t>(columns));
    for (int top = 0; top < s.h; top += BLOCK) {
        const int bottom = std::min(s.h, top + BLOCK);
        std::fill(shown.begin(), shown.end(), 0);
        for (int y = top; y < bottom; ++y) {
            const auto* row = static_cast<const uint8_t*>(s.pixels) + static_cast<std::ptrdiff_t>(y) * s.pitch;
            // The alpha bytes are joined with OR, so one pixel that is not fully clear marks its
            // block as shown.
            for (int x = 0; x < s.w; ++x) shown[static_cast<std::size_t>(x / BLOCK)] |= row[x * 4 + 3];
        }
        for (int c = 0; c < columns;) {
            if (!shown[static_cast<std::size_t>(c)]) {
                ++c;
                continue;
            }
            const int first = c;
            while (c < columns && shown[static_cast<std::size_t>(c)]) ++c;
            const int x0 = first * BLOCK, x1 = std::min(s.w, c * BLOCK);
            // Only the last run added is compared. A band with a single run can grow the one above
            // it, while a band with a left and a right edge starts two new runs, because the last
            // run is then the other edge.
            if (!runs.empty() && runs.back().x == x0 && runs.back().w == x1 - x0 &&
                runs.back().y + runs.back().h == top)
                runs.back().h += bottom - top;  // the same run as the band above: one taller run
            else
                runs.push_back({x0, top, x1 - x0, bottom - top});
        }
    }
    return runs;
}

// Rounds to the nearest byte after clamping: 0.5 becomes 127.5 and then 128, and values above 1
// stay at 255.
uint8_t Channel(float v) {
    return static_cast<uint8_t>(std::lround(Clamp01(v) * 255.0f));
}

// Used by Draw to pick the canvases it starts from. A canvas inside another is met while DrawUi
// walks the outer one's children, so starting from it as well would draw it twice.
bool HasCanvasAbove(const GameObject& o) {
    for (const Transform* t = o.transform.Parent(); t; t = t->Parent())
        if (t->gameObject.GetComponent<Canvas>()) return true;
    return false;
}

// Textures are made in the software renderer's own pixel layout, so drawing them converts nothing.
SDL_Texture* MakeTexture(SDL_Renderer* renderer, SDL_Surface* surface) {
    // The caller keeps ownership of its surface; only a converted copy is freed here. If the
    // conversion fails, the texture is made from the surface as it came.
    SDL_Surface* native = surface->format->format == SDL_PIXELFORMAT_ARGB8888
                              ? surface
                              : SDL_ConvertSurfaceFormat(surface, SDL_PIXELFORMAT_ARGB8888, 0);
    SDL_Texture* t = SDL_CreateTextureFromSurface(renderer, native ? native : surface);
    if (native && native != surface) SDL_FreeSurface(native);
    if (t) {
        SDL_SetTextureBlendMode(t, SDL_BLENDMODE_BLEND);
        SDL_SetTextureScaleMode(t, SDL_ScaleModeLinear);
    }
    return t;
}

// Copies `from` of `src` stretched (bilinear) onto `to` of `dst`; both RGBA32, nothing blended.
void Stretch(SDL_Surface* src, const SDL_Rect& from, SDL_Surface* dst, const SDL_Rect& to) {
    // Empty rectangles are normal input: a nine-slice target too small for a middle part, or a
    // source without one, gives slices of zero width or height.
    if (from.w <= 0 || from.h <= 0 || to.w <= 0 || to.h <= 0) return;
    SDL_Rect f = from, t = to;
    if (f.w == t.w && f.h == t.h) {
        // Blending must be off for a plain copy. Blending onto the clear target would multiply the
        // colours by their alpha, and drawing the result would multiply them again, darkening soft
        // edges.
        SDL_SetSurfaceBlendMode(src, SDL_BLENDMODE_NONE);
        SDL_BlitSurface(src, &f, dst, &t);
        return;
    }
    if (SDL_SoftStretchLinear(src, &f, dst, &t) != 0) {
        SDL_SetSurfaceBlendMode(src, SDL_BLENDMODE_NONE);
        SDL_BlitScaled(src, &f, dst, &t);
    }
}

// Adds the time from its making to its end to a running total.
class Timed {
public:
    // The sum is in milliseconds and is updated by the destructor, so a function that returns
    // early still has its time counted. The referenced total must outlive this object.
    explicit Timed(double& sum) : total(sum), start(std::chrono::steady_clock::now()) {}
    ~Timed() { total += std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count(); }
    Timed(const Timed&) = delete;
    Timed& operator=(const Timed&) = delete;

private:
    double& total;
    std::chrono::steady_clock::time_point start;
};

// Swaps whole 32-bit pixels, so the channel order inside each pixel stays as it was. The surface
// must have four bytes per pixel; the pitch is used to step between rows because a row may be
// padded.
void MirrorRows(SDL_Surface* s) {
    SDL_LockSurface(s);
    for (int y = 0; y < s->h; ++y) {
        auto* row = reinterpret_cast<uint32_t*>(static_cast<uint8_t*>(s->pixels) +
                                                static_cast<std::ptrdiff_t>(y) * s->pitch);
        std::reverse(row, row + s->w);
    }
    SDL_UnlockSurface(s);
}

}  // namespace

SceneDrawer::SceneDrawer(SDL_Renderer* r, const SpriteSource& s, TextCache& t)
    : renderer(r), sprites(&s), texts(t), unprepared(s.Names()) {
    SDL_RendererInfo info;
    // If the renderer cannot be queried it counts as not software. The flag decides two things:
    // whether large translucent pictures are tinted by hand in Tint, and whether making a size may
    // be put off, which pays only where scaling while drawing is cheap.
    software = SDL_GetRendererInfo(renderer, &info) == 0 && (info.flags & SDL_RENDERER_SOFTWARE) != 0;
    deferSizes = !software;
}

// The drawer keeps a plain pointer to the source, and pictures may borrow the source's surfaces,
// so a source must stay alive until another is set or the drawer is gone. The queue is emptied
// too, since its entries point at the pictures dropped here.
void SceneDrawer::SetSource(const SpriteSource& source) {
    for (auto* table : {&pictures, &worldPictures}) {
        for (auto& [key, p] : *table) Forget(p);
        table->clear();
    }
    sprites = &source;
    unprepared = source.Names();
    pending.clear();
}

bool SceneDrawer::Prepare(double budgetMs) {
    const auto start = std::chrono::steady_clock::now();
    auto spent = [&] {
        return std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count() >= budgetMs;
    };
    // First the warm-up's steps, then the sizes the last frames drew before they were made, then the
    // pictures of the source.
    while (warmSpare && !spent()) {
        WarmUpStep();
        if (warmStep >= 0) continue;
        if (warmSide == 2) {
            warmSide = 3;
            warmStep = 0;
        } else {
            warmSpare = false;
        }
    }
    if (warmSpare) return false;
    // A size the last frame did not draw was a step of an animation and is not made; one it drew
    // twice running is steady.
    std::erase_if(pending, [this](const Pending& q) { return q.lastAsked != frame; });
    makingPending = true;
    for (auto q = pending.begin(); q != pending.end() && !spent();) {
        if (!q->steady) {
            ++q;
            continue;
        }
        SizedTexture(*q->picture, q->part, q->w, q->h, q->mirror, q->sliced, q->white);
        q = pending.erase(q);
    }
    makingPending = false;
    while (!unprepared.empty()) {
        const std::string& name = unprepared.back();
        if (Picture* p = Resolve(name, false)) Whole(*p);
        Resolve(name, true);
        unprepared.pop_back();
        if (spent()) break;
    }
    return unprepared.empty() && pending.empty();
}

// The renderer must still exist at this point: destroying an SDL renderer frees its textures, and
// they are freed here one by one.
SceneDrawer::~SceneDrawer() {
    for (auto& [key, p] : pictures) Forget(p);
    for (auto& [key, p] : worldPictures) Forget(p);
    for (Solid& s : solids) SDL_DestroyTexture(s.texture);
    if (warmTexture) SDL_DestroyTexture(warmTexture);
}

void SceneDrawer::Release(Scaled& s) {
    if (s.texture) SDL_DestroyTexture(s.texture);
    if (s.pixels) SDL_FreeSurface(s.pixels);
    s.texture = nullptr;
    s.pixels = nullptr;
}

// Frees the pixels only if this picture made them by converting or cutting; otherwise they belong
// to the source. Resetting the entry afterwards leaves no pointer to freed memory, so a second
// call does nothing.
void SceneDrawer::Forget(Picture& p) {
    if (p.texture) SDL_DestroyTexture(p.texture);
    if (p.white) SDL_DestroyTexture(p.white);
    for (Scaled& s : p.scaled) Release(s);
    if (p.ownsPixels) SDL_FreeSurface(p.pixels);
    if (p.whitePixels) SDL_FreeSurface(p.whitePixels);
    p = Picture{};
}

// The camera gives y from the bottom and SDL draws from the top: a point at screen y 700 comes out
// at pixel row 20.
SDL_FPoint SceneDrawer::WorldToPixel(const Camera& camera, Vector3 world) {
    const Vector3 s = camera.WorldToScreenPoint(world);
    return {s.x, SCREEN_H - s.y};
}

SceneDrawer::Picture* SceneDrawer::Resolve(const Sprite* sprite, bool trimmed) {
    return sprite ? Resolve(sprite->name, trimmed) : nullptr;
}

// Pictures are kept by sprite name, which alone decides them: a scene loaded anew (or one prepared
// for) finds the pictures its sprites had.
SceneDrawer::Picture* SceneDrawer::Resolve(const std::string& name, bool trimmed) {
    // The same name may sit in both tables. Images need the untrimmed picture, because their
    // rectangle and nine-slice border refer to its full area; world sprites use the trimmed one,
    // whose pivot is corrected for the cut.
    auto& table = trimmed ? worldPictures : pictures;
    // A name without pixels is stored as well, so a missing picture is searched for once and gives
    // null from then on, until SetSource clears the tables.
    if (auto it = table.find(name); it != table.end()) return it->second.pixels ? &it->second : nullptr;
    Picture picture;
    picture.name = name;
    picture.source = sprites->Find(name);
    if (picture.source && picture.source->surface) {
        SDL_Surface* src = picture.source->surface;
        picture.pivotX = picture.source->pivotX;
        picture.pivotY = picture.source->pivotY;
        // A surface already in RGBA32 is borrowed, not copied. The code below reads bytes at x * 4
        // + 3 as alpha, which holds for this format, where the bytes lie in the order R, G, B, A.
        if (src->format->format == SDL_PIXELFORMAT_RGBA32) {
            picture.pixels = src;
        } else {
            picture.pixels = SDL_ConvertSurfaceFormat(src, SDL_PIXELFORMAT_RGBA32, 0);
            picture.ownsPixels = picture.pixels != nullptr;
        }
    }
    if (picture.pixels) {
        SDL_Surface* px = picture.pixels;
        // The bounds start inside out. If no pixel has any alpha, maxX stays -1 and the test
        // before the cut fails, so a fully clear picture is kept whole and no negative size
        // reaches the surface call.
        int minX = px->w, minY = px->h, maxX = -1, maxY = -1;
        bool opaque = true;
        SDL_LockSurface(px);
        for (int y = 0; y < px->h; ++y) {
            const auto* row =
                static_cast<const uint8_t*>(px->pixels) + static_cast<std::ptrdiff_t>(y) * px->pitch;
            for (int x = 0; x < px->w; ++x) {
                const uint8_t a = row[x * 4 + 3];
                if (a != 255) opaque = false;
                if (a != 0)
                    minX = std::min(minX, x), maxX = std::max(maxX, x), minY = std::min(minY, y),
                    maxY = std::max(maxY, y);
            }
        }
        SDL_UnlockSurface(px);
        picture.opaque = opaque;
        const int cw = maxX - minX + 1, ch = maxY - minY + 1;
        // Cuts only when the visible box is under 90% of the area, as a smaller gain does not pay
        // for a copy. In a 100 x 100 picture a box of 80 x 90 is 7200 pixels and is cut; 95 x 95
        // is 9025 and is not.
        if (trimmed && maxX >= 0 && static_cast<long>(cw) * ch < static_cast<long>(px->w) * px->h * 9 / 10) {
            SDL_Surface* cut = SDL_CreateRGBSurfaceWithFormat(0, cw, ch, 32, SDL_PIXELFORMAT_RGBA32);
            if (cut) {
                SDL_Rect from{minX, minY, cw, ch};
                SDL_SetSurfaceBlendMode(px, SDL_BLENDMODE_NONE);
                SDL_BlitSurface(px, &from, cut, nullptr);
                const float w = static_cast<float>(px->w), h = static_cast<float>(px->h);
                // Moves the pivot into the cut so the sprite stays where it was. With w 100, minX
                // 20, cw 50 and a pivot of 0.5, (50 - 20) / 50 gives 0.6. pivotY counts from the
                // bottom, so the clear rows below the box, h - maxY - 1, are taken off instead of
                // minY.
                picture.pivotX = (picture.pivotX * w - static_cast<float>(minX)) / static_cast<float>(cw);
                picture.pivotY =
                    (picture.pivotY * h - (h - static_cast<float>(maxY) - 1)) / static_cast<float>(ch);
                if (picture.ownsPixels) SDL_FreeSurface(px);
                picture.pixels = cut;
                picture.ownsPixels = true;
            }
        }
    }
    Picture& stored = table.emplace(name, std::move(picture)).first->second;
    return stored.pixels ? &stored : nullptr;
}

// Made at first use and then kept. A failed attempt leaves null, so the next call tries again.
SDL_Texture* SceneDrawer::Whole(Picture& p) {
    if (!p.texture) p.texture = MakeTexture(renderer, p.pixels);
    return p.texture;
}

// A colour modulation can only darken a texture, so a white flash needs a copy with white pixels.
// The alpha is left alone, which keeps the shape. The matching unscaled texture p.white is made
// along with it, and callers that read p.white call this first.
SDL_Surface* SceneDrawer::WhiteOf(Picture& p) {
    if (p.whitePixels || !p.pixels) return p.whitePixels;
    SDL_Surface* copy = SDL_ConvertSurfaceFormat(p.pixels, SDL_PIXELFORMAT_RGBA32, 0);
    if (!copy) return nullptr;
    SDL_LockSurface(copy);
    for (int y = 0; y < copy->h; ++y) {
        auto* row = static_cast<uint8_t*>(copy->pixels) + static_cast<std::ptrdiff_t>(y) * copy->pitch;
        for (int x = 0; x < copy->w; ++x) row[x * 4] = row[x * 4 + 1] = row[x * 4 + 2] = 255;
    }
    SDL_UnlockSurface(copy);
    p.whitePixels = copy;
    p.white = MakeTexture(renderer, copy);
    return copy;
}

// Finds or makes the picture at w x h, in order: the unscaled texture if nothing has to change, a
// kept size, the unscaled texture marked direct while the size is put off, or a new size that is
// then kept. An empty result means nothing can be drawn. The part is given in the picture's
// unmirrored pixels; white chooses the white copy.
SceneDrawer::Sized SceneDrawer::SizedTexture(Picture& p, SDL_Rect part, int32_t w, int32_t h, bool mirror,
                                              bool sliced, bool white) {
    SDL_Surface* src = white ? WhiteOf(p) : p.pixels;
    if (!src || w <= 0 || h <= 0) return {};
    const bool whole = part.x == 0 && part.y == 0 && part.w == src->w && part.h == src->h;
    // At its own size a nine-slice picture equals the plain one, so slicing need not be checked
    // here.
    if (whole && w == src->w && h == src->h && !mirror) return {white ? p.white : Whole(p)};
    for (Scaled& s : p.scaled)
        if (s.turn == 0 && !s.mirrorY && s.w == w && s.h == h && s.mirror == mirror && s.sliced == sliced &&
            s.white == white && s.part.x == part.x && s.part.y == part.y && s.part.w == part.w &&
            s.part.h == part.h) {
            // Marks the size as in use, which protects it from DropStale and makes it the last
            // choice when Keep needs room.
            s.lastFrame = frame;
            return {s.texture, s.pixels ? &s : nullptr, s.runs.empty() ? nullptr : &s.runs};
        }
    // A large size takes several milliseconds to make (a backdrop scaled to the screen): on a
    // renderer that scales as it draws it is made in the spare time after the frame.
    const bool large = static_cast<int64_t>(w) * h >= LARGE_PIXELS;
    if (deferSizes && !makingPending && (large || OverBudget())) {
        SDL_Texture* own = white ? p.white : Whole(p);
        if (!own) return {};
        // Looks for the same request from an earlier draw. Asked for in frame 10, it is queued
        // unsteady; asked for again in frame 11, lastAsked + 1 equals the frame and it becomes
        // steady, so Prepare will make it. A second request within one frame changes nothing.
        auto queued = std::find_if(pending.begin(), pending.end(), [&](const Pending& q) {
            return q.picture == &p && q.w == w && q.h == h && q.mirror == mirror && q.sliced == sliced &&
                   q.white == white && SDL_RectEquals(&q.part, &part);
        });
        if (queued == pending.end())
            pending.push_back({&p, part, w, h, mirror, sliced, white, frame, false});
        else if (queued->lastAsked + 1 == frame)
            queued->lastAsked = frame, queued->steady = true;
        ++stats.deferred;
        // Carries what DrawDirect needs to get the same look from the unscaled texture: source
        // part, border and mirroring.
        Sized direct{own};
        direct.direct = true;
        direct.from = part;
        direct.border = sliced ? p.source->border : 0;
        direct.mirror = mirror;
        return direct;
    }
    const Timed timed(makingMs);
    SDL_Surface* out = SDL_CreateRGBSurfaceWithFormat(0, w, h, 32, SDL_PIXELFORMAT_RGBA32);
    if (!out) return {};
    ++stats.resized;
    if (sliced) {
        // Nine slices: corners kept, edges stretched one way, the middle both ways.
        const int b = std::min({p.source->border, src->w / 2, src->h / 2});
        // The target corner shrinks when the target is small, so opposite corners do not overlap.
        // With a border of 20, a 64 x 64 source and a 30 x 100 target, b is 20 and d is 15: dx is
        // 0, 15, 15, 30, so the middle column is empty and skipped, while dy is 0, 15, 85, 100.
        const int d = std::min({b, w / 2, h / 2});
        const int sx[4] = {0, b, src->w - b, src->w}, sy[4] = {0, b, src->h - b, src->h};
        const int dx[4] = {0, d, w - d, w}, dy[4] = {0, d, h - d, h};
        for (int row = 0; row < 3; ++row)
            for (int col = 0; col < 3; ++col)
                Stretch(src, {sx[col], sy[row], sx[col + 1] - sx[col], sy[row + 1] - sy[row]}, out,
                        {dx[col], dy[row], dx[col + 1] - dx[col], dy[row + 1] - dy[row]});
    } else {
        Stretch(src, part, out, {0, 0, w, h});
    }
    // Mirrored after scaling, which is why the part has to be chosen on the unmirrored picture.
    if (mirror) MirrorRows(out);
    // A large translucent picture keeps its pixels, to be drawn tinted (the opaque backdrops are not
    // tinted, and their memory would double for nothing).
    const bool keep = software && (!p.opaque || white) && static_cast<int64_t>(w) * h >= TINT_MIN_PIXELS;
    Scaled made{part, w, h, mirror, sliced, white};
    if (keep) {
        // Streaming, because Tint writes the pixels again through a lock whenever the colour or
        // fade changes. If this texture cannot be made, the code below falls back to an ordinary
        // one and the pixels are not kept.
        made.texture = SDL_CreateTexture(renderer, SDL_PIXELFORMAT_ARGB8888, SDL_TEXTUREACCESS_STREAMING, w, h);
        if (made.texture) {
            SDL_SetTextureBlendMode(made.texture, SDL_BLENDMODE_BLEND);
            made.pixels = out;
            made.modulation = 0;  // nothing in the texture yet
            made.runs = VisibleRuns(*out);
        }
    }
    if (!made.texture) {
        made.texture = MakeTexture(renderer, out);
        // Here too the clear parts are found, so Copy can leave them out and the renderer does not
        // blend pixels that show nothing.
        if (!software && !p.opaque && static_cast<int64_t>(w) * h >= TINT_MIN_PIXELS) made.runs = VisibleRuns(*out);
    }
    // From here the surface belongs either to the kept entry or to nobody. If no texture could be
    // made, made.pixels is null as well, so it is freed before the return below.
    if (!made.pixels) SDL_FreeSurface(out);
    if (!made.texture) return {};
    // The texture now has its final size and is drawn pixel for pixel; linear sampling would gain
    // nothing.
    SDL_SetTextureScaleMode(made.texture, SDL_ScaleModeNearest);
    made.lastFrame = frame;
    Keep(p, made);
    Scaled& kept = p.scaled.back();
    return {kept.texture, kept.pixels ? &kept : nullptr, kept.runs.empty() ? nullptr : &kept.runs};
}

// Adds a finished size and takes over its texture and pixels. Until both limits hold, the size
// drawn longest ago is released first. The loop also ends when the list is empty, so a size larger
// than the whole limit is still kept.
void SceneDrawer::Keep(Picture& p, const Scaled& made) {
    auto bytes = [](const Scaled& s) {
        // Four bytes per pixel for the texture and four more if the surface is kept as well. An
        // entry with a nonzero turn is measured by its box, which is larger than the flat picture
        // for most angles.
        return static_cast<std::size_t>(s.turn ? s.boxW * s.boxH : s.w * s.h) * (s.pixels ? 8 : 4);
    };
    std::size_t total = bytes(made);
    for (const Scaled& s : p.scaled) total += bytes(s);
    while (!p.scaled.empty() && (p.scaled.size() >= MAX_SIZES_PER_PICTURE || total > MAX_BYTES_PER_PICTURE)) {
        auto oldest =
            std::min_element(p.scaled.begin(), p.scaled.end(),
                             [](const Scaled& a, const Scaled& b) { return a.lastFrame < b.lastFrame; });
        total -= bytes(*oldest);
        Release(*oldest);
        p.scaled.erase(oldest);
    }
    p.scaled.push_back(made);
}

// Finds or makes the picture scaled to w x h and turned by the given number of steps, in a box
// that just holds it. The pivot is in pixels from the top left of the scaled picture. With make
// false it only looks, so null can mean not made yet as well as failed.
const SceneDrawer::Scaled* SceneDrawer::TurnedTexture(Picture& p, int32_t w, int32_t h, bool mirrorX,
                                                      bool mirrorY, bool white, int32_t turn, float pivotX,
                                                      float pivotY, bool make) {
    // The pivot is not compared: for one picture, DrawSprite derives it from the size and the
    // mirroring, which are. A caller with a free pivot would have to add it here.
    for (Scaled& s : p.scaled)
        if (s.turn == turn && s.w == w && s.h == h && s.mirror == mirrorX && s.mirrorY == mirrorY &&
            s.white == white) {
            s.lastFrame = frame;
            return &s;
        }
    if (!make) return nullptr;
    const Timed timed(makingMs);
    SDL_Surface* src = white ? WhiteOf(p) : p.pixels;
    if (!src) return nullptr;
    SDL_Surface* flat = SDL_CreateRGBSurfaceWithFormat(0, w, h, 32, SDL_PIXELFORMAT_RGBA32);
    if (!flat) return nullptr;
    Stretch(src, {0, 0, src->w, src->h}, flat, {0, 0, w, h});
    if (mirrorX) MirrorRows(flat);
    // Turned clockwise on screen by the angle; each box pixel samples the flat picture bilinearly.
    const float radians = static_cast<float>(turn) * TURN_STEP * 3.14159265f / 180.0f;
    const float c = std::cos(radians), sn = std::sin(radians);
    float minX = 1e9f, minY = 1e9f, maxX = -1e9f, maxY = -1e9f;
    // Turns the four corners round the pivot to find the box. A 100 x 50 picture with its pivot at
    // 50, 25 turned by 90 degrees spans -25 to 25 across and -50 to 50 down, so the box is about
    // 50 x 100.
    for (const auto& [cx, cy] : {std::pair{0.0f, 0.0f},
                                 {static_cast<float>(w), 0.0f},
                                 {0.0f, static_cast<float>(h)},
                                 {static_cast<float>(w), static_cast<float>(h)}}) {
        const float ox = cx - pivotX, oy = cy - pivotY;
        const float rx = ox * c - oy * sn, ry = ox * sn + oy * c;
        minX = std::min(minX, rx), maxX = std::max(maxX, rx), minY = std::min(minY, ry),
        maxY = std::max(maxY, ry);
    }
    const int bw = std::max(1, static_cast<int>(std::ceil(maxX - minX))),
              bh = std::max(1, static_cast<int>(std::ceil(maxY - minY)));
    SDL_Surface* box = SDL_CreateRGBSurfaceWithFormat(0, bw, bh, 32, SDL_PIXELFORMAT_RGBA32);
    if (!box) {
        SDL_FreeSurface(flat);
        return nullptr;
    }
    SDL_LockSurface(flat);
    SDL_LockSurface(box);
    // Reads outside the picture count as clear, so its turned edges fade out smoothly and the
    // sampling below needs no bounds checks.
    auto texel = [&](int x, int y, int k) -> float {
        if (x < 0 || y < 0 || x >= w || y >= h) return 0;
        return static_cast<const uint8_t*>(
            flat->pixels)[static_cast<std::ptrdiff_t>(y) * flat->pitch + x * 4 + k];
    };
    for (int y = 0; y < bh; ++y) {
        auto* row = static_cast<uint8_t*>(box->pixels) + static_cast<std::ptrdiff_t>(y) * box->pitch;
        for (int x = 0; x < bw; ++x) {
            const float ox = static_cast<float>(x) + 0.5f + minX, oy = static_cast<float>(y) + 0.5f + minY;
            // Runs the turn backwards, from the box pixel to the flat picture, so each box pixel
            // gets a value and no holes appear. The 0.5 added above takes the pixel's centre; the
            // 0.5 taken off here goes back to texel positions for the bilinear mix.
            const float fx = ox * c + oy * sn + pivotX - 0.5f, fy = -ox * sn + oy * c + pivotY - 0.5f;
            const int x0 = static_cast<int>(std::floor(fx)), y0 = static_cast<int>(std::floor(fy));
            const float ax = fx - static_cast<float>(x0), ay = fy - static_cast<float>(y0);
            // Premultiplied while mixing, so clear neighbours add no dark fringe.
            float out[4] = {0, 0, 0, 0};
            const float weights[4] = {(1 - ax) * (1 - ay), ax * (1 - ay), (1 - ax) * ay, ax * ay};
            const int xs[4] = {x0, x0 + 1, x0, x0 + 1}, ys[4] = {y0, y0, y0 + 1, y0 + 1};
            for (int i = 0; i < 4; ++i) {
                const float a = texel(xs[i], ys[i], 3) * weights[i];
                for (int k = 0; k < 3; ++k) out[k] += texel(xs[i], ys[i], k) * a;
                out[3] += a;
            }
            // Divides the mixed alpha out again, as the texture is drawn with ordinary blending.
            // Half an opaque white texel and half a clear one give out[3] 127.5 and a colour of
            // 255, so the edge is half clear but still white, not grey.
            for (int k = 0; k < 3; ++k)
                row[x * 4 + k] = out[3] > 0 ? static_cast<uint8_t>(std::min(255.0f, out[k] / out[3])) : 0;
            row[x * 4 + 3] = static_cast<uint8_t>(std::min(255.0f, out[3]));
        }
    }
    SDL_UnlockSurface(box);
    SDL_UnlockSurface(flat);
    SDL_FreeSurface(flat);
    if (mirrorY) {  // upside down: the rows in reverse, and the pivot with them
        SDL_Surface* flipped = SDL_CreateRGBSurfaceWithFormat(0, bw, bh, 32, SDL_PIXELFORMAT_RGBA32);
        if (flipped) {
            // Copied row by row, since the two surfaces may have different pitches.
            for (int y = 0; y < bh; ++y)
                std::memcpy(
                    static_cast<uint8_t*>(flipped->pixels) + static_cast<std::ptrdiff_t>(y) * flipped->pitch,
                    static_cast<const uint8_t*>(box->pixels) +
                        static_cast<std::ptrdiff_t>(bh - 1 - y) * box->pitch,
                    static_cast<std::size_t>(bw) * 4);
            SDL_FreeSurface(box);
            box = flipped;
        }
    }
    ++stats.resized;
    Scaled made{{0, 0, src->w, src->h}, w, h, mirrorX, false, white};
    made.turn = turn;
    made.mirrorY = mirrorY;
    made.texture = MakeTexture(renderer, box);
    if (made.texture) SDL_SetTextureScaleMode(made.texture, SDL_ScaleModeNearest);  // drawn pixel for pixel
    made.lastFrame = frame;
    made.boxW = bw;
    made.boxH = bh;
    // The corners were measured from the pivot, so the pivot lies at -minX, -minY in the box.
    // Reversing the rows counts it from the other side: with bh 100 and minY -30 it moves from 30
    // to 100 - 30 = 70.
    made.pivotInBoxX = -minX;
    made.pivotInBoxY = mirrorY ? static_cast<float>(bh) + minY : -minY;
    SDL_FreeSurface(box);
    if (!made.texture) return nullptr;
    Keep(p, made);
    return &p.scaled.back();
}

// Draw calls this every 40 frames, so a size outlives its limit by a little: last drawn in frame
// 100, it is due from frame 300 and goes in the sweep at 320. The unscaled textures and the pixels
// stay.
void SceneDrawer::DropStale() {
    for (auto* table : {&pictures, &worldPictures})
        for (auto& [key, p] : *table)
            std::erase_if(p.scaled, [this](Scaled& s) {
                if (frame - s.lastFrame < STALE_FRAMES) return false;
                Release(s);
                return true;
            });
    std::erase_if(solids, [this](const Solid& s) {
        if (frame - s.lastFrame < STALE_FRAMES) return false;
        SDL_DestroyTexture(s.texture);
        return true;
    });
}

void SceneDrawer::Tint(Scaled& scaled, uint32_t modulation) {
    void* out = nullptr;
    int pitch = 0;
    // The old modulation is left as it is on failure, so the next Copy sees the difference and
    // tries again.
    if (SDL_LockTexture(scaled.texture, nullptr, &out, &pitch) != 0) return;
    // The same products the renderer takes when it tints and fades while drawing (plain arithmetic,
    // which the compiler turns into vector code).
    const uint32_t r = modulation >> 24, g = (modulation >> 16) & 255, b = (modulation >> 8) & 255,
                   a = modulation & 255;
    const SDL_Surface& from = *scaled.pixels;
    if (scaled.modulation == 0)  // new: what lies outside the runs is never drawn, but kept clear
        for (int y = 0; y < from.h; ++y)
            std::memset(static_cast<uint8_t*>(out) + static_cast<std::ptrdiff_t>(y) * pitch, 0,
                        static_cast<std::size_t>(from.w) * 4);
    for (const SDL_Rect& run : scaled.runs)
        for (int y = run.y; y < run.y + run.h; ++y) {
            const uint8_t* in = static_cast<const uint8_t*>(from.pixels) +
                                static_cast<std::ptrdiff_t>(y) * from.pitch + static_cast<std::ptrdiff_t>(run.x) * 4;
            auto* row =
                reinterpret_cast<uint32_t*>(static_cast<uint8_t*>(out) + static_cast<std::ptrdiff_t>(y) * pitch);
            // Turns R, G, B, A bytes into one ARGB word, each channel multiplied and divided by
            // 255 rounding down: an alpha of 200 at a fade of 128 gives 25600 / 255 = 100. Colour
            // is not multiplied by alpha, as the blend does that when drawing.
            for (int i = 0; i < run.w; ++i)
                row[run.x + i] = in[4 * i + 3] * a / 255 << 24 | in[4 * i] * r / 255 << 16 |
                                 in[4 * i + 1] * g / 255 << 8 | in[4 * i + 2] * b / 255;
        }
    SDL_UnlockTexture(scaled.texture);
    scaled.modulation = modulation;
}

// Gives a rectangle of one colour as a texture, found again by size and colour. The alpha is not
// part of the key: the caller sets it as a modulation, so a fade uses the same texture from start
// to end. On null, DrawImage fills the rectangle directly.
SDL_Texture* SceneDrawer::SolidTexture(int32_t w, int32_t h, uint32_t rgb) {
    for (Solid& s : solids)
        if (s.w == w && s.h == h && s.rgb == rgb) {
            s.lastFrame = frame;
            return s.texture;
        }
    SDL_Texture* t = SDL_CreateTexture(renderer, SDL_PIXELFORMAT_RGB888, SDL_TEXTUREACCESS_STREAMING, w, h);
    if (!t) return nullptr;
    void* pixels = nullptr;
    int pitch = 0;
    if (SDL_LockTexture(t, nullptr, &pixels, &pitch) != 0) {
        SDL_DestroyTexture(t);
        return nullptr;
    }
    for (int y = 0; y < h; ++y) {
        auto* row = reinterpret_cast<uint32_t*>(static_cast<uint8_t*>(pixels) + static_cast<std::ptrdiff_t>(y) * pitch);
        // The format has no alpha; the top byte is filler.
        std::fill(row, row + w, 0xFF000000u | rgb);
    }
    SDL_UnlockTexture(t);
    SDL_SetTextureBlendMode(t, SDL_BLENDMODE_BLEND);
    solids.push_back({w, h, rgb, t, frame});
    return t;
}

// Draws a result of SizedTexture or TurnedTexture in one of four ways: from hand-tinted pixels,
// straight from the unscaled texture, by its visible runs, or whole. The opaque flag says the
// picture has no translucent pixels, which allows drawing without blending.
void SceneDrawer::Copy(const Sized& sized, const SDL_Rect& at, Color color, float alpha, bool opaque,
                       SDL_BlendMode blend) {
    SDL_Texture* texture = sized.texture;
    const uint8_t a = Channel(color.a * alpha);
    if (Scaled* s = sized.tintable) {
        const uint32_t modulation = static_cast<uint32_t>(Channel(color.r)) << 24 |
                                    static_cast<uint32_t>(Channel(color.g)) << 16 |
                                    static_cast<uint32_t>(Channel(color.b)) << 8 | a;
        // Tinting again only when the colour or fade has changed makes a steady picture cost a
        // plain copy. No modulation is set on the texture in this branch, because it is already in
        // the pixels and would count twice.
        if (s->modulation != modulation) Tint(*s, modulation);
        SDL_SetTextureBlendMode(texture, blend);
        for (const SDL_Rect& run : s->runs) {
            const SDL_Rect to{at.x + run.x, at.y + run.y, run.w, run.h};
            SDL_RenderCopy(renderer, texture, &run, &to);
        }
        return;
    }
    // Modulation and blend mode stay on a texture, and one texture may serve several objects, so
    // they are set before each draw.
    SDL_SetTextureColorMod(texture, Channel(color.r), Channel(color.g), Channel(color.b));
    SDL_SetTextureAlphaMod(texture, a);
    // An opaque picture at full alpha looks the same without blending and is cheaper. Additive
    // drawing keeps its mode, since there the background still counts.
    SDL_SetTextureBlendMode(texture,
                            blend == SDL_BLENDMODE_BLEND && opaque && a == 255 ? SDL_BLENDMODE_NONE : blend);
    if (sized.direct) {
        DrawDirect(sized, at);
        return;
    }
    if (sized.runs) {
        for (const SDL_Rect& run : *sized.runs) {
            const SDL_Rect to{at.x + run.x, at.y + run.y, run.w, run.h};
            SDL_RenderCopy(renderer, texture, &run, &to);
        }
        return;
    }
    SDL_RenderCopy(renderer, texture, nullptr, &at);
}

// Stands in for a size that is not made yet, letting the renderer scale. The sliced way ignores
// mirroring: DrawImage, which asks for slices, passes none.
void SceneDrawer::DrawDirect(const Sized& sized, const SDL_Rect& at) {
    const SDL_Rect& from = sized.from;
    if (sized.border <= 0) {
        SDL_RenderCopyEx(renderer, sized.texture, &from, &at, 0, nullptr,
                         sized.mirror ? SDL_FLIP_HORIZONTAL : SDL_FLIP_NONE);
        return;
    }
    // Nine slices, as SizedTexture makes them: corners kept, edges stretched one way, the middle both.
    const int b = std::min({sized.border, from.w / 2, from.h / 2});
    const int d = std::min({b, at.w / 2, at.h / 2});
    const int sx[4] = {from.x, from.x + b, from.x + from.w - b, from.x + from.w},
              sy[4] = {from.y, from.y + b, from.y + from.h - b, from.y + from.h};
    const int dx[4] = {at.x, at.x + d, at.x + at.w - d, at.x + at.w}, dy[4] = {at.y, at.y + d, at.y + at.h - d, at.y + at.h};
    for (int row = 0; row < 3; ++row)
        for (int col = 0; col < 3; ++col) {
            const SDL_Rect part{sx[col], sy[row], sx[col + 1] - sx[col], sy[row + 1] - sy[row]};
            const SDL_Rect to{dx[col], dy[row], dx[col + 1] - dx[col], dy[row + 1] - dy[row]};
            if (part.w > 0 && part.h > 0 && to.w > 0 && to.h > 0) SDL_RenderCopy(renderer, sized.texture, &part, &to);
        }
}

void SceneDrawer::WarmUp() {
    // The pipelines differ for textures whose sides are powers of two and those whose sides are not.
    for (int side : {2, 3}) {
        // Each round ends with the test texture destroyed, so the next one makes its own with the
        // new side. A warmStep below zero says the round is over.
        warmSide = side;
        warmStep = 0;
        while (warmStep >= 0) WarmUpStep();
    }
}

void SceneDrawer::WarmUpInSpareTime() {
    warmSide = 2;
    warmStep = 0;
    warmSpare = true;
}

// Does one small draw per call so the renderer sets up that combination before the first real
// frame. Steps 0 to 11 draw the texture and 12 and 13 the fills. Step 7, for example, is clipped
// with kind 3: nearest sampling and ordinary blending.
void SceneDrawer::WarmUpStep() {
    constexpr int STEPS = 2 * 2 * 3 + 2;  // clipped or not, both samplings, each blend mode; the fills
    if (!warmTexture) {
        SDL_Surface* dot = SDL_CreateRGBSurfaceWithFormat(0, warmSide, warmSide, 32, SDL_PIXELFORMAT_RGBA32);
        if (dot) {
            SDL_FillRect(dot, nullptr, SDL_MapRGBA(dot->format, 255, 255, 255, 128));
            warmTexture = MakeTexture(renderer, dot);
            SDL_FreeSurface(dot);
        }
        if (!warmTexture) {
            // Without a texture there is nothing to warm up, and the negative step ends the loop
            // in WarmUp.
            warmStep = -1;
            return;
        }
    }
    const SDL_Rect pixel{0, 0, 1, 1}, clipRect{0, 0, 2, 2};
    const SDL_FRect turned{0, 0, 1, 1};
    const int step = warmStep++;
    const bool clipped = step % 2 == 1;
    SDL_RenderSetClipRect(renderer, clipped ? &clipRect : nullptr);
    if (step < STEPS - 2) {
        const int kind = step / 2;  // one sampling and one blend mode a step: each flushed on its own
        SDL_SetTextureScaleMode(warmTexture, kind % 2 == 0 ? SDL_ScaleModeLinear : SDL_ScaleModeNearest);
        static constexpr SDL_BlendMode BLENDS[] = {SDL_BLENDMODE_NONE, SDL_BLENDMODE_BLEND, SDL_BLENDMODE_ADD};
        SDL_SetTextureBlendMode(warmTexture, BLENDS[kind / 2]);
        // Draws plain and tinted, each both straight and turned, so these ways of drawing are
        // covered for the sampling and blend mode of this step.
        for (uint8_t mod : {uint8_t{255}, uint8_t{128}}) {
            SDL_SetTextureColorMod(warmTexture, mod, mod, 255);
            SDL_SetTextureAlphaMod(warmTexture, mod);
            SDL_RenderCopy(renderer, warmTexture, nullptr, &pixel);
            SDL_RenderCopyExF(renderer, warmTexture, nullptr, &turned, 30, nullptr, SDL_FLIP_NONE);
        }
    } else {
        for (SDL_BlendMode blend : {SDL_BLENDMODE_NONE, SDL_BLENDMODE_BLEND}) {
            SDL_SetRenderDrawBlendMode(renderer, blend);
            SDL_SetRenderDrawColor(renderer, 0, 0, 0, 128);
            SDL_RenderFillRect(renderer, &pixel);
        }
    }
    SDL_RenderSetClipRect(renderer, nullptr);
    // SDL collects draw commands; the flush makes the renderer carry them out now and not together
    // with a later step. The pixels touched are covered by the clear at the start of Draw.
    SDL_RenderFlush(renderer);
    if (warmStep >= STEPS) {
        SDL_DestroyTexture(warmTexture);
        warmTexture = nullptr;
        warmStep = -1;
    }
}

bool SceneDrawer::Covers(const Image& image, const SDL_FRect& rect, float alpha) const {
    if (image.sprite || image.color.a * alpha < 1) return false;
    if (image.type == Image::ImageType::Filled && Clamp01(image.fillAmount) < 1) return false;
    // The rectangle DrawImage fills.
    const int x = static_cast<int>(std::lround(rect.x)), y = static_cast<int>(std::lround(rect.y));
    const int w = std::max(1, static_cast<int>(std::lround(rect.w))), h = std::max(1, static_cast<int>(std::lround(rect.h)));
    return x <= 0 && y <= 0 && x + w >= static_cast<int>(SCREEN_W) && y + h >= static_cast<int>(SCREEN_H);
}

bool SceneDrawer::StillCovers(const GameObject& object) const {
    const Image* image = object.GetComponent<Image>();
    if (!image || !image->Enabled()) return false;
    // The chain from the root down, as DrawUi meets it: every object active, none clipping its
    // children, the alpha of the canvas groups on the way, the topmost canvas drawn.
    constexpr int MAX_DEPTH = 64;
    const GameObject* chain[MAX_DEPTH];
    int depth = 0;
    for (const Transform* t = &object.transform; t; t = t->Parent()) {
        if (depth == MAX_DEPTH) return false;
        chain[depth++] = &t->gameObject;
    }
    const Canvas* root = nullptr;
    float alpha = 1;
    for (int i = depth - 1; i >= 0; --i) {
        const GameObject& o = *chain[i];
        if (!o.ActiveSelf() || (i > 0 && o.transform.ClipsChildren())) return false;
        for (const auto& c : o.Components())
            if (auto* group = dynamic_cast<const CanvasGroup*>(c.get())) alpha *= group->alpha;
        if (alpha <= 0.002f) return false;
        if (!root) root = o.GetComponent<Canvas>();
    }
    if (!root || !root->Enabled()) return false;
    Vector3 position, scale;
    float angle = 0;
    object.transform.WorldFrame(position, scale, angle);
    const float w = object.transform.RectSize().x * std::abs(scale.x), h = object.transform.RectSize().y * std::abs(scale.y);
    return Covers(*image, {position.x - w / 2, SCREEN_H - position.y - h / 2, w, h}, alpha);
}

bool SceneDrawer::MayMake() const {
    return std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - drawStart).count() <
           UNDER_COVER_BUDGET_MS;
}

void SceneDrawer::Draw(const World& world) {
    ++frame;
    stats = {};
    makingMs = 0;
    drawStart = std::chrono::steady_clock::now();
    canvases.clear();
    bool coverLives = false;  // the last frame's cover is still an object of the world
    const GameObject* found = nullptr;  // else one of this frame (a scene's first frame starts covered)
    world.ForEachObject([&](const GameObject& o) {
        if (&o == cover) coverLives = true;
        if (!o.ActiveInHierarchy()) return;
        if (!found && o.transform.RectSize().x >= SCREEN_W && o.transform.RectSize().y >= SCREEN_H &&
            o.GetComponent<Image>() && StillCovers(o))
            found = &o;
        const Canvas* canvas = o.GetComponent<Canvas>();
        if (canvas && canvas->Enabled() && !HasCanvasAbove(o)) canvases.emplace_back(canvas->SortingOrder(), &o);
    });
    std::stable_sort(canvases.begin(), canvases.end(),
                     [](const auto& a, const auto& b) { return a.first < b.first; });
    // The last frame's cover, when it still covers, hides all that is drawn before it: that is only
    // made ready. The cover of this frame is found while drawing.
    coverNow = coverLives && StillCovers(*cover) ? cover : nullptr;
    if (!coverNow) coverNow = found;
    cover = nullptr;
    underCover = stats.covered = coverNow != nullptr;

    const Camera* camera = world.MainCamera();
    const Color back = camera ? camera->backgroundColor : Color::Black();
    SDL_SetRenderDrawColor(renderer, Channel(back.r), Channel(back.g), Channel(back.b), 255);
    SDL_RenderClear(renderer);
    if (camera && camera->IsActive()) DrawSprites(world);

    caretText = nullptr;
    caretOn = std::fmod(world.Time(), CARET_PERIOD) < CARET_PERIOD / 2;
    for (const auto& [order, canvas] : canvases) DrawUi(*canvas, 1);
    underCover = false;
    coverNow = nullptr;
    texts.EndFrame();
    if (frame % 40 == 0) DropStale();
}

void SceneDrawer::DrawSprites(const World& world) {
    const Camera& camera = *world.MainCamera();
    // The orthographic size is half the screen's height in world units: with a size of 5, 360 / 5
    // gives 72 pixels per unit.
    const float pixelsPerUnit = (SCREEN_H / 2) / camera.orthographicSize;
    worldItems.clear();
    world.ForEachObject([&](const GameObject& o) {
        if (!o.ActiveInHierarchy()) return;
        for (const auto& c : o.Components())
            if (auto* s = dynamic_cast<const SpriteRenderer*>(c.get()); s && s->enabled && s->sprite)
                worldItems.push_back({s, s->sortingOrder, o.transform.Position().z});
    });
    // Lower sorting order first; within one order the farther sprite (greater z) first.
    std::stable_sort(worldItems.begin(), worldItems.end(), [](const WorldItem& a, const WorldItem& b) {
        return a.order != b.order ? a.order < b.order : a.z > b.z;
    });
    for (const WorldItem& item : worldItems) DrawSprite(*item.renderer, camera, pixelsPerUnit);
}

void SceneDrawer::DrawSprite(const SpriteRenderer& s, const Camera& camera, float pixelsPerUnit) {
    if (underCover && !MayMake()) return;
    Picture* p = Resolve(s.sprite, true);
    if (!p || s.color.a <= 0) return;
    Vector3 position, scale;
    float angle = 0;
    s.GetTransform().WorldFrame(position, scale, angle);
    if (scale.x == 0 || scale.y == 0) return;
    const SpritePicture& src = *p->source;
    const float sw = static_cast<float>(p->pixels->w), sh = static_cast<float>(p->pixels->h);
    const float w = sw / src.pixelsPerUnit * std::abs(scale.x) * pixelsPerUnit;
    const float h = sh / src.pixelsPerUnit * std::abs(scale.y) * pixelsPerUnit;
    const bool mirrorX = s.flipX != (scale.x < 0);
    const bool mirrorY = scale.y < 0;
    const float pivotX = mirrorX ? 1 - p->pivotX : p->pivotX;
    const float pivotFromTop = mirrorY ? p->pivotY : 1 - p->pivotY;
    const SDL_FPoint at = WorldToPixel(camera, position);
    const SDL_FRect dest{at.x - pivotX * w, at.y - pivotFromTop * h, w, h};
    if (dest.x > SCREEN_W + w || dest.x + 2 * w < 0 || dest.y > SCREEN_H + h || dest.y + 2 * h < 0) return;

    bool white = false;
    SDL_BlendMode blend = SDL_BLENDMODE_BLEND;
    if (s.material) {
        if (s.material->name == "WhiteFlash")
            white = WhiteOf(*p) != nullptr;
        else if (s.material->name == "Additive")
            blend = SDL_BLENDMODE_ADD;
    }
    if (angle == 0 && !mirrorY) {
        // Only the part on screen is scaled: a backdrop several screens wide costs one screen.
        const int x0 = static_cast<int>(std::floor(std::max(dest.x, 0.0f)));
        const int y0 = static_cast<int>(std::floor(std::max(dest.y, 0.0f)));
        const int x1 = static_cast<int>(std::ceil(std::min(dest.x + dest.w, SCREEN_W)));
        const int y1 = static_cast<int>(std::ceil(std::min(dest.y + dest.h, SCREEN_H)));
        if (x1 <= x0 || y1 <= y0) return;
        SDL_Rect shown{x0, y0, x1 - x0, y1 - y0};
        SDL_Rect part{0, 0, p->pixels->w, p->pixels->h};
        const bool clipped = dest.x < -0.5f || dest.y < -0.5f || dest.x + dest.w > SCREEN_W + 0.5f ||
                             dest.y + dest.h > SCREEN_H + 0.5f;
        if (clipped) {
            const float sx = sw / dest.w, sy = sh / dest.h;
            float left = (static_cast<float>(x0) - dest.x) * sx,
                  right = (static_cast<float>(x1) - dest.x) * sx;
            if (mirrorX) std::tie(left, right) = std::pair{sw - right, sw - left};
            part = {static_cast<int>(std::max(0.0f, std::floor(left))),
                    static_cast<int>(std::max(0.0f, std::floor((static_cast<float>(y0) - dest.y) * sy))), 0,
                    0};
            part.w = std::min(p->pixels->w, static_cast<int>(std::ceil(right))) - part.x;
            part.h =
                std::min(p->pixels->h, static_cast<int>(std::ceil((static_cast<float>(y1) - dest.y) * sy))) -
                part.y;
            if (part.w <= 0 || part.h <= 0) return;
        } else {
            shown = {static_cast<int>(std::lround(dest.x)), static_cast<int>(std::lround(dest.y)),
                     std::max(1, static_cast<int>(std::lround(dest.w))),
                     std::max(1, static_cast<int>(std::lround(dest.h)))};
        }
        if (underCover) {
            SizedTexture(*p, part, shown.w, shown.h, mirrorX, false, white);
            return;
        }
        if (const Sized t = SizedTexture(*p, part, shown.w, shown.h, mirrorX, false, white); t.texture)
            Copy(t, shown, s.color, 1, p->opaque && !white, blend);
    } else {
        // Turned pictures are made once per size and angle step, with the pivot where the object stands.
        const int iw = std::max(1, static_cast<int>(std::lround(w))),
                  ih = std::max(1, static_cast<int>(std::lround(h)));
        float clockwise = std::fmod(-angle, 360.0f);
        if (clockwise < 0) clockwise += 360;
        const int32_t turn =
            static_cast<int32_t>(std::lround(clockwise / TURN_STEP)) % static_cast<int32_t>(360 / TURN_STEP);
        // Upside down is the picture turned and mirrored; the pivot is measured on the unflipped picture.
        const float pivotY =
            mirrorY ? (1 - p->pivotY) * static_cast<float>(ih) : pivotFromTop * static_cast<float>(ih);
        const Scaled* turned = TurnedTexture(*p, iw, ih, mirrorX, mirrorY, white, turn,
                                             pivotX * static_cast<float>(iw), pivotY, !OverBudget());
        if (underCover) return;
        if (!turned && OverBudget()) {  // turned by the renderer until its picture is made
            SDL_Texture* own = white ? p->white : Whole(*p);
            if (!own) return;
            ++stats.deferred;
            ++stats.turned;
            SDL_SetTextureColorMod(own, Channel(s.color.r), Channel(s.color.g), Channel(s.color.b));
            SDL_SetTextureAlphaMod(own, Channel(s.color.a));
            SDL_SetTextureBlendMode(own, blend);
            const SDL_FPoint center{pivotX * w, pivotFromTop * h};
            SDL_RenderCopyExF(renderer, own, nullptr, &dest, static_cast<double>(turn) * TURN_STEP, &center,
                              static_cast<SDL_RendererFlip>((mirrorX ? SDL_FLIP_HORIZONTAL : 0) |
                                                            (mirrorY ? SDL_FLIP_VERTICAL : 0)));
            ++stats.sprites;
            return;
        }
        if (!turned) return;
        ++stats.turned;
        const SDL_Rect at2{static_cast<int>(std::lround(at.x - turned->pivotInBoxX)),
                           static_cast<int>(std::lround(at.y - turned->pivotInBoxY)), turned->boxW,
                           turned->boxH};
        Copy({turned->texture}, at2, s.color, 1, false, blend);
    }
    ++stats.sprites;
}

void SceneDrawer::DrawUi(const GameObject& o, float alpha) {
    if (!o.ActiveSelf()) return;
    const Image* image = nullptr;
    const Text* text = nullptr;
    for (const auto& c : o.Components()) {
        Component* component = c.get();
        if (auto* group = dynamic_cast<const CanvasGroup*>(component))
            alpha *= group->alpha;
        else if (auto* i = dynamic_cast<const Image*>(component))
            image = i;
        else if (auto* t = dynamic_cast<const Text*>(component))
            text = t;
        else if (auto* field = dynamic_cast<const InputField*>(component); field && field->IsFocused())
            caretText = field->textComponent;  // drawn after the field's frame, with its label
    }
    if (alpha <= 0.002f) return;
    if ((image && image->Enabled()) || (text && text->Enabled())) {
        Vector3 position, scale;
        float angle = 0;
        o.transform.WorldFrame(position, scale, angle);
        const float w = o.transform.RectSize().x * std::abs(scale.x),
                    h = o.transform.RectSize().y * std::abs(scale.y);
        const SDL_FRect rect{position.x - w / 2, SCREEN_H - position.y - h / 2, w, h};
        if (&o == coverNow) underCover = false;  // the cover itself, and all after it, is drawn
        if (image && image->Enabled() && !clip && Covers(*image, rect, alpha)) cover = &o;
        if (image && image->Enabled()) DrawImage(*image, rect, angle, alpha);
        if (text && text->Enabled()) DrawText(*text, rect, scale, alpha);
    }
    if (!o.transform.ClipsChildren()) {
        for (const Transform* child : o.transform.Children()) DrawUi(child->gameObject, alpha);
        return;
    }
    // A scroll view: its children show only inside its rectangle (and inside any view around it).
    Vector3 position, scale;
    float angle = 0;
    o.transform.WorldFrame(position, scale, angle);
    const float w = o.transform.RectSize().x * std::abs(scale.x), h = o.transform.RectSize().y * std::abs(scale.y);
    SDL_Rect view{static_cast<int>(std::lround(position.x - w / 2)),
                  static_cast<int>(std::lround(SCREEN_H - position.y - h / 2)), static_cast<int>(std::lround(w)),
                  static_cast<int>(std::lround(h))};
    const std::optional<SDL_Rect> outer = clip;
    if (outer && !SDL_IntersectRect(&*outer, &view, &view)) view = {0, 0, 0, 0};
    clip = view;
    SDL_RenderSetClipRect(renderer, &view);
    for (const Transform* child : o.transform.Children()) DrawUi(child->gameObject, alpha);
    clip = outer;
    SDL_RenderSetClipRect(renderer, outer ? &*outer : nullptr);
}

void SceneDrawer::DrawImage(const Image& image, const SDL_FRect& rect, float angle, float alpha) {
    const float a = image.color.a * alpha;
    if (a <= 0.002f || rect.w <= 0 || rect.h <= 0) return;
    const bool filled = image.type == Image::ImageType::Filled;
    const float fill = filled ? Clamp01(image.fillAmount) : 1.0f;
    if (fill <= 0) return;
    const SDL_Rect at{static_cast<int>(std::lround(rect.x)), static_cast<int>(std::lround(rect.y)),
                      std::max(1, static_cast<int>(std::lround(rect.w))),
                      std::max(1, static_cast<int>(std::lround(rect.h)))};
    if (underCover) {  // hidden: its picture made ready at this size, nothing drawn
        if (image.sprite && angle == 0 && MayMake())
            if (Picture* p = Resolve(image.sprite))
                SizedTexture(*p, {0, 0, p->pixels->w, p->pixels->h}, at.w, at.h, false, p->source->border > 0, false);
        return;
    }
    if (filled && fill < 1) {
        SDL_Rect part{at.x, at.y, static_cast<int>(std::lround(rect.w * fill)), at.h};
        if (clip && !SDL_IntersectRect(&*clip, &part, &part)) part = {0, 0, 0, 0};
        SDL_RenderSetClipRect(renderer, &part);
    }
    SDL_Texture* solid = nullptr;
    if (!image.sprite && software && a < 1 && static_cast<int64_t>(at.w) * at.h >= TINT_MIN_PIXELS)
        solid = SolidTexture(at.w, at.h,
                             static_cast<uint32_t>(Channel(image.color.r)) << 16 |
                                 static_cast<uint32_t>(Channel(image.color.g)) << 8 | Channel(image.color.b));
    if (solid) {  // a large translucent rectangle (dimming, fades)
        SDL_SetTextureAlphaMod(solid, Channel(a));
        SDL_RenderCopy(renderer, solid, nullptr, &at);
        ++stats.images;
    } else if (!image.sprite) {  // no sprite: a plain tinted rectangle
        SDL_SetRenderDrawBlendMode(renderer, a >= 1 ? SDL_BLENDMODE_NONE : SDL_BLENDMODE_BLEND);
        SDL_SetRenderDrawColor(renderer, Channel(image.color.r), Channel(image.color.g),
                               Channel(image.color.b), Channel(a));
        SDL_RenderFillRect(renderer, &at);
        ++stats.images;
    } else if (Picture* p = Resolve(image.sprite)) {
        if (angle != 0) {
            if (SDL_Texture* whole = Whole(*p)) {
                SDL_SetTextureColorMod(whole, Channel(image.color.r), Channel(image.color.g),
                                       Channel(image.color.b));
                SDL_SetTextureAlphaMod(whole, Channel(a));
                SDL_SetTextureBlendMode(whole, SDL_BLENDMODE_BLEND);
                SDL_RenderCopyExF(renderer, whole, nullptr, &rect, -static_cast<double>(angle), nullptr,
                                  SDL_FLIP_NONE);
            }
        } else {
            const bool sliced = p->source->border > 0;
            if (const Sized t =
                    SizedTexture(*p, {0, 0, p->pixels->w, p->pixels->h}, at.w, at.h, false, sliced, false);
                t.texture)
                Copy(t, at, image.color, alpha, p->opaque && !sliced, SDL_BLENDMODE_BLEND);
        }
        ++stats.images;
    }
    if (filled && fill < 1) SDL_RenderSetClipRect(renderer, clip ? &*clip : nullptr);
}

void SceneDrawer::DrawCaret(const Text& text, float x, const SDL_FRect& rect, float scaleY, float alpha) {
    // The bar is a little taller than the font and centred in the field: size 20 at scale 1 gives
    // 22, which sits 9 below the top of a rectangle 40 high.
    const float h = static_cast<float>(text.fontSize) * 1.1f * scaleY;
    const SDL_FRect bar{x + 1, rect.y + (rect.h - h) / 2, 2, h};
    SDL_SetRenderDrawBlendMode(renderer, SDL_BLENDMODE_BLEND);
    SDL_SetRenderDrawColor(renderer, Channel(text.color.r), Channel(text.color.g), Channel(text.color.b),
                           Channel(std::max(alpha, 0.0f)));
    SDL_RenderFillRectF(renderer, &bar);
}

void SceneDrawer::DrawText(const Text& text, const SDL_FRect& rect, Vector3 scale, float alpha) {
    const float a = text.color.a * alpha;
    if (underCover) {  // hidden: its label made ready, nothing drawn
        if (a > 0.002f && !text.text.empty() && MayMake())
            texts.Get(text.text, text.fontSize, text.color, text.alignment,
                      static_cast<int32_t>(std::lround(text.GetTransform().RectSize().x)));
        return;
    }
    const bool caret = caretOn && &text == caretText && alpha > 0.002f;
    if (caret && text.text.empty()) {  // an empty field: the caret where typing begins
        const float x = text.alignment == Text::Alignment::Left    ? rect.x
                        : text.alignment == Text::Alignment::Right ? rect.x + rect.w - 4
                                                                   : rect.x + rect.w / 2;
        DrawCaret(text, x, rect, std::abs(scale.y), alpha * text.color.a);
    }
    if (a <= 0.002f || text.text.empty()) return;
    const int32_t wrap = static_cast<int32_t>(std::lround(text.GetTransform().RectSize().x));
    const TextCache::Rendered* r = texts.Get(text.text, text.fontSize, text.color, text.alignment, wrap);
    if (!r) return;
    const float w = static_cast<float>(r->width) * std::abs(scale.x),
                h = static_cast<float>(r->height) * std::abs(scale.y);
    float x = rect.x + (rect.w - w) / 2;
    if (text.alignment == Text::Alignment::Left) x = rect.x;
    if (text.alignment == Text::Alignment::Right) x = rect.x + rect.w - w;
    const SDL_Rect dest{
        static_cast<int>(std::lround(x)), static_cast<int>(std::lround(rect.y + (rect.h - h) / 2)),
        std::max(1, static_cast<int>(std::lround(w))), std::max(1, static_cast<int>(std::lround(h)))};
    SDL_SetTextureColorMod(r->texture, 255, 255, 255);
    SDL_SetTextureAlphaMod(r->texture, Channel(a));
    SDL_RenderCopy(renderer, r->texture, nullptr, &dest);
    if (caret) DrawCaret(text, static_cast<float>(dest.x + dest.w), rect, std::abs(scale.y), a);
    ++stats.texts;
}

}  // namespace bh::window
