/*
 * Runs one pooled gold box from activation to payout. Activation starts the fall and a timer that
 * ends it, and also subscribes the box to automatic collection. That event goes out to the battle
 * manager, while MoveBox takes the amount to pay and ends by deactivating the object, which
 * triggers the clean-up in OnDisable.
 */
#include "battle/Box.h"

#include "battle/BattleManager.h"
#include "core/GameController.h"
#include "core/GameDataManager.h"
#include "ui/AudioManager.h"

namespace bh {

// Invoke and CancelInvoke look the method up by this string, so all the uses must match.
Box::Box() { RegisterMethod("StopMove", [this] { StopMove(); }); }

void Box::Awake() {
    body2d = Object().GetComponent<Rigidbody2D>();
    spriteRen = Object().GetComponent<SpriteRenderer>();
    col = Object().GetComponent<BoxCollider2D>();
}

void Box::OnEnable() {
    // MoveBox switched the collider off at the last collection, so a reused box needs it back on.
    if (col) col->enabled = true;
    if (body2d) body2d->gravityScale = FALL_GRAVITY;
    Invoke("StopMove", FALL_TIME);
    if (GameController* controller = GameController::Instance())
        controller->onAutoCollectBoxes.Subscribe(this, [this](bool active) { CheckAutoCollect(active); });
}

void Box::OnDisable() {
    if (body2d) {
        body2d->gravityScale = 0;
        body2d->velocity = {};
    }
    // A box taken again from the pool falls its full time.
    CancelInvoke("StopMove");
    if (GameController* controller = GameController::Instance()) controller->onAutoCollectBoxes.Unsubscribe(this);
}

void Box::StopMove() {
    if (!body2d) return;
    body2d->gravityScale = 0;
    body2d->velocity = {};
}

void Box::CheckAutoCollect(bool active) {
    if (!active || itemType != DropItemType::Gold) return;
    if (BattleManager* battle = BattleManager::Instance()) battle->RemoveGoldBox(*this);
}

void Box::MoveBox(int64_t amount) {
    PlayEffect(EffectSoundType::Gold);
    if (GameDataManager* data = GameDataManager::Instance())
        ++data->dataInfo.questCount[ToIndex(QuestType::GetItemBoxCount)];
    // From here the box can't be touched again until its next activation.
    if (col) col->enabled = false;
    goldAmount = amount;
    AddGold();
}

void Box::AddGold() {
    if (GameDataManager* data = GameDataManager::Instance()) data->SetGold(goldAmount);
    Object().SetActive(false);
}

}  // namespace bh
