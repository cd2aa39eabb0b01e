#include "ui/Menu.h"

#include "ui/AudioManager.h"
#include "ui/UIManager.h"

namespace bh {

void Menu::Awake() {
    canvasGroup = Object().GetComponent<CanvasGroup>();
}

void Menu::OpenUI() {
    PlayEffect(EffectSoundType::UIClick);
    if (UIManager* ui = UIManager::Instance()) ui->CloseAllMenuPanel();
    if (!canvasGroup) return;
    canvasGroup->alpha = 1;
    canvasGroup->blocksRaycasts = true;
}

void Menu::CloseUI() {
    if (!canvasGroup) return;
    if (canvasGroup->blocksRaycasts) PlayEffect(EffectSoundType::CloseUI);
    canvasGroup->alpha = 0;
    canvasGroup->blocksRaycasts = false;
}

}  // namespace bh
