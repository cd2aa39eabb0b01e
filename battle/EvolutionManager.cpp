#include "battle/EvolutionManager.h"

#include <charconv>
#include <cmath>
#include <string>
#include <string_view>

#include "battle/BattleManager.h"
#include "battle/MonsterManager.h"
#include "battle/ObjectPool.h"
#include "core/DefineConst.h"
#include "core/GameController.h"
#include "core/GameDataManager.h"
#include "core/SpriteManager.h"
#include "core/StatusManager.h"
#include "ui/AudioManager.h"
#include "ui/EvolutionEffect.h"
#include "ui/NumberFormat.h"
#include "ui/RewardPopup.h"
#include "ui/Tutorial.h"
#include "ui/TwoButtonPopup.h"
#include "ui/UIManager.h"
#include "online/CloudManager.h"

namespace bh {
namespace {
constexpr std::string_view HP_PREFIX = "HP : ";
constexpr std::string_view SECONDS_SUFFIX = " 초";
constexpr const char* YES_LABEL = "네";
constexpr const char* LATER_LABEL = "나중에요";
constexpr const char* HIT_TRIGGER = "EvolHit";
constexpr float RETURN_FADE_TIME = 1.5f;

GameDataManager& Data() { return *GameDataManager::Instance(); }

void SetPlaying(bool playing) {
    if (GameController* controller = GameController::Instance()) controller->IsGamePlaying = playing;
}

// Rewrites `out` as prefix + the whole number + suffix in place: the labels change every frame and
// keep their buffers.
void AssignWhole(std::string& out, std::string_view prefix, int64_t value, std::string_view suffix) {
    char digits[24];
    const auto end = std::to_chars(digits, digits + sizeof digits, value).ptr;
    out.assign(prefix);
    out.append(digits, end);
    out.append(suffix);
}

// Seconds rounded to a whole number, halves away from zero; a time just past zero reads 0.
int64_t WholeSeconds(float seconds) {
    const auto rounded = static_cast<int64_t>(std::round(seconds));
    return rounded == 0 ? 0 : rounded;
}

const Sprite* ListSprite(const std::vector<const Sprite*>& list, std::size_t i) {
    return i < list.size() ? list[i] : nullptr;
}
}  // namespace

EvolutionManager::EvolutionManager() {
    RegisterMethod("ReturnColor", [this] { ReturnColor(); });
}

void EvolutionManager::Awake() {
    instance = this;
    CollectParts();
    box2D = Object().GetComponent<BoxCollider2D>();
    GetTransform().SetPosition({DefineConst::EVOLUTION_X, DefineConst::EVOLUTION_Y, 0});
}

void EvolutionManager::OnDestroy() {
    if (instance == this) instance = nullptr;
}

// --- the fight ---

void EvolutionManager::InitEvolution(const Monster& evol) {
    isEndEvolution = false;
    isDie = false;
    grade = evol.index;
    maxGrade = grade + (grade == LAST_ROW_START ? ROW_LENGTH - 1 : ROW_LENGTH);
    SetEvolMonster(evol);
    if (AudioManager* audio = AudioManager::Instance()) audio->PlayMainBgm(true, BGMType::Evolution);
}

void EvolutionManager::SetEvolMonster(const Monster& evol) {
    evolutionMonster = &evol;
    if (SpriteRenderer* look = Look()) look->sprite = evol.IdleSprite;
    maxHp = evol.EvolutionHealth;
    CurrentHp(maxHp);
    if (timerImage) timerImage->fillAmount = 1;
    ShowHealth();
    ShowTime(killtime);
}

void EvolutionManager::ShowHealth() {
    if (hpText) AssignWhole(hpText->text, HP_PREFIX, CurrentHp(), {});
}

void EvolutionManager::ShowTime(float seconds) {
    if (timerText) AssignWhole(timerText->text, {}, WholeSeconds(seconds), SECONDS_SUFFIX);
}

void EvolutionManager::StartEvolutionTimer() {
    GetWorld().Routines().Stop(timer);
    timer = StartCoroutine(DoTimer());
}

bool EvolutionManager::IsTimerRunning() const { return GetWorld().Routines().IsRunning(timer); }

Routine EvolutionManager::DoTimer() {
    time = killtime;
    while (true) {
        // While a reward is on screen (the monster is beaten) the time stands still.
        if (!isDie) {
            time -= GetWorld().DeltaTime();
            if (timerImage) timerImage->fillAmount = time / killtime;
            ShowTime(time);
            if (time <= BattleManager::TIMER_TOLERANCE || isEndEvolution) {
                ReturnBattleMode();
                co_return;
            }
        }
        co_await NextFrame{};
    }
}

void EvolutionManager::GiveUpEvolution() {
    isDie = false;
    isEndEvolution = true;
}

// --- hits ---

void EvolutionManager::Hit(Vector3 hitPos, bool critical) {
    if (isHit || isEndEvolution || isDie) return;
    Enemy::Hit(hitPos, critical);
    if (enemyAnim) enemyAnim->SetTrigger(HIT_TRIGGER);
    // Under rapid taps a flash on every hit would leave the opponent white; it flashes at most once a gap.
    const double now = GetWorld().Time();
    if (lastFlashAt >= 0 && now - lastFlashAt < FLASH_GAP) return;
    lastFlashAt = now;
    if (SpriteRenderer* look = Look()) look->material = materialWhite;
    Invoke("ReturnColor", FLASH_TIME);
}

void EvolutionManager::HitCount() {
    // A hit still waiting when the battle began to end is dropped with the others.
    if (isEndEvolution) {
        isHit = false;
        return;
    }
    Enemy::HitCount();
    if (ObjectPool* pool = ObjectPool::Instance())
        if (GameObject* effect = pool->PlayEffect(ObjectPoolType::Hit)) effect->transform.SetPosition(GetTransform().Position());
    CurrentHp(CurrentHp() - dmg);
    ShowHealth();
    isHit = false;
}

void EvolutionManager::ReturnColor() {
    if (SpriteRenderer* look = Look()) look->material = materialDefault;
}

void EvolutionManager::Die() {
    if (isDie) return;
    isDie = true;
    if (box2D) box2D->enabled = false;
    ++Data().dataInfo.questCount[ToIndex(QuestType::KillEvolutionCount)];
    SetPlaying(false);
    PopupReward();
}

// --- rewards ---

void EvolutionManager::PopupReward() {
    UIManager* ui = UIManager::Instance();
    const SpriteManager* sprites = SpriteManager::Instance();
    if (!ui || !evolutionMonster) {
        Log::Error("EvolutionManager: no UI manager or no monster to reward; the next monster comes without a reward");
        NextEvolution();
        return;
    }
    if (evolutionMonster->CalcDropStone()) {
        ui->ShowRewardPopup("1", evolutionMonster->IdleSprite, [this] { GetStone(); });
        return;
    }
    if (GetWorld().RandomSource().Range(0, 100) >= 100 - GOLD_REWARD_CHANCE) {
        const Sprite* gold = sprites ? ListSprite(sprites->itemDropIcon, ToIndex(DropItemType::Gold)) : nullptr;
        ui->ShowRewardPopup(FormatAmount(GOLD_REWARD_KILLS * Data().LoadTotalGetGold(), UIManager::LargeNumbers()), gold, [this] { GetGold(); });
    } else {
        const Sprite* diamond = sprites ? ListSprite(sprites->shopSprite, 1) : nullptr;
        ui->ShowRewardPopup(std::to_string(DiamondReward(grade)), diamond, [this] { GetReward(); });
    }
}

void EvolutionManager::GetGold() {
    PlayEffect(EffectSoundType::Gold);
    Data().SetGold(GOLD_REWARD_KILLS * Data().LoadTotalGetGold());
    NextEvolution();
}

void EvolutionManager::GetReward() {
    PlayEffect(EffectSoundType::GetBox);
    Data().SetDiamond(DiamondReward(grade));
    NextEvolution();
}

void EvolutionManager::GetStone() {
    GameDataManager& data = Data();
    const Monster& monster = *evolutionMonster;
    const int32_t stones = ++data.dataInfo.monsterSpiritStoneDic[monster.index];
    data.SaveData();
    if (CloudManager* cloud = CloudManager::Instance()) cloud->CloudSave();
    UIManager* ui = UIManager::Instance();
    if (stones < monster.StoneRequirement || !ui || !ui->twoButtonPopup) {
        NextEvolution();
        return;
    }
    ui->twoButtonPopup->SetTwoButtonPopup(EVOLVE_QUESTION, YES_LABEL, LATER_LABEL, [this] { PopupCallBack(); },
                                          [this] { NextEvolution(); });
}

void EvolutionManager::PopupCallBack() {
    if (AudioManager* audio = AudioManager::Instance()) {
        audio->PlayMainBgm(false, BGMType::Evolution);
        audio->PlayEvolutionSuccess(true);
    }
    EvolutionEffect* effect = EvolutionEffect::Instance();
    const StatusManager* status = StatusManager::Instance();
    if (!effect || !status) {
        Log::Error("EvolutionManager: no evolution result screen; the monster is registered without it");
        RegisterMonster();
        return;
    }
    effect->SetEvolutionEffect(status->CurrentMonster(), *evolutionMonster, [this] { RegisterMonster(); });
}

void EvolutionManager::RegisterMonster() {
    GameDataManager& data = Data();
    DataInfo& info = data.dataInfo;
    ++info.questCount[ToIndex(QuestType::GetNewMonster)];
    if (AudioManager* audio = AudioManager::Instance()) {
        audio->PlayEvolutionSuccess(false);
        audio->PlayMainBgm(true, BGMType::Evolution);
    }
    info.haveMonsterDic[evolutionMonster->index] = 0;
    info.questCount[ToIndex(QuestType::CollectMonster)] = static_cast<int32_t>(info.haveMonsterDic.size());
    if (BattleManager* battle = BattleManager::Instance()) battle->ChangeMonster(*evolutionMonster);
    data.SaveData();
    if (CloudManager* cloud = CloudManager::Instance()) cloud->CloudSave();
    NextEvolution();
    if (Tutorial* tutorial = TutorialAt(TutorialState::Evolution)) {
        isEndEvolution = true;
        tutorial->NextTutorial();
    }
}

void EvolutionManager::NextEvolution() {
    SetPlaying(true);
    isDie = false;
    time = killtime;
    ++grade;
    if (box2D) box2D->enabled = true;
    if (grade < maxGrade && Data().monsterDic.contains(grade))
        SetEvolMonster(Data().GetMonsterDataDictionary(grade));
    else
        isEndEvolution = true;
}

void EvolutionManager::ReturnBattleMode() {
    isDie = false;
    // A hit still waiting would land during the fade, after the battle is lost.
    qAction.Clear();
    isHit = false;
    PlayEffect(EffectSoundType::EvolutionFail);
    if (UIManager* ui = UIManager::Instance())
        ui->FadeIn(RETURN_FADE_TIME, [] {
            if (BattleManager* battle = BattleManager::Instance()) battle->SetBattleMode();
        });
    else if (BattleManager* battle = BattleManager::Instance())
        battle->SetBattleMode();
}

}  // namespace bh
