// The lotto panel: a diamond-priced draw of a random monster. A draw takes the price at once, picks
// a grade with fixed odds and then a position within it, and the panel's animation reveals the
// result. Confirming applies it: a stone of a monster not owned yet (with an offer to evolve once
// the stones reach the requirement) or, for a monster already owned, a third of the price back.
// How the panel opens and closes and how its animation looks are the scene's.
#pragma once

#include <array>
#include <cstdint>
#include <string>
#include <string_view>

#include "engine/Engine.h"

namespace bh {

class Lotto : public Behaviour {
public:
    static constexpr std::string_view DRAW_TRIGGER = "Lotto";
    static constexpr std::string_view IDLE_TRIGGER = "Idle";
    static constexpr std::string_view ODDS_TEXT =
        "일반 40 %\n<color=#2BCB29>고급 36 %</color>\n<color=#F1AF28>희귀 17 % </color>\n<color=#F15828>전설 7 %</color>";
    static constexpr std::string_view EVOLVE_QUESTION = "진화할래용?";
    static constexpr std::string_view EVOLVE_YES = "네";
    static constexpr std::string_view EVOLVE_LATER = "나중에요";
    static constexpr int32_t MONSTERS_PER_GRADE = 10;

    Lotto();

    int32_t priceNormal = 150;
    int32_t rank = 0;
    int32_t monsterNumber = 0;
    Button* normalButton = nullptr;
    Button* confirmButton = nullptr;
    Image* resultMonsterCardImage = nullptr;
    Text* resultMonsterInfoText = nullptr;
    Text* probablityInfoText = nullptr;
    int32_t num = 0;
    int32_t currentCost = 0;
    Animator* resultAnim = nullptr;                // the panel's own, taken at creation
    std::array<int32_t, 3> normalData{60, 24, 7};  // grade thresholds: a draw above data[i] is grade i

    // The grade name shown on the result, by rank; empty for any other value.
    static std::string_view GradeName(int32_t grade);

    void Normal();
    bool CheckHaveDiamond(int32_t amount);
    void CalcRandomMonster(const std::array<int32_t, 3>& data);
    void LottoResult();
    void ShotSound();
    std::string CheckHaveMonsterSpiritStone();
    std::string CheckRequimentStone() const;
    void Confirm();
    void GetReward();
    void PopupCallBack();
    void RegisterMonster();

protected:
    void Awake() override;
    void Start() override;
};

}  // namespace bh
