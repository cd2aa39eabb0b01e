/*
 * Reveals the title scene in steps from a coroutine that starts once both objects are hidden; a
 * missing sign-in manager or title is skipped over.
 */
#include "core/StartScene.h"

#include "online/GoogleManager.h"

namespace bh {

void StartScene::Awake() {
    if (title) title->SetActive(false);
    if (button) button->SetActive(false);
}

void StartScene::Start() { StartCoroutine(Set()); }

Routine StartScene::Set() {
    co_await WaitForSeconds{1};
    if (GoogleManager* google = GoogleManager::Instance()) google->LoginGPGS();
    if (title) title->SetActive(true);
    co_await WaitForSeconds{2};
    // With no button there is nothing left to reveal, so the sequence ends.
    if (!button) co_return;
    button->SetActive(true);
    if (auto* image = button->GetComponent<Image>()) GetWorld().Tweening().ColorTo(*image, Color::White(), 1);
}

void StartScene::StartGameScene() { GetWorld().LoadScene(GAME_SCENE_INDEX); }

}  // namespace bh
