// The evolution result screen: the old and the new monster side by side with the new monster's
// bonuses on one line. Showing it pauses play; its button resumes play and runs the caller's
// registration step once (a second press does nothing more). The collection, the lotto and the
// evolution battle show it; what registering means is theirs. Like the popups it stays deaf under a
// finger that keeps tapping (PopupArming). How it appears and closes is its
// animator's ("Evolution", "Close"), which calls PlayEffectSound at the animation's climax.
#pragma once

#include <functional>
#include <string>
#include <string_view>

#include "engine/Engine.h"
#include "engine/Engine.h"
#include "ui/PopupArming.h"

namespace bh {

class Monster;

class EvolutionEffect : public Behaviour {
public:
    using Action = std::function<void()>;
    static EvolutionEffect* Instance() { return instance; }
    static constexpr std::string_view SHOW_TRIGGER = "Evolution";
    static constexpr std::string_view CLOSE_TRIGGER = "Close";

    EvolutionEffect();

    Button* confirmButton = nullptr;  // found among its children at creation
    Animator* anim = nullptr;         // its own object's animator
    Image* beforeImage = nullptr;
    Image* afterImage = nullptr;
    Text* infoText = nullptr;
    Action callBack;  // run once, by the first confirmation
    const Monster* afterMons = nullptr;

    void SetEvolutionEffect(const Monster& before, const Monster& after, Action callback);
    // The new monster's non-zero bonuses in a fixed order, each with its label and unit.
    std::string CheckAbility() const;
    void PlayEffectSound();
    void ConfirmButton();
    // Shown, waiting for its confirmation, and armed.
    bool TakesPresses() const { return callBack && confirmButton && confirmButton->interactable && confirmButton->Object().ActiveInHierarchy(); }

protected:
    void Awake() override;
    void Update() override;
    void OnDestroy() override;

private:
    PopupArming arming;
    static inline EvolutionEffect* instance = nullptr;
};

}  // namespace bh
