/*
 * Runs one buff from the spending of its item to its expiry. StartBuff fixes the length and raises
 * the battle flag through ApplyBuff, Update counts the time down and lowers the flag through the
 * same method, so flag, isBuff and label change together. The kind given by SetBuffData selects
 * the item, base time, upgrade level and flag. The auto skill tick enters through OnAutoSkill and
 * ends in the same StartBuff.
 */
#include "battle/BuffPanel.h"

#include <string>

#include "battle/AutoSkillManager.h"
#include "battle/BattleManager.h"
#include "battle/Buff.h"
#include "core/DefineConst.h"
#include "core/DefineText.h"
#include "core/GameController.h"
#include "core/GameDataManager.h"
#include "core/StatusManager.h"
#include "ui/AudioManager.h"
#include "ui/NumberFormat.h"

namespace bh {
namespace {

constexpr std::string_view SECONDS_UNIT = " 초";
constexpr float BASE_SECONDS[] = {DefineConst::BUFF_DAMAGE_TIME, DefineConst::BUFF_GOLD_TIME,
                                  DefineConst::BUFF_SPEED_TIME};
// The array is indexed by buff kind; a new kind without a base time stops the build here.
static_assert(std::size(BASE_SECONDS) == static_cast<std::size_t>(ToIndex(BuffType::Max)));

bool AnyItemHeld(const GameDataManager& data) {
    for (BuffType type : {BuffType::DamageBuff, BuffType::DoubleBuff, BuffType::SpeedBuff})
        if (data.CheckItemCount(type) > 0) return true;
    return false;
}

}  // namespace

void BuffPanel::Awake() {
    if (!anim) anim = Object().GetComponent<Animator>();
}

void BuffPanel::Start() {
    ApplyBuff(false);
    if (GameController* controller = GameController::Instance())
        controller->onAutoSkillTick.Subscribe(this, [this] { OnAutoSkill(); });
    else
        Log::Warning("BuffPanel '" + Object().name + "': no game controller; the auto skill cannot reach this panel");
}

void BuffPanel::OnDestroy() {
    if (GameController* controller = GameController::Instance()) controller->onAutoSkillTick.Unsubscribe(this);
}

void BuffPanel::SetBuffData(EffectSoundType sound, BuffType buff) {
    if (!IsBuffKind(buff)) {
        Log::Error("BuffPanel '" + Object().name + "': no buff kind " + std::to_string(ToIndex(buff)) +
                   "; the panel keeps its kind");
        return;
    }
    // The kind has to be stored before the redraws, since both read it.
    buffType = buff;
    soundType = sound;
    RefreshItemCount();
    ShowName();
}

void BuffPanel::RefreshItemCount() {
    const GameDataManager* data = GameDataManager::Instance();
    if (costText && data) costText->text = std::to_string(data->CheckItemCount(buffType));
}

void BuffPanel::ShowName() {
    if (nameText && IsBuffKind(buffType))
        nameText->text.assign(DefineText::BUFF_NAME[static_cast<std::size_t>(ToIndex(buffType))]);
}

float BuffPanel::BuffLength() const {
    if (!IsBuffKind(buffType)) return 0;
    float level = 0;
    float bonus = 0;  // without a stats holder: no upgrade, no monster bonus
    if (const StatusManager* status = StatusManager::Instance()) {
        level = buffType == BuffType::DamageBuff   ? status->LoadUpgradeBD()
                : buffType == BuffType::DoubleBuff ? status->LoadUpgradeBG()
                                                   : status->LoadUpgradeBS();
        bonus = status->LoadMonsterBB();
    }
    // The level adds seconds first and the percentage then scales the sum. With a base of 30 s,
    // level 4 and a bonus of 20, that is (30 + 1) x 1.2 = 37.2 s.
    return (BASE_SECONDS[ToIndex(buffType)] + level * SECONDS_PER_LEVEL) * (bonus * 0.01f + 1);
}

void BuffPanel::StartBuff() {
    GameDataManager* data = GameDataManager::Instance();
    // An item is never spent on a buff that already runs, so time can't be stacked or restarted.
    if (!data || data->CheckItemCount(buffType) <= 0 || isBuff) return;
    ++data->dataInfo.questCount[ToIndex(QuestType::UseBuffCount)];
    PlayEffect(soundType);
    // Both values are taken once, at the start; maxTime stays fixed as the divisor of the fill
    // image.
    time = maxTime = BuffLength();
    ApplyBuff(true);
    data->SetBuffItem(BuffItemType(buffType), -1);
    // The bar redraws every panel's count, this one included; without a bar the panel redraws only
    // itself.
    if (Buff* bar = Buff::Instance())
        bar->RefreshItem();
    else
        RefreshItemCount();
    // Saving comes last so that the quest count and the spent item are both in the saved state.
    data->SaveData();
}

void BuffPanel::ApplyBuff(bool flag) {
    isBuff = flag;
    // Puts the name back over the seconds when a buff ends; at the start it stands until the first
    // countdown frame.
    ShowName();
    BattleManager* battle = BattleManager::Instance();
    if (!battle) return;
    switch (buffType) {
        case BuffType::DamageBuff: battle->isBuffDamage = flag; break;
        case BuffType::DoubleBuff: battle->isBuffGold = flag; break;
        case BuffType::SpeedBuff: battle->IsBuffSpeed(flag); break;  // also sets the automatic-attack interval
        case BuffType::Max: break;
    }
}

void BuffPanel::Update() {
    if (!isBuff) {
        if (anim) anim->SetBool(BUFF_BOOL, false);
        return;
    }
    const GameController* controller = GameController::Instance();
    // While the battle is not running the time stands still, yet the buff stays on and keeps its
    // animation.
    if (controller && controller->IsBattleRunning()) {
        time -= GetWorld().DeltaTime();
        if (nameText) AssignFixed1(nameText->text, time, {}, SECONDS_UNIT);
        if (fillImage) fillImage->fillAmount = maxTime > 0 ? time / maxTime : 0;
        // The label and fill were just written with a negative time, so expiry must come after
        // them: ApplyBuff restores the name and the fill goes back to full.
        if (time < 0) {
            ApplyBuff(false);
            if (fillImage) fillImage->fillAmount = 1;
        }
    }
    if (anim) anim->SetBool(BUFF_BOOL, true);  // in the frame of expiry too
}

void BuffPanel::LevelUpBuff() {
    GameDataManager* data = GameDataManager::Instance();
    if (!data || !IsBuffKind(buffType)) return;
    // The index is an offset from DamageBuffTime, so the buff-time upgrades must follow one
    // another in the order of the buff kinds.
    ++data->dataInfo.upgradeLevel[static_cast<std::size_t>(ToIndex(UpgradeType::DamageBuffTime) + ToIndex(buffType))];
}

void BuffPanel::TriggerItem() {
    if (anim) anim->SetTrigger(BUY_TRIGGER);
}

void BuffPanel::OnAutoSkill() {
    const GameDataManager* data = GameDataManager::Instance();
    // The test covers all three kinds, but StartBuff needs an item of this panel's own kind. A
    // panel without one does nothing while another kind is still held.
    if (data && AnyItemHeld(*data)) {
        StartBuff();
    } else if (AutoSkillManager* autoSkill = AutoSkillManager::Instance()) {
        autoSkill->StartAutoSkill();
    }
}

}  // namespace bh
