// Where the tutorial shows itself while the battle and the menus run: it keeps the instruction box
// where it hides nothing the step needs (over the sky between the boost gauge and the boss timer
// while the battle screen shows; in the top strip between the goods and the banner while a menu is
// open) and puts a pulsing ring, and a bobbing arrow whose tip rests inside it, over what the current step waits on (the army,
// a gold box, the menu button, the power upgrade, the first evolution row, the automatic-attack
// toggle, the boss challenge). It lives on the main canvas above the menus, so every popup and
// online window covers it. It reads the tutorial's state and never advances it.
#pragma once

#include "core/Enums.h"
#include "engine/Engine.h"

namespace bh {

class TutorialGuide : public Behaviour {
public:
    // Canvas pixels, origin bottom-left; centres and sizes.
    static constexpr Vector2 FIELD_PLACE{620, 525};  // clear of the gauge, the timers and the health
    static constexpr Vector2 FIELD_SIZE{560, 84};
    static constexpr Vector2 MENU_PLACE{545, 663};  // between the goods and the online button
    static constexpr Vector2 MENU_SIZE{600, 94};
    static constexpr float FOCUS_MARGIN = 14;  // the ring stands this far outside its target
    // Inside a menu the ring hugs its control and pulses only in brightness: the labels of the
    // card around it sit a few pixels away.
    static constexpr float MENU_FOCUS_MARGIN = 3;
    static constexpr float PULSE_SECONDS = 0.9f;

    struct Rect {
        Vector2 centre;
        Vector2 size;
    };

    GameObject* instructionBox = nullptr;  // the tutorial's instruction box
    Text* instructionText = nullptr;
    CanvasGroup* instructionGroup = nullptr;  // fades the box out while a window covers its place
    Image* focus = nullptr;                   // the ring
    Image* arrow = nullptr;                   // the pointer above the ring
    Camera* camera = nullptr;
    // What the steps point at, set by the scene.
    GameObject* upgradeButton = nullptr;
    GameObject* evolutionButton = nullptr;
    GameObject* autoAttackButton = nullptr;
    GameObject* powerUpgradeButton = nullptr;
    GameObject* evolutionGoButton = nullptr;

    // What the step waits on, in canvas pixels; false when nothing on screen fits.
    bool Target(TutorialState state, Rect& out) const;
    // True while a menu window (or the lotto opened from one) is open.
    static bool AnyMenuOpen();
    // True when an open menu window overlaps that rectangle.
    static bool MenuCovers(Vector2 centre, Vector2 size);

protected:
    void Update() override;

private:
    bool WorldRect(Vector3 centre, Vector2 worldSize, Rect& out) const;
    static bool Shown(const GameObject* o) { return o && o->ActiveInHierarchy(); }
    static bool InOpenMenu(const GameObject* o);
    static Rect UiRect(const GameObject& o);
};

}  // namespace bh
