// The banner for big announcements ("보스\n등! 장!", "진화 도전!!"): sets its text and fires the
// animator trigger "Show"; how long it shows and how it moves is its animator's (a scene asset).
// Its animator and text are taken from its own object and children at creation.
#pragma once

#include <string_view>

#include "engine/Engine.h"

namespace bh {

class Alarm : public Behaviour {
public:
    static constexpr std::string_view SHOW_TRIGGER = "Show";

    Animator* anim = nullptr;
    Text* message = nullptr;

    void ShowAlarm(std::string_view msg);

protected:
    void Awake() override;
};

}  // namespace bh
