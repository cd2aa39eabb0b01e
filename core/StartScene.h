// The title scene's controller: hides the title and the start button at creation, then runs the
// title sequence (1 s, sign in to the games service and show the title, 2 s, show the button and
// tween its colour to white over 1 s). The start button loads the game scene.
#pragma once

#include "engine/Engine.h"

namespace bh {

inline constexpr int32_t TITLE_SCENE_INDEX = 0;
inline constexpr int32_t GAME_SCENE_INDEX = 1;

class StartScene : public Behaviour {
public:
    GameObject* button = nullptr;  // carries an Image and a Button
    GameObject* title = nullptr;

    void StartGameScene();

protected:
    void Awake() override;
    void Start() override;

private:
    Routine Set();
};

}  // namespace bh
