// The short banner that confirms a bought upgrade ("업그레이드 성공!!"): shown for 0.3 s through its
// canvas group, swallowing the touches that land on it meanwhile, then hidden again. The battle
// manager's Upgrade raises it; it knows nothing of what was bought.
#pragma once

#include <string_view>

#include "engine/Engine.h"

namespace bh {

class UpgradeCasting : public Behaviour {
public:
    static constexpr std::string_view MESSAGE = "업그레이드 성공!!";
    static constexpr float SHOW_TIME = 0.3f;

    Text* message = nullptr;
    CanvasGroup* canvasGroup = nullptr;  // its own object's when not set
    bool isCasting = false;
    float endTime = 0;  // seconds left on screen

    void Casting();

protected:
    void Awake() override;
    void Update() override;
};

}  // namespace bh
