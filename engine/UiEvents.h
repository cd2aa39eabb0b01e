// UiEventSystem: the world's UI event system. It owns the list of canvases, the UI ray cast (the
// topmost raycast target under a screen point, with the last answers kept per UI version), the
// button each finger pressed, and turning a frame's touches into button clicks. It knows nothing of
// physics or scenes; the World runs it at the start of each frame and forwards its queries.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <vector>

#include "engine/Input.h"
#include "engine/Math.h"

namespace bh {

class Button;
class Component;
class GameObject;

class UiEventSystem {
public:
    // The topmost raycast target under a screen point, or null (the over-UI test). The last few
    // answers are kept with the UI version they were found at and given again for the same point
    // while the version stands, so the UI input and the over-UI test of one touch walk the canvases
    // once. A walk passes over subtrees that hold no target or whose bounds lie away from the point.
    GameObject* RaycastUI(Vector2 screen) const;
    // Moves on at every change a UI ray cast can see (GameObject::UiChanged).
    uint64_t Version() const { return version; }
    // How many casts walked the canvases, rather than answering from the kept answers.
    uint64_t CastWalks() const { return castWalks; }
    bool IsPointerOverUI(const Input& input, int32_t fingerId) const;
    // The button a finger went down on will not be clicked when it lifts (the finger became a drag).
    void CancelPress(int32_t fingerId) {
        if (fingerId >= 0 && fingerId < Input::MAX_TOUCHES) pressedButtons[static_cast<std::size_t>(fingerId)] = nullptr;
    }
    // Presses on touch-down, clicks on a lift over the same button.
    void ProcessInput(const Input& input);

    void Changed() { ++version; }
    void AddCanvas(GameObject& object);  // kept in creation order (object id)
    void RemoveCanvas(const GameObject& object);
    void ForgetComponent(const Component* component);  // a pressed button that goes away

private:
    struct UiHit;
    static void RefreshUiBounds(GameObject& o);
    static bool UiSubtreeMayHold(GameObject& o, Vector2 p, Vector3 position, Vector3 scale, float angle);
    static void RaycastSubtree(GameObject& o, Vector2 p, int32_t order, UiHit& best, Vector3 position, Vector3 scale, float angle);

    std::vector<GameObject*> canvasObjects;  // objects with a canvas, in creation order
    // UI presses: the button under each finger when it went down.
    std::array<Button*, Input::MAX_TOUCHES> pressedButtons{};
    uint64_t version = 1;
    struct CastAnswer {
        Vector2 point{};
        uint64_t version = 0;  // 0: none
        GameObject* hit = nullptr;
    };
    static constexpr std::size_t CAST_ANSWERS = 16;
    mutable std::array<CastAnswer, CAST_ANSWERS> castAnswers{};
    mutable std::size_t nextCastAnswer = 0;
    mutable uint64_t castWalks = 0;
};

}  // namespace bh
