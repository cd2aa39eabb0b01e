/*
 * Drives the tutorial as a counter that is cast to a state, with StartTutorial doing the work of
 * entering each one. During the story, Type adds characters, Update notices the finished sentence
 * and shows the continue button, and NextSentence moves on until the last one starts the
 * instruction steps. From there AdvanceTutorialFrom moves the state, until the reward popup's
 * callback pays and DestroyTutorial takes everything down. Start has to fill the sentences before
 * the first StartTutorial, since Type reads them.
 */
#include "ui/Tutorial.h"

#include "ads/AdvertiseManager.h"
#include "core/GameController.h"
#include "core/GameDataManager.h"
#include "core/SpriteManager.h"
#include "ui/AudioManager.h"
#include "ui/UIManager.h"

namespace bh {
namespace {

// Length in bytes of the UTF-8 character that starts with `lead`.
std::size_t Utf8Length(unsigned char lead) {
    // The lead byte alone gives the length: a Hangul syllable such as "보" starts with 0xEB, so it
    // takes 3 bytes. A stray continuation byte counts as 1, so the typing loop still moves
    // forward.
    if (lead >= 0xF0) return 4;
    if (lead >= 0xE0) return 3;
    if (lead >= 0xC0) return 2;
    return 1;
}

}  // namespace

Tutorial::Tutorial() = default;

void Tutorial::Start() {
    tutorialStep = 0;
    tutorialState = TutorialState::Start;
    for (std::size_t i = 0; i < sentence.size(); ++i) sentence[i] = DefineText::STORY_TEXT[i];
}

void Tutorial::Update() {
    // Typing counts as finished when the display equals the whole sentence, so text put there by
    // other code would keep the continue button hidden.
    if (!textDisplay || textDisplay->text != sentence[static_cast<std::size_t>(index)]) return;
    StopTypingSound();
    if (continueBtn) continueBtn->Object().SetActive(true);
}

void Tutorial::OnDestroy() {
    // Clears the pointer only if it is still this tutorial, so a successor that has registered
    // itself is left alone.
    if (GameController* controller = GameController::Instance(); controller && controller->Tutorial == this)
        controller->Tutorial = nullptr;
}

Text* Tutorial::InstructionText() const {
    return tutorialTextImage ? tutorialTextImage->GetComponentInChildren<Text>(true) : nullptr;
}

void Tutorial::StopTypingSound() {
    if (audios && audios->IsPlaying()) audios->Stop();
}

void Tutorial::StartTutorial(TutorialState state) {
    // The message is looked up by the state's index, so the table must follow the order of the
    // enum.
    if (Text* text = InstructionText()) text->text = DefineText::TUTORIAL_MESSAGE[static_cast<std::size_t>(ToIndex(state))];
    UIManager* ui = UIManager::Instance();
    switch (state) {
        case TutorialState::Start:
            if (dialoguePanel) dialoguePanel->SetActive(true);
            if (continueBtn) continueBtn->Object().SetActive(false);
            StartCoroutine(Type());
            break;
        case TutorialState::PowerUp:
        case TutorialState::Evolution:
            if (ui) {
                ui->ActiveBuffPanel(true);
                ui->CloseAllMenuPanel();
            }
            break;
        case TutorialState::AutoTouch:
            if (ui) ui->ActiveAutoAttackButton(true);
            break;
        case TutorialState::End: {
            const Sprite* icon = nullptr;
            if (const SpriteManager* sprites = SpriteManager::Instance()) {
                const auto at = static_cast<std::size_t>(ToIndex(DropItemType::Diamond));
                if (at < sprites->itemDropIcon.size()) icon = sprites->itemDropIcon[at];
            }
            // Nothing is paid on entering this state; the popup's button runs GetDiamond, which
            // also ends the tutorial.
            if (ui) ui->ShowRewardPopup(std::string(REWARD_TEXT), icon, [this] { GetDiamond(); });
            break;
        }
        default: break;
    }
}

void Tutorial::NextTutorial() {
    // The enum values must be consecutive and in playing order, because the next state is simply
    // the next number. The state is set before StartTutorial runs, so code called from there
    // already sees the new step.
    ++tutorialStep;
    tutorialState = static_cast<TutorialState>(tutorialStep);
    StartTutorial(tutorialState);
}

void Tutorial::NextSentence() {
    if (continueBtn) continueBtn->Object().SetActive(false);
    // The index stays on the last sentence, so it remains a valid position for Update, which keeps
    // comparing against it.
    if (index == LAST_SENTENCE) {
        if (textDisplay) textDisplay->text.clear();
        StopTypingSound();
        if (dialoguePanel) dialoguePanel->SetActive(false);
        if (tutorialTextImage) tutorialTextImage->SetActive(true);
        if (GameController* controller = GameController::Instance()) {
            controller->EnableMainCanvas(true);
            controller->isGameStop = false;
        }
        NextTutorial();
        return;
    }
    ++index;
    // Type only appends, so the previous sentence has to be cleared first, and the index must
    // already have moved because Type picks its sentence from it.
    if (textDisplay) textDisplay->text.clear();
    StartCoroutine(Type());
    if (index == SCREAM_SENTENCE) PlayEffect(EffectSoundType::Scream);
}

Routine Tutorial::Type() {
    if (audios) {
        if (const AudioManager* audio = AudioManager::Instance()) audios->volume = audio->effectVolume;
        audios->Play();
    }
    // Refers to the stored sentence rather than a copy, so the array must not change while the
    // coroutine is waiting.
    const std::string& text = sentence[static_cast<std::size_t>(index)];
    for (std::size_t at = 0; at < text.size();) {
        const std::size_t length = Utf8Length(static_cast<unsigned char>(text[at]));
        // Whole characters are appended, so the display never holds half of one. Twenty characters
        // take about one second at 0.05 each.
        if (textDisplay) textDisplay->text.append(text, at, length);
        at += length;
        co_await WaitForSeconds{TYPE_INTERVAL};
    }
}

void Tutorial::GetDiamond() {
    PlayEffect(EffectSoundType::GetBox);
    if (GameDataManager* data = GameDataManager::Instance()) data->SetDiamond(REWARD_DIAMONDS);
    DestroyTutorial();
}

void Tutorial::DestroyTutorial() {
    if (tutorialTextImage) tutorialTextImage->SetActive(false);
    GameController* controller = GameController::Instance();
    if (controller) controller->isPlayTutorial = false;
    if (AdvertiseManager* ad = AdvertiseManager::Instance()) ad->SetAdButtonVisible(true);
    if (UIManager* ui = UIManager::Instance()) ui->ActiveBuffPanel(true);
    if (dialoguePanel) dialoguePanel->SetActive(false);
    StopTypingSound();
    if (tutorialCanvas) {
        tutorialCanvas->SetEnabled(false);
        tutorialCanvas->Object().SetActive(false);
    }
    StopAllCoroutines();
    // Cleared here as well as in OnDestroy, so TutorialAt returns null as soon as this has run,
    // whenever the object itself goes.
    if (controller && controller->Tutorial == this) controller->Tutorial = nullptr;
    GetWorld().Destroy(Object());
}

Tutorial* TutorialAt(TutorialState state) {
    GameController* controller = GameController::Instance();
    if (!controller || !controller->Tutorial) return nullptr;
    Tutorial* tutorial = controller->Tutorial;
    return tutorial->tutorialState == state ? tutorial : nullptr;
}

bool AdvanceTutorialFrom(TutorialState state, bool whilePlaying) {
    Tutorial* tutorial = TutorialAt(state);
    // The controller needs no null check here, since TutorialAt returns a tutorial only when there
    // is one. Matching the state also makes a repeated event harmless: the first one moves the
    // state on, and the second no longer fits.
    if (!tutorial || (whilePlaying && !GameController::Instance()->isPlayTutorial)) return false;
    tutorial->NextTutorial();
    return true;
}

}  // namespace bh
