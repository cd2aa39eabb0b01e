// What a scripted player sees and how it touches: scene objects looked up by name (cached per
// scene, except the tutorial's, which goes away), whether a button is on screen and not covered,
// and a finger that taps a button, a screen point or a world point through the player's hand (the
// input driver). A tap is a press and a release before one frame; the engine reports them as Began
// in that frame and Ended in the next, so the finger rests one frame after every tap. It changes
// nothing in the game but through the touches.
#pragma once

#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>

#include "engine/Engine.h"
#include "play/Hand.h"

namespace bh {

class PlayerScreen {
public:
    PlayerScreen(World& w, Hand& h) : world(w), hand(h) {}

    // Any object of the scene by name, active or not; null when there is none.
    GameObject* Object(std::string_view name);
    // Active in the hierarchy.
    bool Shown(std::string_view name);
    // Shown, and a touch on it (at its centre, or an edge where something covers the centre)
    // reaches its own interactable button.
    bool Tappable(std::string_view name);
    const std::string* TextOf(std::string_view name);

    // The finger is free for a new touch this frame.
    bool Ready() const { return world.FrameCount() >= restUntil; }
    // Taps the named button when it can be tapped; false otherwise (nothing touched).
    bool Tap(std::string_view name);
    bool Tap(GameObject& button);
    void TapScreen(Vector2 screen);
    void TapWorld(Vector3 worldPoint);
    // Frames the finger has pressed since this screen was made.
    uint64_t TouchCount() const { return touches; }

    static constexpr float SCREEN_WIDTH = 1280;
    static constexpr float SCREEN_HEIGHT = 720;

private:
    // A point on the screen where a touch reaches the object's own interactable button.
    std::optional<Vector2> ReachablePoint(GameObject& target);
    Button* ButtonUnder(Vector2 at) const;
    void Refresh();

    World& world;
    Hand& hand;
    struct NameHash {
        using is_transparent = void;
        std::size_t operator()(std::string_view s) const { return std::hash<std::string_view>{}(s); }
    };
    std::unordered_map<std::string, GameObject*, NameHash, std::equal_to<>> byName;  // looked up without a copy
    int32_t cachedScene = -2;
    uint64_t cachedObjectCount = 0;
    uint64_t restUntil = 0;
    uint64_t touches = 0;
};

// What the player reads in a recommendation such as "권장 레벨 5-30": its lower end; -1 when the
// text holds no such number.
int32_t RecommendedLevel(std::string_view text);

}  // namespace bh
