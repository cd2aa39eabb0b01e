#include "battle/MonsterManager.h"

#include <charconv>

#include "battle/Background.h"
#include "battle/BattleManager.h"
#include "core/DefineConst.h"
#include "core/GameController.h"
#include "core/GameDataManager.h"
#include "ui/AudioManager.h"
#include "ui/Menu.h"
#include "ui/UIManager.h"

namespace bh {
namespace {
constexpr int32_t BOOST_COUNT_STEP = 20;  // attacks taken off per BoostCount level
constexpr float BOOST_TIME_STEP = 0.1f;   // seconds added per BoostTime level
constexpr const char* BOOST_TEXT = "광기 발동!";

int32_t UpgradeLevel(UpgradeType type) {
    const GameDataManager* data = GameDataManager::Instance();
    return data ? data->dataInfo.upgradeLevel[static_cast<std::size_t>(ToIndex(type))] : 0;
}

// A whole number as the default number format writes it, into `out`; returns the end.
char* WriteNumber(char* out, char* end, float value) { return std::to_chars(out, end, value).ptr; }
}  // namespace

void MonsterManager::Awake() {
    instance = this;
    anim = Object().GetComponent<Animator>();
}

void MonsterManager::OnDestroy() {
    if (instance == this) instance = nullptr;
}

int32_t MonsterManager::BoostRequirement() const {
    const int32_t monsterShare = currentMonster ? currentMonster->BoostRequirement : 0;
    return DefineConst::BOOST_TOUCH_REQUIMENT - BOOST_COUNT_STEP * UpgradeLevel(UpgradeType::BoostCount) - monsterShare;
}

float MonsterManager::BoostDuration() const {
    const float monsterShare = currentMonster ? currentMonster->BoostBonusTime : 0.0f;
    return static_cast<float>(UpgradeLevel(UpgradeType::BoostTime)) * BOOST_TIME_STEP +
           static_cast<float>(DefineConst::BOOST_TIME) + monsterShare;
}

void MonsterManager::SetMonster(const Monster& monster) {
    currentMonster = &monster;
    if (spriteRen) {
        spriteRen->sprite = monster.IdleSprite;
        spriteRen->flipX = true;
    }
    if (monsterScale) {
        const auto index = static_cast<std::size_t>(monster.index);
        const float s = index < DefineConst::MONSTER_SCALE.size() ? DefineConst::MONSTER_SCALE[index] : 1;
        monsterScale->SetLocalScale({s, s, 0});
    }
    if (UIManager* ui = UIManager::Instance())
        if (Menu* upgrade = ui->menuPanels[static_cast<std::size_t>(ToIndex(UIMenuType::Upgrade))]) upgrade->UpdateUI();
    maxHp = static_cast<float>(BoostRequirement());
    currentHp = 0;
}

void MonsterManager::DrawCount() {
    if (hpText) {
        // "{0} / {1} "
        char buffer[48];
        char* end = buffer + sizeof buffer;
        char* p = WriteNumber(buffer, end, currentHp);
        for (const char c : {' ', '/', ' '}) *p++ = c;
        p = WriteNumber(p, end, maxHp);
        *p++ = ' ';
        hpText->text.assign(buffer, p);
    }
}

void MonsterManager::UpdateBoostCount() {
    maxHp = static_cast<float>(BoostRequirement());
    if (imageFill) imageFill->fillAmount = maxHp != 0 ? currentHp / maxHp : 0;
    DrawCount();
}

void MonsterManager::CurrentHp(float value) {
    currentHp = value;
    if (value >= maxHp) {
        currentHp = 0;
        Auto();
        return;
    }
    if (imageFill) imageFill->fillAmount = maxHp != 0 ? value / maxHp : 0;
    DrawCount();
}

void MonsterManager::ChangeRotation() {
    if (spriteRen && currentMonster) spriteRen->sprite = isRotate ? currentMonster->IdleSprite : currentMonster->HitSprite;
    isRotate = !isRotate;
}

void MonsterManager::Attack(BattleMode mode) {
    if (anim) anim->SetTrigger("Attack");
    isCritical = false;
    ChangeRotation();
    if (mode == BattleMode::Comman) CurrentHp(CurrentHp() + 1);
    const GameController* controller = GameController::Instance();
    if (controller && controller->isBoostAutoAttack) {
        isCritical = true;
        PlayEffect(EffectSoundType::AutoAttack);
    } else {
        isCritical = currentMonster && currentMonster->isCritical();
        PlayEffect(isCritical ? EffectSoundType::Critical : EffectSoundType::Attack);
    }
    if (currentMonster) currentMonster->Attack(isCritical);
}

void MonsterManager::Auto() {
    if (isBoost) return;
    if (Background* back = Background::Instance()) back->BoostBack(true);
    isBoost = true;
    autoTime = BoostDuration();
    if (GameController* controller = GameController::Instance()) controller->isBoostAutoAttack = true;
    if (hpText) hpText->text = BOOST_TEXT;
    PlayEffect(EffectSoundType::Stimpack);
    StartCoroutine(DizziTime());
}

Routine MonsterManager::DizziTime() {
    time = autoTime;
    while (true) {
        const GameController* controller = GameController::Instance();
        if (controller && controller->IsBattleRunning()) {
            time -= GetWorld().DeltaTime();
            if (imageFill) imageFill->fillAmount = autoTime != 0 ? time / autoTime : 0;
            if (time <= BattleManager::TIMER_TOLERANCE || !isBoost) break;
        }
        co_await NextFrame{};
    }
    CurrentHp(0);
    if (Background* back = Background::Instance()) back->BoostBack(false);
    if (GameController* controller = GameController::Instance()) controller->isBoostAutoAttack = false;
    isBoost = false;
}

}  // namespace bh
