// The auto-skill toggle: while it is on, the game controller's repeating "CheckAutoSkill" call has
// every buff panel use its item once a second (the panels decide; they also switch the toggle off
// when no item of any kind is left). It owns the toggle's on/off label and image; its visibility is
// the shop menu's. Not saved: every run starts with it off.
#pragma once

#include "engine/Engine.h"

namespace bh {

class AutoSkillManager : public Behaviour {
public:
    static AutoSkillManager* Instance() { return instance; }
    static constexpr const char* ON_TEXT = "ON";
    static constexpr const char* OFF_TEXT = "OFF";

    Text* onOffText = nullptr;
    Image* onOffColor = nullptr;  // the toggle's image
    bool isAutoSkill = false;

    // Flips the auto skill, starting or stopping the controller's repeating check.
    void StartAutoSkill();

protected:
    void Awake() override;
    void OnDestroy() override;

private:
    static inline AutoSkillManager* instance = nullptr;
};

}  // namespace bh
