// Small building blocks shared by the scene builders: a UI rectangle under a parent, in the parent's
// layer, at a centre position in canvas pixels, and the image, label and button made on one; and the
// checked lookup by which a builder finds what other builders made. Each builder adds its own
// widgets on top.
#pragma once

#include <string>
#include <string_view>

#include "engine/Engine.h"
#include "engine/Log.h"

namespace bh {

// A builder's lookups of objects that other builders made, by name. A miss (no such object, or the
// object without the component asked for) is logged as an error naming the object and the builder,
// and the lookup returns null: the builder leaves out what needed the object and never reaches
// through a null pointer. `leftOut` says in the error what the builder leaves out. Objects that
// are absent by design in some scenes (the online button while offline) are asked for with
// Optional, which logs nothing.
class SceneLookup {
public:
    SceneLookup(World& sceneWorld, std::string_view builderName) : world(sceneWorld), builder(builderName) {}

    // An active object.
    GameObject* Find(std::string_view name, std::string_view leftOut = {}) {
        GameObject* found = world.Find(name);
        if (!found) Miss("no \"", name, "\" in the scene", leftOut);
        return found;
    }
    // An object shown or hidden (the places some builders leave are built hidden).
    GameObject* FindAny(std::string_view name, std::string_view leftOut = {}) {
        GameObject* found = nullptr;
        world.ForEachObject([&](GameObject& o) {
            if (!found && o.name == name) found = &o;
        });
        if (!found) Miss("no \"", name, "\" in the scene", leftOut);
        return found;
    }
    // The component T on the object `name`, shown or hidden; `component` names T in the error.
    template <typename T>
    T* Get(std::string_view name, std::string_view component, std::string_view leftOut = {}) {
        GameObject* object = FindAny(name, leftOut);
        if (!object) return nullptr;
        T* found = object->GetComponent<T>();
        if (!found) Miss("\"", name, std::string("\" has no ") + std::string(component), leftOut);
        return found;
    }
    // An active object that may be absent: null, and no error.
    GameObject* Optional(std::string_view name) const { return world.Find(name); }

private:
    void Miss(std::string_view before, std::string_view name, std::string_view after, std::string_view leftOut) {
        std::string line;
        line.append(builder).append(": ").append(before).append(name).append(after);
        if (!leftOut.empty()) line.append("; ").append(leftOut);
        Log::Error(line);
    }

    World& world;
    std::string_view builder;
};

inline GameObject& MakeRect(World& world, GameObject& parent, std::string name, Vector2 position, Vector2 size) {
    GameObject& o = world.CreateObject(std::move(name), &parent);
    o.layer = parent.layer;
    o.transform.SetLocalPosition({position.x, position.y, 0});
    o.transform.SetRectSize(size);
    return o;
}

inline Image& SceneImage(World& world, GameObject& parent, std::string name, Vector2 position, Vector2 size,
                         std::string_view sprite, bool catchesTouches, Color color = Color::White()) {
    Image& image = MakeRect(world, parent, std::move(name), position, size).AddComponent<Image>();
    image.sprite = world.GetSprite(sprite);
    image.SetRaycastTarget(catchesTouches);
    image.color = color;
    return image;
}

inline Text& SceneText(World& world, GameObject& parent, std::string name, Vector2 position, Vector2 size,
                       int32_t fontSize, Color color, std::string_view text = {},
                       Text::Alignment alignment = Text::Alignment::Center) {
    Text& label = MakeRect(world, parent, std::move(name), position, size).AddComponent<Text>();
    label.text = std::string(text);
    label.fontSize = fontSize;
    label.color = color;
    label.alignment = alignment;
    label.SetRaycastTarget(false);  // labels never take a touch from the button beneath
    return label;
}

// Moves a menu's badge onto the button that opens the menu, just inside its top-right corner.
inline void PlaceBadge(GameObject& badge, GameObject& menuButton) {
    constexpr float INSET = 10;
    badge.transform.SetParent(&menuButton.transform, false);
    badge.layer = menuButton.layer;
    const Vector2 corner = menuButton.transform.RectSize() * 0.5f;
    badge.transform.SetLocalPosition({corner.x - INSET, corner.y - INSET, 0});
}

// A short caption on a small dark plate just above a control (a toggle, a gauge), saying what it is;
// it takes no touches and fades with the control's canvas group. `shiftX` moves it sideways.
inline Text& CaptionAbove(World& world, GameObject& control, std::string_view caption, float width, float shiftX = 0) {
    constexpr float HEIGHT = 26, GAP = 3;
    const float y = control.transform.RectSize().y * 0.5f + GAP + HEIGHT * 0.5f;
    GameObject& plate =
        SceneImage(world, control, control.name + "Caption", {shiftX, y}, {width, HEIGHT}, "UI_BuffBar", false,
                   Color{1, 1, 1, 0.85f})
            .Object();
    return SceneText(world, plate, control.name + "CaptionText", {}, {width - 8, HEIGHT}, 18, Color::White(), caption);
}

// An image that catches touches and a button on it, clicked into `onClick` (subscribed for `owner`).
template <typename Fn>
Button& SceneButton(World& world, GameObject& parent, std::string name, Vector2 position, Vector2 size,
                    std::string_view sprite, const void* owner, Fn onClick) {
    Button& button = SceneImage(world, parent, std::move(name), position, size, sprite, true).Object().AddComponent<Button>();
    button.onClick.Subscribe(owner, std::move(onClick));
    return button;
}

}  // namespace bh
