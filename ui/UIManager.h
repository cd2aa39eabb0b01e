// The single channel through which game logic shows things on the main screen's overlay: the gold,
// diamond and wave labels, the fades between battle modes, the alarm banner, the warning toast, the
// reward, boss-reward and yes/no popups, the quit, review and offline-gold flows, the critical-hit
// flash and the menu panels. It owns no game rules: popups run the callbacks their callers supply,
// and the rewards it grants itself go through the data manager's currency operations. It also keeps
// the player's choice of how large amounts are written (grouped digits or Korean units), stored in
// the preference store and read by every label that shows goods, prices, damage or rewards.
#pragma once

#include <array>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

#include "core/Enums.h"
#include "core/GameSettings.h"
#include "engine/Engine.h"
#include "ui/NumberFormat.h"

namespace bh {

class Menu;
class Alarm;
class RewardPopup;
class BossClearRewardPopup;
class TwoButtonPopup;
class WarningMessage;

using Action = std::function<void()>;

class UIManager : public Behaviour {
public:
    static UIManager* Instance() { return instance; }
    static constexpr std::string_view CRITICAL_TRIGGER = "Critical";
    // Preference key of the number style: 1 for Korean units; absent or 0, grouped digits.
    static constexpr std::string_view NUMBER_UNITS_KEY = "KoreanNumberUnits";

    // How large amounts are written now: the grouped form without a UI manager.
    static NumberStyle LargeNumbers() { return instance ? instance->numberStyle : NumberStyle::Grouped; }
    // Stores the choice and rewrites the goods counters and the upgrade prices at once; damage
    // numbers and rewards take it from their next showing.
    void SetNumberStyle(NumberStyle style);

    Text* stageText = nullptr;
    Text* goldText = nullptr;
    Text* diamondText = nullptr;
    Image* fadeInOut = nullptr;
    std::array<Menu*, UI_MENU_TYPE_COUNT> menuPanels{};
    Alarm* alarm = nullptr;
    RewardPopup* rewardPopup = nullptr;
    BossClearRewardPopup* bossClearRewardPopup = nullptr;
    TwoButtonPopup* twoButtonPopup = nullptr;
    bh::WarningMessage* warningMessage = nullptr;
    GameObject* lottoPanel = nullptr;
    GameObject* loadingMessagePanel = nullptr;
    GameObject* buffPanel = nullptr;  // the buff bar; may be absent
    std::string storeUrl{DEFAULT_STORE_URL};  // the store page the review flow opens (the game's settings)
    int64_t goldAmount = 0;
    CanvasGroup* autoAttackCanvasGroup = nullptr;
    Animator* criticalRectAnim = nullptr;
    GameObject* chatPanel = nullptr;

    void Init();
    void GameStart();
    void UpdateGoodsUI(int64_t gold, int64_t diamond);
    void UpdateWaveUI(int32_t stage, int32_t step);
    void FadeIn(float fadeOutTime, Action nextEvent = {});
    void FadeOut(float fadeOutTime, Action nextEvent = {});
    void ShowAlarm(std::string_view msg);
    void WarningMessage(WarningType type, bool flag);
    // A refusal with a text of its own: the red toast and the refusal sound.
    void WarningMessage(std::string_view text);
    void ShowRewardPopup(std::string amount, const Sprite* goods, Action callBack);
    void ShowBossRewardPopup(std::string amount1, std::string amount2, const Sprite* goods1, const Sprite* goods2,
                             Action callBack);
    void EndGamePopup();
    void PopupReview();
    void YesReview();
    void Reward();
    void PopupRetentionGold(int64_t value);
    // The offline gold of a question that is still on screen unanswered; 0 when there is none.
    int64_t PendingRetentionGold() const;
    // The offline-gold steps. Each offer pays its own amount exactly once, whatever order the
    // popups are answered in: "그냥 받기" owes the offer on screen; "광고 2배 받기" keeps it for the
    // video, whose reward (GetRewardAD) owes twice it; Confirm and ConfirmAd pay what is owed.
    void GetAdGold();
    void GetGold();
    void Confirm();
    void GetRewardAD();
    void ConfirmAd();
    void LoadingAdMessage(bool active);
    void EnableCriticalLect();
    void ActiveAutoAttackButton(bool active);
    void ActiveBuffPanel(bool active);
    void OpenLotto();
    void CloseAllMenuPanel();
    void ShowChatUI();

protected:
    void Awake() override;
    void Start() override;
    void OnDestroy() override;

private:
    Routine FadeInRoutine(float fadeOutTime, Action nextEvent);
    Routine FadeOutRoutine(float fadeOutTime, Action nextEvent);
    // The buff bar may have been destroyed since it was wired: true only for a live object.
    bool IsLiveObject(const GameObject* object) const;

    // Shows `amount` of offline gold in the reward popup as the one reward it owes.
    void OweRetentionGold(int64_t amount);
    // Pays the owed offline gold of `ticket` if it is the current one and not yet paid.
    void PayOwedGold(uint64_t ticket);

    static inline UIManager* instance = nullptr;
    uint64_t retentionRequest = 0;  // the yes/no popup's request that asked about the offline gold
    NumberStyle numberStyle = NumberStyle::Grouped;
    // The offline gold the reward popup shows and owes: paid once, by its press or when another
    // reward takes the popup's place. The ticket tells a press of a replaced popup from the current.
    int64_t owedGold = 0;
    uint64_t owedTicket = 0;
    bool owedPaid = true;
    // The offer answered with a video, paid twice by the video's reward (once).
    std::optional<int64_t> videoGold;
};

}  // namespace bh
