/*
 * Runs the diamond ad offer as a chain of callbacks: agreeing in the popup starts the video, the
 * earned reward opens the reward popup, and the action given to that popup pays and saves. Each
 * step looks up the singleton it needs when it runs and ends the chain there if it is null. The
 * sum passes from the reward step to the payment step through the amount member.
 */
#include "ads/AdvertiseManager.h"

#include <string>

#include "ads/Admob.h"
#include "core/GameDataManager.h"
#include "core/SpriteManager.h"
#include "ui/AudioManager.h"
#include "ui/TwoButtonPopup.h"
#include "ui/UIManager.h"

namespace bh {
namespace {

constexpr std::size_t DIAMOND_SHOP_SPRITE = 1;

const Sprite* DiamondGoodsSprite() {
    const SpriteManager* sprites = SpriteManager::Instance();
    // Index 1 needs a list of at least two sprites; with a shorter one the popup is handed a null
    // sprite and the offer still goes on.
    if (!sprites || sprites->shopSprite.size() <= DIAMOND_SHOP_SPRITE) return nullptr;
    return sprites->shopSprite[DIAMOND_SHOP_SPRITE];
}

}  // namespace

GameObject* AdvertiseManager::AdButton() const {
    Transform* group = GetTransform().Find(AD_BUTTON_NAME);
    return group ? &group->gameObject : nullptr;
}

void AdvertiseManager::SetAdButtonVisible(bool active) {
    if (GameObject* button = AdButton()) button->SetActive(active);
}

void AdvertiseManager::ButtonClickDiamond() {
    const UIManager* ui = UIManager::Instance();
    if (!ui || !ui->twoButtonPopup) return;
    ui->twoButtonPopup->SetTwoButtonPopup(DIAMOND_AD_MESSAGE, DIAMOND_AD_YES, DIAMOND_AD_NO,
                                          [this] { ShowDiamondAd(); }, {});
}

void AdvertiseManager::ShowDiamondAd() {
    Admob* admob = Admob::Instance();
    if (!admob) {
        Log::Info("rewarded video unavailable (no ad network): no diamonds paid");
        return;
    }
    // The Admob outlives this scene and keeps the action: it finds the manager when it runs.
    admob->AdmobShow([] {
        if (AdvertiseManager* manager = AdvertiseManager::Instance()) manager->GetRewardDiamond();
    });
}

void AdvertiseManager::GetRewardDiamond() {
    amount = REWARD_DIAMOND;
    if (UIManager* ui = UIManager::Instance())
        ui->ShowRewardPopup(std::to_string(amount), DiamondGoodsSprite(), [this] { SaveDiamondData(); });
}

void AdvertiseManager::SaveDiamondData() {
    GameDataManager* data = GameDataManager::Instance();
    if (!data) return;
    // Counted ahead of SaveData, so that the quest progress is in the data when the payment is
    // saved.
    ++data->dataInfo.questCount[ToIndex(QuestType::ViewAd)];
    PlayEffect(EffectSoundType::GetBox);
    data->SetDiamond(amount);
    data->SaveData();
}

}  // namespace bh
