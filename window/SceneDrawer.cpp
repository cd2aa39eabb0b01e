#include "window/SceneDrawer.h"

#include <algorithm>
#include <cmath>

namespace bh::window {

namespace {

constexpr float SCREEN_W = Camera::SCREEN_WIDTH;
constexpr float SCREEN_H = Camera::SCREEN_HEIGHT;

uint8_t Channel(float v) { return static_cast<uint8_t>(std::lround(Clamp01(v) * 255.0f)); }

bool HasCanvasAbove(const GameObject& o) {
    for (const Transform* t = o.transform.Parent(); t; t = t->Parent())
        if (t->gameObject.GetComponent<Canvas>()) return true;
    return false;
}

void Tint(SDL_Texture* texture, Color c, float alpha) {
    SDL_SetTextureColorMod(texture, Channel(c.r), Channel(c.g), Channel(c.b));
    SDL_SetTextureAlphaMod(texture, Channel(c.a * alpha));
}

}  // namespace

SceneDrawer::SceneDrawer(SDL_Renderer* r, const SpriteSource& s, TextCache& t) : renderer(r), sprites(s), texts(t) {}

SceneDrawer::~SceneDrawer() {
    for (auto& [key, p] : pictures) {
        if (p.texture) SDL_DestroyTexture(p.texture);
        if (p.white) SDL_DestroyTexture(p.white);
    }
}

SDL_FPoint SceneDrawer::WorldToPixel(const Camera& camera, Vector3 world) {
    const Vector3 s = camera.WorldToScreenPoint(world);
    return {s.x, SCREEN_H - s.y};
}

SceneDrawer::Picture* SceneDrawer::Resolve(const Sprite* sprite) {
    if (!sprite) return nullptr;
    auto it = pictures.find(sprite);
    if (it != pictures.end() && it->second.name == sprite->name) return it->second.texture ? &it->second : nullptr;
    if (it != pictures.end()) {  // another world reused the address: forget the old picture
        if (it->second.texture) SDL_DestroyTexture(it->second.texture);
        if (it->second.white) SDL_DestroyTexture(it->second.white);
        pictures.erase(it);
    }
    Picture picture;
    picture.name = sprite->name;
    picture.source = sprites.Find(sprite->name);
    if (picture.source && picture.source->surface) {
        picture.texture = SDL_CreateTextureFromSurface(renderer, picture.source->surface);
        if (picture.texture) SDL_SetTextureBlendMode(picture.texture, SDL_BLENDMODE_BLEND);
    }
    Picture& stored = pictures.emplace(sprite, std::move(picture)).first->second;
    return stored.texture ? &stored : nullptr;
}

SDL_Texture* SceneDrawer::WhiteOf(Picture& p) {
    if (p.white || !p.source) return p.white;
    SDL_Surface* copy = SDL_ConvertSurfaceFormat(p.source->surface, SDL_PIXELFORMAT_RGBA32, 0);
    if (!copy) return nullptr;
    SDL_LockSurface(copy);
    for (int y = 0; y < copy->h; ++y) {
        auto* row = static_cast<uint8_t*>(copy->pixels) + static_cast<std::ptrdiff_t>(y) * copy->pitch;
        for (int x = 0; x < copy->w; ++x) row[x * 4] = row[x * 4 + 1] = row[x * 4 + 2] = 255;
    }
    SDL_UnlockSurface(copy);
    p.white = SDL_CreateTextureFromSurface(renderer, copy);
    SDL_FreeSurface(copy);
    if (p.white) SDL_SetTextureBlendMode(p.white, SDL_BLENDMODE_BLEND);
    return p.white;
}

void SceneDrawer::Draw(const World& world) {
    stats = {};
    const Camera* camera = world.MainCamera();
    const Color back = camera ? camera->backgroundColor : Color::Black();
    SDL_SetRenderDrawColor(renderer, Channel(back.r), Channel(back.g), Channel(back.b), 255);
    SDL_RenderClear(renderer);
    if (camera && camera->IsActive()) DrawSprites(world);

    canvases.clear();
    world.ForEachObject([&](const GameObject& o) {
        if (!o.ActiveInHierarchy()) return;
        const Canvas* canvas = o.GetComponent<Canvas>();
        if (canvas && canvas->enabled && !HasCanvasAbove(o)) canvases.emplace_back(canvas->sortingOrder, &o);
    });
    std::stable_sort(canvases.begin(), canvases.end(),
                     [](const auto& a, const auto& b) { return a.first < b.first; });
    for (const auto& [order, canvas] : canvases) DrawUi(*canvas, 1);
    texts.EndFrame();
}

void SceneDrawer::DrawSprites(const World& world) {
    const Camera& camera = *world.MainCamera();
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
    Picture* p = Resolve(s.sprite);
    if (!p || s.color.a <= 0) return;
    Vector3 position, scale;
    float angle = 0;
    s.GetTransform().WorldFrame(position, scale, angle);
    if (scale.x == 0 || scale.y == 0) return;
    const SpritePicture& src = *p->source;
    const float w = static_cast<float>(src.surface->w) / src.pixelsPerUnit * std::abs(scale.x) * pixelsPerUnit;
    const float h = static_cast<float>(src.surface->h) / src.pixelsPerUnit * std::abs(scale.y) * pixelsPerUnit;
    const bool mirrorX = s.flipX != (scale.x < 0);
    const bool mirrorY = scale.y < 0;
    const float pivotX = mirrorX ? 1 - src.pivotX : src.pivotX;
    const float pivotFromTop = mirrorY ? src.pivotY : 1 - src.pivotY;
    const SDL_FPoint at = WorldToPixel(camera, position);
    const SDL_FRect dest{at.x - pivotX * w, at.y - pivotFromTop * h, w, h};
    if (dest.x > SCREEN_W + w || dest.x + 2 * w < 0 || dest.y > SCREEN_H + h || dest.y + 2 * h < 0) return;

    SDL_Texture* texture = p->texture;
    SDL_BlendMode blend = SDL_BLENDMODE_BLEND;
    if (s.material) {
        if (s.material->name == "WhiteFlash") {
            if (SDL_Texture* white = WhiteOf(*p)) texture = white;
        } else if (s.material->name == "Additive") {
            blend = SDL_BLENDMODE_ADD;
        }
    }
    SDL_SetTextureBlendMode(texture, blend);
    Tint(texture, s.color, 1);
    const SDL_FPoint centre{pivotX * w, pivotFromTop * h};
    const int flip = (mirrorX ? SDL_FLIP_HORIZONTAL : 0) | (mirrorY ? SDL_FLIP_VERTICAL : 0);
    SDL_RenderCopyExF(renderer, texture, nullptr, &dest, -static_cast<double>(angle), &centre,
                      static_cast<SDL_RendererFlip>(flip));
    if (blend != SDL_BLENDMODE_BLEND) SDL_SetTextureBlendMode(texture, SDL_BLENDMODE_BLEND);
    ++stats.sprites;
}

void SceneDrawer::DrawUi(const GameObject& o, float alpha) {
    if (!o.ActiveSelf()) return;
    const Image* image = nullptr;
    const Text* text = nullptr;
    for (const auto& c : o.Components()) {
        Component* component = c.get();
        if (auto* group = dynamic_cast<const CanvasGroup*>(component)) alpha *= group->alpha;
        else if (auto* i = dynamic_cast<const Image*>(component)) image = i;
        else if (auto* t = dynamic_cast<const Text*>(component)) text = t;
    }
    if (alpha <= 0.002f) return;
    if ((image && image->enabled) || (text && text->enabled)) {
        Vector3 position, scale;
        float angle = 0;
        o.transform.WorldFrame(position, scale, angle);
        const float w = o.transform.rectSize.x * std::abs(scale.x), h = o.transform.rectSize.y * std::abs(scale.y);
        const SDL_FRect rect{position.x - w / 2, SCREEN_H - position.y - h / 2, w, h};
        if (image && image->enabled) DrawImage(*image, rect, angle, alpha);
        if (text && text->enabled) DrawText(*text, rect, scale, alpha);
    }
    for (const Transform* child : o.transform.Children()) DrawUi(child->gameObject, alpha);
}

void SceneDrawer::DrawImage(const Image& image, const SDL_FRect& rect, float angle, float alpha) {
    const float a = image.color.a * alpha;
    if (a <= 0.002f || rect.w <= 0 || rect.h <= 0) return;
    const bool filled = image.type == Image::ImageType::Filled;
    const float fill = filled ? Clamp01(image.fillAmount) : 1.0f;
    if (fill <= 0) return;
    if (filled && fill < 1) {
        const SDL_Rect clip{static_cast<int>(std::floor(rect.x)), static_cast<int>(std::floor(rect.y)),
                            static_cast<int>(std::lround(rect.w * fill)), static_cast<int>(std::ceil(rect.h)) + 1};
        SDL_RenderSetClipRect(renderer, &clip);
    }
    if (!image.sprite) {  // no sprite: a plain tinted rectangle
        SDL_SetRenderDrawBlendMode(renderer, SDL_BLENDMODE_BLEND);
        SDL_SetRenderDrawColor(renderer, Channel(image.color.r), Channel(image.color.g), Channel(image.color.b),
                               Channel(a));
        SDL_RenderFillRectF(renderer, &rect);
        ++stats.images;
    } else if (Picture* p = Resolve(image.sprite)) {
        Tint(p->texture, image.color, alpha);
        const SpritePicture& src = *p->source;
        const float border = static_cast<float>(src.border);
        if (border <= 0 || angle != 0) {
            if (angle != 0)
                SDL_RenderCopyExF(renderer, p->texture, nullptr, &rect, -static_cast<double>(angle), nullptr, SDL_FLIP_NONE);
            else
                SDL_RenderCopyF(renderer, p->texture, nullptr, &rect);
        } else {
            // Nine slices: corners kept, edges stretched one way, the middle both ways.
            const int sw = src.surface->w, sh = src.surface->h;
            const int b = std::min({src.border, sw / 2, sh / 2});
            const float d = std::min({static_cast<float>(b), rect.w / 2, rect.h / 2});
            const int sx[4] = {0, b, sw - b, sw};
            const int sy[4] = {0, b, sh - b, sh};
            const float dx[4] = {rect.x, rect.x + d, rect.x + rect.w - d, rect.x + rect.w};
            const float dy[4] = {rect.y, rect.y + d, rect.y + rect.h - d, rect.y + rect.h};
            for (int row = 0; row < 3; ++row)
                for (int col = 0; col < 3; ++col) {
                    const SDL_Rect s{sx[col], sy[row], sx[col + 1] - sx[col], sy[row + 1] - sy[row]};
                    const SDL_FRect dd{dx[col], dy[row], dx[col + 1] - dx[col], dy[row + 1] - dy[row]};
                    if (s.w > 0 && s.h > 0 && dd.w > 0 && dd.h > 0) SDL_RenderCopyF(renderer, p->texture, &s, &dd);
                }
        }
        ++stats.images;
    }
    if (filled && fill < 1) SDL_RenderSetClipRect(renderer, nullptr);
}

void SceneDrawer::DrawText(const Text& text, const SDL_FRect& rect, Vector3 scale, float alpha) {
    const float a = text.color.a * alpha;
    if (a <= 0.002f || text.text.empty()) return;
    const int32_t wrap = static_cast<int32_t>(std::lround(text.GetTransform().rectSize.x));
    const TextCache::Rendered* r = texts.Get(text.text, text.fontSize, text.color, text.alignment, wrap);
    if (!r) return;
    const float w = static_cast<float>(r->width) * std::abs(scale.x), h = static_cast<float>(r->height) * std::abs(scale.y);
    float x = rect.x + (rect.w - w) / 2;
    if (text.alignment == Text::Alignment::Left) x = rect.x;
    if (text.alignment == Text::Alignment::Right) x = rect.x + rect.w - w;
    const SDL_FRect dest{x, rect.y + (rect.h - h) / 2, w, h};
    SDL_SetTextureColorMod(r->texture, 255, 255, 255);
    SDL_SetTextureAlphaMod(r->texture, Channel(a));
    SDL_RenderCopyF(renderer, r->texture, nullptr, &dest);
    ++stats.texts;
}

}  // namespace bh::window
