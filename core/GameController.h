// The game scene's controller: runs the start-up sequence (load the player state and the monster
// table, initialise the managers, then the tutorial on the first run or the offline-gold offer on
// later runs), keeps the repeating refresh and save calls alive, owns the flags every battle routine
// consults, raises the automatic box-collection and auto-skill events, and saves when the
// application quits. When the application goes to the background it saves, and when it comes back
// after more than a minute it offers the offline gold for the time away by the start-up's rules,
// through the same popup. It does not own the player state (the data manager does).
#pragma once

#include <cstdint>
#include <optional>

#include "engine/World.h"

#include "engine/Engine.h"

namespace bh {

class Tutorial;

class GameController : public Behaviour {
public:
    static GameController* Instance() { return instance; }

    GameController();

    Canvas* mainCanvas = nullptr;
    bh::Tutorial* Tutorial = nullptr;  // the first-run tutorial; null once it is gone
    Event<bool> onAutoCollectBoxes;
    Event<> onAutoSkillTick;
    bool isPlayTutorial = false;
    bool IsGamePlaying = false;
    bool isAutoBox = false;
    bool isBoostAutoAttack = false;
    bool isGameStop = false;

    bool IsBoostAutoAttack() const { return isBoostAutoAttack; }
    bool IsGameStop() const { return isGameStop; }
    // A battle routine acts only while this holds.
    bool IsBattleRunning() const { return IsGamePlaying && !isGameStop; }

    void EnableMainCanvas(bool enable);
    void RefreshCostAndReward();
    void AutoSaveGameData();
    Routine CheckLoad();
    void StartAutoSkill(bool flag);
    void CheckAutoDrop();
    void CheckAutoSkill();
    void RetentionGold();
    void Review();
    // The ranking's score: the highest stage the player has cleared (1-based), written to the
    // player's "Score" row when it rose, at most once a minute, once the row's key is known (a rise
    // held back is written by the next call after it, or by the next auto-save). Called after each boss victory and by
    // the score update of the ranking (whose own call here is ignored). Nothing while logged out.
    void UpdateHighScore();
    // The ranking's row was given `stage` by another path (the sign-in, a new nickname): a rise up to
    // it is not written again. The once-a-minute bound counts the boss victories' writes only.
    void NoteHighScoreWritten(int32_t stage);
    // A boss of stage `stageNumber` (1-based) was beaten; then UpdateHighScore().
    void NoteStageCleared(int32_t stageNumber);
    int32_t HighestClearedStage() const { return highestClearedStage; }
    static constexpr double HIGH_SCORE_INTERVAL = 60.0;  // seconds of world time between two writes
    // Hook of the ranking: called when the ranking has been fetched or found current. It does nothing.
    void ShowScore() {}

    // What the start-up did, for the headless report and tests.
    bool StartupFinished() const { return startupFinished; }
    // The amount the offline-gold popup was opened with; empty on a first run.
    std::optional<int64_t> OfflineGoldOffer() const { return offlineGoldOffer; }
    int32_t ReviewPromptsShown() const { return reviewPromptsShown; }

    // Offline gold: `baseGold` × the multiplier for the time away (1 under an hour, whole tenths of
    // an hour above, at most 8 hours counted).
    static int64_t OfflineGoldMultiplier(double hoursAway);
    // Away from the screen (in the background) for longer than this, either way of the clock, earns
    // offline gold on return.
    static constexpr std::chrono::seconds RESUME_OFFER_AFTER{60};
    // How often the offline-gold popup was opened on a return from the background.
    int32_t ResumeOffersShown() const { return resumeOffersShown; }

protected:
    void Awake() override;
    void Start() override;
    void OnDestroy() override;
    void OnApplicationQuit() override;
    void OnApplicationPause(bool paused) override;
    void Update() override;

private:
    Routine StartUp();
    // The offline gold since `saveTime`, added to `pending` (an offer still waiting for its answer).
    void OfferOfflineGold(int64_t pending);

    static inline GameController* instance = nullptr;
    bool startupFinished = false;
    std::optional<int64_t> offlineGoldOffer;
    int32_t reviewPromptsShown = 0;
    int32_t resumeOffersShown = 0;
    // The clock of the save time (never the world's frame time): when the last frame ran, and when
    // the application went to the background (the last frame before it, as a machine that slept
    // reports its pause only on waking).
    std::optional<GameClock::TimePoint> lastFrameAt;
    std::optional<GameClock::TimePoint> pausedAt;
    int32_t highestClearedStage = 0;
    int32_t highScoreWritten = 0;
    std::optional<double> highScoreWrittenAt;
    bool highScorePending = false;
    bool writingHighScore = false;
};

}  // namespace bh
