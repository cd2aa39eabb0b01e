/*
 * Draws a random monster for diamonds and turns it into a stone, a refund or a new monster. Normal
 * takes the price and settles the draw at once, before the animation starts; LottoResult only
 * displays it, and nothing is credited until Confirm. rank and monsterNumber hold the draw, num
 * the monster index built from them, and currentCost the price paid. num has to stay unchanged
 * through the popup and the evolution screen, because RegisterMonster reads it at the end.
 */
#include "ui/Lotto.h"


#include "battle/BattleManager.h"
#include "core/DefineConst.h"
#include "core/GameDataManager.h"
#include "core/Monster.h"
#include "core/SpriteManager.h"
#include "core/StatusManager.h"
#include "ui/AudioManager.h"
#include "ui/EvolutionEffect.h"
#include "ui/TwoButtonPopup.h"
#include "ui/UIManager.h"
#include "online/CloudManager.h"

namespace bh {
namespace {

constexpr int32_t DIAMOND_SHOP_ICON = 1;  // shopSprite index of the diamond

const Sprite* SpriteAt(const std::vector<const Sprite*>& list, int32_t index) {
    return index >= 0 && static_cast<std::size_t>(index) < list.size() ? list[static_cast<std::size_t>(index)] : nullptr;
}

GameDataManager& Data() { return *GameDataManager::Instance(); }

}  // namespace

Lotto::Lotto() {
    RegisterMethod("ShotSound", [this] { ShotSound(); });
    RegisterMethod("LottoResult", [this] { LottoResult(); });
}

void Lotto::Awake() {
    if (!resultAnim) resultAnim = Object().GetComponent<Animator>();
    if (normalButton)
        normalButton->onClick.Subscribe(this, [this] { Normal(); });
    else
        Log::Error("Lotto '" + Object().name + "' has no draw button; nothing can be drawn");
    if (confirmButton)
        confirmButton->onClick.Subscribe(this, [this] { Confirm(); });
    else
        Log::Error("Lotto '" + Object().name + "' has no confirm button; no result can be taken");
}

void Lotto::Start() {
    // The odds shown are fixed text, not worked out from normalData, so a change to the draw needs
    // both updated.
    if (probablityInfoText) probablityInfoText->text = std::string(ODDS_TEXT);
}

std::string_view Lotto::GradeName(int32_t grade) {
    switch (grade) {
        case 0: return "<color=white><일반></color>";
        case 1: return "<color=lime><고급></color>";
        case 2: return "<color=yellow><희귀></color>";
        case 3: return "<color=red><전설></color>";
        default: return "";
    }
}

void Lotto::Normal() {
    if (!CheckHaveDiamond(priceNormal)) {
        if (UIManager* ui = UIManager::Instance()) ui->WarningMessage(WarningType::NotEnoughDiamond, false);
        return;
    }
    CalcRandomMonster(normalData);
    if (resultAnim) resultAnim->SetTrigger(DRAW_TRIGGER);
}

// Also takes the payment when the balance suffices, so call it once per draw. The amount is
// remembered for the refund in Confirm.
bool Lotto::CheckHaveDiamond(int32_t amount) {
    GameDataManager& data = Data();
    if (data.GetHaveDiamond() < amount) return false;
    data.SetDiamond(-amount);
    currentCost = amount;
    return true;
}

// Both rolls pick the first threshold below the roll, so thresholds must descend or the later ones
// are never reached. With {40, 10, 2} as an example, a roll of 25 is not above 40 but is above 10,
// giving rank 1; a roll of 1 passes none and gives rank 3. The probability table therefore needs a
// row for rank 3 as well.
void Lotto::CalcRandomMonster(const std::array<int32_t, 3>& data) {
    Random& random = GetWorld().RandomSource();
    const int32_t a = random.Range(1, 101);
    monsterNumber = 0;
    rank = static_cast<int32_t>(data.size());
    for (std::size_t i = 0; i < data.size(); ++i)
        if (data[i] < a) {
            rank = static_cast<int32_t>(i);
            break;
        }
    // If no entry is below this second roll, monsterNumber keeps the 0 set above.
    const int32_t b = random.Range(0, 100);
    const auto& table = DefineConst::MONSTER_PROBABLITY[static_cast<std::size_t>(rank)];
    for (std::size_t i = 0; i < table.size(); ++i)
        if (table[i] < b) {
            monsterNumber = static_cast<int32_t>(i);
            break;
        }
}

void Lotto::LottoResult() {
    const int32_t index = rank * MONSTERS_PER_GRADE + monsterNumber;
    GameDataManager& data = Data();
    if (!data.monsterDic.contains(index)) {
        Log::Error("Lotto: no monster " + std::to_string(index) + " in the monster table");
        return;
    }
    if (resultMonsterCardImage) {
        const SpriteManager* sprites = SpriteManager::Instance();
        resultMonsterCardImage->sprite = sprites ? SpriteAt(sprites->monsterIdleSprites, index) : nullptr;
    }
    if (resultMonsterInfoText) {
        // Called in its own statement because it sets num, which CheckRequimentStone reads in the
        // next one.
        const std::string stones = CheckHaveMonsterSpiritStone();
        resultMonsterInfoText->text = std::string(GradeName(rank)) + " " +
                                      data.GetMonsterDataDictionary(index).monsterName + " 획득!  *진화석* : " + stones +
                                      CheckRequimentStone();
    }
}

void Lotto::ShotSound() { PlayEffect(EffectSoundType::GetBox); }

std::string Lotto::CheckHaveMonsterSpiritStone() {
    num = rank * MONSTERS_PER_GRADE + monsterNumber;
    const DataInfo& info = Data().dataInfo;
    if (info.haveMonsterDic.contains(num)) return {};
    const auto held = info.monsterSpiritStoneDic.find(num);
    if (held == info.monsterSpiritStoneDic.end()) return "1";
    // The drawn stone is added only in Confirm, so the text counts it ahead: 4 held shows 5, and
    // with a requirement of 10 the label reads 5/10.
    return std::to_string(held->second + 1);
}

std::string Lotto::CheckRequimentStone() const {
    const GameDataManager& data = Data();
    if (data.dataInfo.haveMonsterDic.contains(num) || !data.monsterDic.contains(num)) return {};
    return "/" + std::to_string(data.GetMonsterDataDictionary(num).StoneRequirement);
}

void Lotto::Confirm() {
    if (resultAnim) resultAnim->SetTrigger(IDLE_TRIGGER);
    // Worked out again here, so Confirm does not rely on LottoResult having run.
    num = rank * MONSTERS_PER_GRADE + monsterNumber;
    GameDataManager& data = Data();
    DataInfo& info = data.dataInfo;
    UIManager* ui = UIManager::Instance();
    // An owned monster gets no stone; a third of the price is offered back instead, rounded down:
    // 100 paid gives 33. GetReward adds it.
    if (info.haveMonsterDic.contains(num)) {
        const SpriteManager* sprites = SpriteManager::Instance();
        if (ui)
            ui->ShowRewardPopup(std::to_string(currentCost / 3),
                                sprites ? SpriteAt(sprites->shopSprite, DIAMOND_SHOP_ICON) : nullptr,
                                [this] { GetReward(); });
        return;
    }
    const auto held = info.monsterSpiritStoneDic.find(num);
    if (held == info.monsterSpiritStoneDic.end()) {
        info.monsterSpiritStoneDic[num] = 1;
        return;
    }
    const int32_t stones = ++held->second;
    // Reaching the requirement is enough: 4 held becomes 5 and meets a requirement of 5. Declining
    // changes nothing, so the next stone of this monster asks again.
    if (data.monsterDic.contains(num) && stones >= data.GetMonsterDataDictionary(num).StoneRequirement && ui &&
        ui->twoButtonPopup)
        ui->twoButtonPopup->SetTwoButtonPopup(EVOLVE_QUESTION, EVOLVE_YES, EVOLVE_LATER, [this] { PopupCallBack(); },
                                              [] {});
    data.SaveData();
    if (CloudManager* cloud = CloudManager::Instance()) cloud->CloudSave();
}

void Lotto::GetReward() {
    PlayEffect(EffectSoundType::GetBox);
    Data().SetDiamond(currentCost / 3);
}

void Lotto::PopupCallBack() {
    if (AudioManager* audio = AudioManager::Instance()) {
        audio->PlayMainBgm(false, BGMType::Main);
        audio->PlayEvolutionSuccess(true);
    }
    EvolutionEffect* effect = EvolutionEffect::Instance();
    const StatusManager* status = StatusManager::Instance();
    // Without a screen to confirm on, the callback would never run, so the monster is registered
    // directly.
    if (!effect || !status || !Data().monsterDic.contains(num)) {
        Log::Error("Lotto: no evolution result screen; the monster is registered without it");
        RegisterMonster();
        return;
    }
    effect->SetEvolutionEffect(status->CurrentMonster(), Data().GetMonsterDataDictionary(num),
                               [this] { RegisterMonster(); });
}

void Lotto::RegisterMonster() {
    GameDataManager& data = Data();
    // Checked before the quest counters so that an unknown number counts nothing.
    if (!data.monsterDic.contains(num)) {
        Log::Error("Lotto: no monster " + std::to_string(num) + " to register");
        return;
    }
    DataInfo& info = data.dataInfo;
    ++info.questCount[ToIndex(QuestType::GetNewMonster)];
    if (AudioManager* audio = AudioManager::Instance()) {
        audio->PlayEvolutionSuccess(false);
        audio->PlayMainBgm(true, BGMType::Main);
    }
    info.haveMonsterDic[num] = 0;
    // Taken from the size after the insert, so it includes the new monster; the counter above
    // grows by one per registration.
    info.questCount[ToIndex(QuestType::CollectMonster)] = static_cast<int32_t>(info.haveMonsterDic.size());
    if (BattleManager* battle = BattleManager::Instance()) battle->ChangeMonster(data.GetMonsterDataDictionary(num));
    data.SaveData();
    if (CloudManager* cloud = CloudManager::Instance()) cloud->CloudSave();
}

}  // namespace bh
