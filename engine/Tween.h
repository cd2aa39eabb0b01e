// Tweening of colours and volumes (and any float): a value moves from where it is to a target over
// a duration, eased, advanced once per frame by the world. A tween belongs to a target object
// pointer; killing the target's tweens (done automatically when a component is detached) stops them
// without running their completion.
#pragma once

#include <cstdint>
#include <functional>
#include <deque>

#include "engine/Math.h"

namespace bh {

class Image;
class SpriteRenderer;
class Text;
class AudioSource;
class CanvasGroup;

enum class TweenEase { Linear, OutQuad, InOutQuad };

using TweenId = uint64_t;

class Tweens {
public:
    // Moves a float from `from` to `to`; `apply` receives each frame's value, `onComplete` runs once
    // after the last value.
    TweenId Float(const void* target, float from, float to, float duration, std::function<void(float)> apply,
                  std::function<void()> onComplete = {}, TweenEase ease = TweenEase::OutQuad);

    TweenId ColorTo(Image& image, Color to, float duration, std::function<void()> onComplete = {});
    TweenId ColorTo(SpriteRenderer& sprite, Color to, float duration, std::function<void()> onComplete = {});
    TweenId ColorTo(Text& text, Color to, float duration, std::function<void()> onComplete = {});
    TweenId FadeTo(CanvasGroup& group, float alpha, float duration, std::function<void()> onComplete = {});
    TweenId VolumeTo(AudioSource& source, float volume, float duration, std::function<void()> onComplete = {});

    void Kill(TweenId id);
    void KillTarget(const void* target);
    bool IsTweening(const void* target) const;
    std::size_t ActiveCount() const;

    void Tick(float deltaTime);

private:
    template <typename Coloured>
    TweenId ColorOf(Coloured& target, Color to, float duration, std::function<void()> onComplete);

    struct Entry {
        TweenId id;
        const void* target;
        float from, to, duration;
        double elapsed;  // summed in double: 40 float steps of 1/40 s fall short of 1 s in float
        TweenEase ease;
        std::function<void(float)> apply;
        std::function<void()> onComplete;
        bool dead;
    };
    std::deque<Entry> entries;
    TweenId nextId = 1;
    int ticking = 0;
};

}  // namespace bh
