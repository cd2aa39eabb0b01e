/*
 * Opening sweeps the other menus shut before this one's canvas group is set, so the menu ends up
 * open even if the sweep touches it.
 */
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
    canvasGroup->SetBlocksRaycasts(true);
}

void Menu::CloseUI() {
    if (!canvasGroup) return;
    // Tested before the flag is cleared, so an already closed menu stays silent.
    if (canvasGroup->BlocksRaycasts()) PlayEffect(EffectSoundType::CloseUI);
    canvasGroup->alpha = 0;
    canvasGroup->SetBlocksRaycasts(false);
}

}  // namespace bh
