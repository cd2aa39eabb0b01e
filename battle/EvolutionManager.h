// The opponent of the evolution battle: the monsters of one challenge row (three, two for the last
// row), fought one after another, each with its own health and 20 seconds. It takes one waiting hit
// at a time (later hits are lost until it is processed), every processed hit takes twice its damage,
// and each monster beaten pays one reward: its evolution stone, gold or diamonds. Enough stones offer
// evolving into that monster on the spot. The battle ends when the time runs out, the row is done or
// the player gives up, and hands the field back to the battle manager. Switching the field between
// modes is the battle manager's; the popups and the result screen only run the callbacks given here.
#pragma once

#include <cstdint>

#include "battle/Enemy.h"
#include "engine/Engine.h"

namespace bh {

class Monster;

class EvolutionManager : public Enemy {
public:
    static EvolutionManager* Instance() { return instance; }
    static constexpr int32_t ROW_LENGTH = 3;
    static constexpr int32_t LAST_ROW_START = 34;  // the last row holds monsters 34 and 35 only
    static constexpr int32_t GOLD_REWARD_KILLS = 5;
    static constexpr int32_t GOLD_REWARD_CHANCE = 80;  // percent; the rest pay diamonds
    static constexpr float FLASH_TIME = 0.05f;  // the white lasts two frames at 40 fps
    static constexpr float FLASH_GAP = 0.3f;    // a hit sooner after the last flash shakes without one
    static constexpr const char* EVOLVE_QUESTION = "진화할래용?";

    EvolutionManager();

    const Monster* evolutionMonster = nullptr;
    int32_t grade = 0;     // index of the monster being fought
    int32_t maxGrade = 0;  // first index past the row
    float killtime = 20;
    float time = 0;
    Text* timerText = nullptr;
    Image* timerImage = nullptr;
    BoxCollider2D* box2D = nullptr;

    // Prepares the battle against the row that starts with `evol`.
    void InitEvolution(const Monster& evol);
    void StartEvolutionTimer();
    void GiveUpEvolution();
    void SetEvolMonster(const Monster& evol);
    // Accepts one hit unless one is waiting, the monster is beaten or the battle is ending.
    void Hit(Vector3 hitPos, bool critical) override;
    // The base damage, then the same damage once more: a hit takes twice the number it shows.
    void HitCount() override;
    void Die() override;
    void ReturnColor();
    void PopupReward();
    void GetStone();
    void GetGold();
    void GetReward();
    void PopupCallBack();
    void RegisterMonster();
    void NextEvolution();
    void ReturnBattleMode();
    Routine DoTimer();

    // The reward of beating monster `index` with diamonds: index / 2 + 1.
    static int32_t DiamondReward(int32_t index) { return index / 2 + 1; }
    bool IsTimerRunning() const;

protected:
    void Awake() override;
    void OnDestroy() override;

private:
    SpriteRenderer* Look() const { return spriteRen.empty() ? nullptr : spriteRen.back(); }
    void ShowHealth();
    void ShowTime(float seconds);

    static inline EvolutionManager* instance = nullptr;
    RoutineId timer = 0;
    double lastFlashAt = -1;  // world time of the last white flash
};

}  // namespace bh
