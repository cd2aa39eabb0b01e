// A scripted player of the whole game, the simulator's and the headless run's: from the title's
// start button through the first-run tutorial to a chosen strategy afterwards. It acts only by
// touches through its hand (taps on the scene's buttons, on the battle field and on gold boxes) and
// decides from what the screen shows; it reads the game's state the way a player reads the screen
// and never writes it. Acting is split into moves the strategies combine: answering popups,
// fighting, and errands (a short run of taps through a menu, such as buying upgrades).
// The tally counts what the player saw happen.
#pragma once

#include <array>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "core/Enums.h"
#include "engine/Engine.h"
#include "play/PlayerScreen.h"

namespace bh {

class Strategy;
class GameDataManager;

enum class StrategyKind { Idle, Active };

// The choices of the active strategy.
struct ActiveSettings {
    double tapsPerSecond = 10;       // field taps (the attack gate allows one per 0.1 s)
    double challengeAfter = 30;      // seconds in the endless wave before the boss is challenged again
    double errandEvery = 2;          // seconds between looks at the menus
    double evolutionRetry = 120;     // seconds before a lost evolution row is tried again
    int32_t lottoReserve = 30;       // diamonds kept back from the lotto for the evolution rows
};

inline constexpr int32_t MONSTER_COUNT = 36;

struct PlayerTally {
    double startShownAt = -1;      // the title's start button, simulated seconds
    double startPressedAt = -1;
    int32_t bossesBeaten = 0;
    int32_t bossesFailed = 0;
    int32_t evolutionBattles = 0;  // rows entered
    int32_t upgradesBought = 0;
    int32_t questsClaimed = 0;
    int32_t lottoDraws = 0;
    int32_t buffsUsed = 0;
    bool offlineGoldTaken = false;
    double tutorialEndedAt = -1;   // simulated seconds; -1 while it runs or when there was none
    double lastProgressAt = 0;     // the last new stage or upgrade
    double longestStall = 0;       // longest stretch without either, seconds
    // By monster index: the Power level at which it was first beaten in an evolution battle, -1 never.
    std::array<int32_t, MONSTER_COUNT> firstBeatenAtPower = [] {
        std::array<int32_t, MONSTER_COUNT> a{};
        a.fill(-1);
        return a;
    }();
};

class ScriptedPlayer {
public:
    ScriptedPlayer(World& world, Hand& hand, StrategyKind kind, ActiveSettings settings = {});
    ~ScriptedPlayer();
    ScriptedPlayer(const ScriptedPlayer&) = delete;
    ScriptedPlayer& operator=(const ScriptedPlayer&) = delete;

    // Once before every frame: at most one touch.
    void Act();
    // Once after every frame: counts what the screen showed.
    void Observe();

    const PlayerTally& Tally() const { return tally; }
    StrategyKind Kind() const { return kind; }
    const ActiveSettings& Settings() const { return settings; }
    World& GetWorld() { return world; }
    PlayerScreen& Screen() { return screen; }

    // --- moves, for the strategies ---
    // The battle of the game scene runs (no popup holds it, no fade).
    bool BattleRunning() const;
    bool InEvolutionBattle() const;
    // Taps the field at `tapsPerSecond` (0: never) and, with `collectBoxes`, picks up gold boxes by
    // touch; challenges the boss again after `challengeAfter` seconds of the endless wave (< 0: never).
    void Fight(double tapsPerSecond, bool collectBoxes, double challengeAfter);
    // Switches the automatic attack on when it is off and the toggle is on screen.
    bool EnsureAutoAttack();
    // Uses one held buff item of each kind whose buff is not running; true when it tapped.
    bool UseBuffs();
    // The cheapest upgrade the gold pays for (only `onlyType` when given), or null.
    class UpgradePanel* CheapestAffordableUpgrade(int32_t onlyType = -1) const;
    bool AnyQuestClaimable() const;
    // The evolution rows on screen: the highest whose recommended level the Power level has reached,
    // that the diamonds pay for and that still holds a monster not owned; -1 when none.
    int32_t EvolutionRowToPlay() const;
    int32_t PowerLevel() const;

    // Errands: a run of taps through a menu; one at a time.
    bool ErrandRunning() const { return !errand.empty(); }
    void StartUpgradeErrand(int32_t onlyType = -1, int32_t maxPurchases = 50);
    void StartQuestErrand();
    void StartEvolutionErrand(int32_t row);
    void StartLottoErrand();

private:
    enum class StepResult { Wait, Next, Abort };
    using Step = std::function<StepResult()>;
    struct ErrandStep {
        Step step;
        double timeout;
    };

    void ActInGame();
    bool AnswerPopups();
    void PlayTutorial();
    void StepErrand();
    void AbortErrand();
    void StartErrand(std::vector<ErrandStep> steps);
    ErrandStep TapStep(std::string name, double timeout = 10);
    ErrandStep WaitStep(std::function<bool()> done, double timeout = 10);
    bool PopupOpened(const class Animator* anim) const;
    GameDataManager* Data() const;

    World& world;
    StrategyKind kind;
    ActiveSettings settings;
    PlayerScreen screen;
    std::unique_ptr<Strategy> strategy;
    PlayerTally tally;

    std::vector<ErrandStep> errand;
    std::size_t errandAt = 0;
    double stepStartedAt = 0;

    double nextFieldTapAt = 0;
    double endlessSince = -1;
    double lastEvolutionTry = -1e9;
    double confirmedAt = -1e9;

    // Observation
    int32_t seenWave = -1;
    int32_t seenStage = -1;
    int32_t seenUpgradeSum = -1;
    bool seenEndless = false;
    bool sawTutorial = false;
    int32_t seenEvolutionKills = -1;
};

}  // namespace bh
