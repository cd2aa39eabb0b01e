#include "engine/Tween.h"

#include <algorithm>
#include <utility>

#include "engine/Components.h"

namespace bh {
namespace {
// Tolerance for comparing summed frame times with a duration, as the routine scheduler uses.
constexpr double TIME_EPSILON = 1e-6;

float Ease(TweenEase ease, float t) {
    switch (ease) {
        case TweenEase::Linear: return t;
        case TweenEase::OutQuad: return t * (2 - t);
        case TweenEase::InOutQuad: return t < 0.5f ? 2 * t * t : -1 + (4 - 2 * t) * t;
    }
    return t;
}
}  // namespace

TweenId Tweens::Float(const void* target, float from, float to, float duration, std::function<void(float)> apply,
                      std::function<void()> onComplete, TweenEase ease) {
    const TweenId id = nextId++;
    entries.push_back(Entry{id, target, from, to, duration, 0, ease, std::move(apply), std::move(onComplete), false});
    return id;
}

template <typename Coloured>
TweenId Tweens::ColorOf(Coloured& target, Color to, float duration, std::function<void()> onComplete) {
    const Color from = target.color;
    Coloured* object = &target;
    return Float(object, 0, 1, duration, [object, from, to](float t) { object->color = Lerp(from, to, t); },
                 std::move(onComplete));
}

TweenId Tweens::ColorTo(Image& image, Color to, float duration, std::function<void()> onComplete) {
    return ColorOf(image, to, duration, std::move(onComplete));
}

TweenId Tweens::ColorTo(SpriteRenderer& sprite, Color to, float duration, std::function<void()> onComplete) {
    return ColorOf(sprite, to, duration, std::move(onComplete));
}

TweenId Tweens::ColorTo(Text& text, Color to, float duration, std::function<void()> onComplete) {
    return ColorOf(text, to, duration, std::move(onComplete));
}

TweenId Tweens::FadeTo(CanvasGroup& group, float alpha, float duration, std::function<void()> onComplete) {
    CanvasGroup* target = &group;
    return Float(target, group.alpha, alpha, duration, [target](float a) { target->alpha = a; }, std::move(onComplete));
}

TweenId Tweens::VolumeTo(AudioSource& source, float volume, float duration, std::function<void()> onComplete) {
    AudioSource* target = &source;
    return Float(target, source.volume, volume, duration, [target](float v) { target->volume = v; },
                 std::move(onComplete), TweenEase::Linear);
}

void Tweens::Kill(TweenId id) {
    for (Entry& e : entries)
        if (e.id == id) e.dead = true;
}

void Tweens::KillTarget(const void* target) {
    for (Entry& e : entries)
        if (e.target == target) e.dead = true;
    if (ticking == 0) std::erase_if(entries, [](const Entry& e) { return e.dead; });
}

bool Tweens::IsTweening(const void* target) const {
    return std::any_of(entries.begin(), entries.end(), [target](const Entry& e) { return !e.dead && e.target == target; });
}

std::size_t Tweens::ActiveCount() const {
    return static_cast<std::size_t>(std::count_if(entries.begin(), entries.end(), [](const Entry& e) { return !e.dead; }));
}

void Tweens::Tick(float deltaTime) {
    ++ticking;
    for (std::size_t i = 0; i < entries.size(); ++i) {
        if (entries[i].dead) continue;
        entries[i].elapsed += static_cast<double>(deltaTime);
        const double duration = static_cast<double>(entries[i].duration);
        const float t = entries[i].elapsed + TIME_EPSILON >= duration
                            ? 1.0f
                            : static_cast<float>(entries[i].elapsed / duration);
        const float value = t >= 1 ? entries[i].to
                                   : entries[i].from + (entries[i].to - entries[i].from) * Ease(entries[i].ease, t);
        entries[i].apply(value);  // the deque keeps this entry in place if apply starts a tween
        if (t >= 1 && !entries[i].dead) {
            entries[i].dead = true;
            std::function<void()> done = std::move(entries[i].onComplete);
            if (done) done();  // may start new tweens
        }
    }
    if (--ticking == 0) std::erase_if(entries, [](const Entry& e) { return e.dead; });
}

}  // namespace bh
