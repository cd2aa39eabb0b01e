// The first-run tutorial: the story dialogue typed out letter by letter, then one instruction at a
// time for the core loop (attack, collect gold, beat a boss, buy power, beat a boss, evolve, switch
// on the automatic attack), and the 200-diamond reward that removes it for good. It owns its canvas,
// its typing sound and its step counter; the game events that end each step live with the battle and
// the menus, which advance it through AdvanceTutorialFrom. Its progress is never saved.
#pragma once

#include <array>
#include <cstdint>
#include <string>
#include <string_view>

#include "core/DefineText.h"
#include "core/Enums.h"
#include "engine/Engine.h"

namespace bh {

class Tutorial : public Behaviour {
public:
    static constexpr float TYPE_INTERVAL = 0.05f;  // seconds per typed character
    static constexpr int64_t REWARD_DIAMONDS = 200;
    static constexpr std::string_view REWARD_TEXT = "보석 200개";
    static constexpr int32_t SCREAM_SENTENCE = 2;
    static constexpr int32_t LAST_SENTENCE = DefineText::STORY_TEXT_COUNT - 1;

    Tutorial();

    Canvas* tutorialCanvas = nullptr;
    AudioSource* audios = nullptr;
    GameObject* dialoguePanel = nullptr;
    Button* continueBtn = nullptr;
    Text* textDisplay = nullptr;
    GameObject* tutorialTextImage = nullptr;
    int32_t tutorialStep = 0;
    int32_t index = 0;
    TutorialState tutorialState = TutorialState::Start;
    std::array<std::string, DefineText::STORY_TEXT_COUNT> sentence{};

    void StartTutorial(TutorialState state);
    void NextTutorial();
    void NextSentence();
    Routine Type();
    void GetDiamond();
    void DestroyTutorial();

protected:
    void Start() override;
    void Update() override;
    void OnDestroy() override;

private:
    Text* InstructionText() const;
    void StopTypingSound();
};

// The scene's tutorial while it is still in play and at `state`, else null.
Tutorial* TutorialAt(TutorialState state);
// Advances the scene's tutorial when it is at `state` and, with `whilePlaying`, while the controller's
// isPlayTutorial holds. True when it advanced.
bool AdvanceTutorialFrom(TutorialState state, bool whilePlaying = true);

}  // namespace bh
