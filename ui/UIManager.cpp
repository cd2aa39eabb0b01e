#include "ui/UIManager.h"

#include <cstdio>

#include "ads/Admob.h"
#include "core/DefineText.h"
#include "core/GameController.h"
#include "core/GameDataManager.h"
#include "core/SpriteManager.h"
#include "platform/Preferences.h"
#include "ui/Alarm.h"
#include "ui/BossClearRewardPopup.h"
#include "ui/Menu.h"
#include "ui/NumberFormat.h"
#include "ui/RewardPopup.h"
#include "ui/TwoButtonPopup.h"
#include "ui/WarningMessage.h"
#include "online/BackEndChat.h"

namespace bh {
namespace {

constexpr float START_FADE_SECONDS = 2;
// Must agree with the 200 written out in REVIEW_REWARD_TEXT: the popup shows that text, while
// Reward pays this number.
constexpr int64_t REVIEW_REWARD_DIAMONDS = 200;

constexpr std::string_view END_GAME_MESSAGE = "그만 가실건가요?";
constexpr std::string_view END_GAME_YES = "네";
constexpr std::string_view END_GAME_NO = "아니요";
constexpr std::string_view REVIEW_MESSAGE = "재미있게 즐기고 계신가요?\n 리뷰 남겨 주실거죠~?";
constexpr std::string_view REVIEW_YES = "네!";
constexpr std::string_view REVIEW_NO = "핵노잼!";
constexpr std::string_view REVIEW_REWARD_TEXT = "보석 200개";
constexpr std::string_view RETENTION_MESSAGE = "모인 골드\n\n";
constexpr std::string_view RETENTION_YES = "광고 2배 받기";
constexpr std::string_view RETENTION_NO = "그냥 받기";

const Sprite* DropIcon(DropItemType type) {
    const SpriteManager* sprites = SpriteManager::Instance();
    const auto index = static_cast<std::size_t>(ToIndex(type));
    // The cast turns a negative type into a huge index, so this one comparison rejects values on
    // both sides of the range. Callers pass the resulting null on as the popup's icon.
    if (!sprites || index >= sprites->itemDropIcon.size()) return nullptr;
    return sprites->itemDropIcon[index];
}

void AddGold(int64_t amount) {
    // SetGold takes a change, not a new total: the upgrade purchase calls it with the negated
    // price.
    if (GameDataManager* data = GameDataManager::Instance()) data->SetGold(amount);
}

}  // namespace

// --- lifecycle ---

void UIManager::Awake() {
    // Registered here rather than in Start, as LargeNumbers and the other static lookups fall back
    // to defaults or do nothing until the instance is set.
    instance = this;
    numberStyle = GetWorld().Prefs().GetInt(NUMBER_UNITS_KEY, 0) == 1 ? NumberStyle::KoreanUnits : NumberStyle::Grouped;
    if (fadeInOut) fadeInOut->color = Color::Black();  // the scene starts black; the start-up fade reveals it
}

void UIManager::Start() {
    if (GameDataManager* data = GameDataManager::Instance())
        data->onUpdateGoodsUI.Subscribe(
            this, [this](int64_t gold, int64_t diamond) { UpdateGoodsUI(gold, diamond); });
}

void UIManager::OnDestroy() {
    // The subscription holds a lambda that captures this object, so it must be gone before the
    // object is.
    if (GameDataManager* data = GameDataManager::Instance()) data->onUpdateGoodsUI.Unsubscribe(this);
    // Cleared only by the registered manager, so that destroying an older one does not unregister
    // its successor.
    if (instance == this) instance = nullptr;
}

void UIManager::Init() {
    if (const GameDataManager* data = GameDataManager::Instance())
        UpdateGoodsUI(data->GetHaveGold(), data->GetHaveDiamond());
    for (Menu* menu : menuPanels)
        if (menu) menu->Init();
    // Last, so the counters and menus are filled in before the black image starts to clear.
    FadeOut(START_FADE_SECONDS, [this] { GameStart(); });
}

void UIManager::GameStart() {
    if (GameController* controller = GameController::Instance()) controller->IsGamePlaying = true;
}

// --- labels ---

void UIManager::UpdateGoodsUI(int64_t gold, int64_t diamond) {
    if (goldText) AssignAmount(goldText->text, gold, numberStyle);
    if (diamondText) AssignAmount(diamondText->text, diamond, numberStyle);
}

void UIManager::SetNumberStyle(NumberStyle style) {
    // Set before the refreshes below, because the upgrade rows read the style back through
    // LargeNumbers while they rewrite their prices.
    numberStyle = style;
    GetWorld().Prefs().SetInt(NUMBER_UNITS_KEY, style == NumberStyle::KoreanUnits ? 1 : 0);
    if (const GameDataManager* data = GameDataManager::Instance()) UpdateGoodsUI(data->GetHaveGold(), data->GetHaveDiamond());
    if (Menu* upgrade = menuPanels[static_cast<std::size_t>(ToIndex(UIMenuType::Upgrade))]) upgrade->UpdateUI();
}

void UIManager::UpdateWaveUI(int32_t stage, int32_t step) {
    if (!stageText) return;
    // The longest label is 6 + 11 + 3 + 11 = 31 characters, with two eleven-character negative
    // numbers, so 48 holds it and n is the true length of the text.
    char label[48];
    const int n = std::snprintf(label, sizeof label, "Wave  %d - %d", stage, step);
    if (n > 0) stageText->text.assign(label, static_cast<std::size_t>(n));
}

// --- fades ---

void UIManager::FadeIn(float fadeOutTime, Action nextEvent) {
    if (GameController* controller = GameController::Instance()) {
        // FadeInRoutine raises only IsGamePlaying again when it ends; isGameStop stays set until
        // something such as FadeOut clears it.
        controller->isGameStop = true;
        controller->IsGamePlaying = false;
    }
    StartCoroutine(FadeInRoutine(fadeOutTime, std::move(nextEvent)));
}

void UIManager::FadeOut(float fadeOutTime, Action nextEvent) {
    if (GameController* controller = GameController::Instance()) {
        controller->IsGamePlaying = true;
        controller->isGameStop = false;
    }
    StartCoroutine(FadeOutRoutine(fadeOutTime, std::move(nextEvent)));
}

// The alpha moves by frame time / duration each frame; the colour is applied before the clamp and
// once more after the loop, so the last frame shows exactly 1 (or 0). A duration of zero or less
// completes in one step.
Routine UIManager::FadeInRoutine(float fadeOutTime, Action nextEvent) {
    if (Image* image = fadeInOut) {
        // While the fade runs the image takes the touches, so the controls behind it get none.
        image->SetRaycastTarget(true);
        Color color = image->color;
        // Starts from the present alpha, not from 0: an image that is already opaque skips the
        // loop and goes straight to nextEvent.
        float a = color.a;
        while (a < 1) {
            // With a duration of 2 and frames of 0.5 s each step adds 0.25, so a clear image is
            // opaque after four steps.
            a += fadeOutTime > 0 ? GetWorld().DeltaTime() / fadeOutTime : 1;
            color.a = a;
            image->color = color;
            if (a >= 1) a = 1;
            co_await NextFrame{};
        }
        color.a = a;
        image->color = color;
        image->SetRaycastTarget(false);
    }
    if (GameController* controller = GameController::Instance()) controller->IsGamePlaying = true;
    // Runs after the image has let go of touches and play has resumed, so the action can change
    // that state again, for instance by starting the opposite fade. It also runs when no fade
    // image is wired.
    if (nextEvent) nextEvent();
}

Routine UIManager::FadeOutRoutine(float fadeOutTime, Action nextEvent) {
    if (Image* image = fadeInOut) {
        Color color = image->color;
        image->SetRaycastTarget(true);
        float a = color.a;
        while (a > 0) {
            // Mirrors FadeInRoutine: the same step is taken off until the alpha reaches 0.
            a -= fadeOutTime > 0 ? GetWorld().DeltaTime() / fadeOutTime : 1;
            color.a = a;
            image->color = color;
            if (a <= 0) a = 0;
            co_await NextFrame{};
        }
        color.a = a;
        image->color = color;
        image->SetRaycastTarget(false);
    }
    if (GameController* controller = GameController::Instance()) controller->IsGamePlaying = true;
    if (nextEvent) nextEvent();
}

// --- alarm, toast, popups ---

void UIManager::ShowAlarm(std::string_view msg) {
    if (alarm) alarm->ShowAlarm(msg);
}

void UIManager::WarningMessage(WarningType type, bool flag) {
    const auto index = static_cast<std::size_t>(ToIndex(type));
    // The type's number is the index into WARNING_TEXT, so a new warning type needs its text at
    // the same position.
    if (index >= DefineText::WARNING_TEXT.size()) {
        Log::Error("warning type " + std::to_string(ToIndex(type)) + " has no text");
        return;
    }
    if (warningMessage) warningMessage->SetMessage(DefineText::WARNING_TEXT[index], flag);
}

void UIManager::WarningMessage(std::string_view text) {
    if (warningMessage) warningMessage->SetMessage(text, false);
}

void UIManager::ShowRewardPopup(std::string amount, const Sprite* goods, Action callBack) {
    PayOwedGold(owedTicket);  // offline gold the popup still showed is paid, not dropped
    if (rewardPopup) rewardPopup->SetPopup(std::move(amount), goods, std::move(callBack));
}

void UIManager::ShowBossRewardPopup(std::string amount1, std::string amount2, const Sprite* goods1,
                                    const Sprite* goods2, Action callBack) {
    if (bossClearRewardPopup)
        bossClearRewardPopup->SetPopup(std::move(amount1), std::move(amount2), goods1, goods2,
                                       std::move(callBack));
}

void UIManager::EndGamePopup() {
    if (twoButtonPopup)
        twoButtonPopup->SetTwoButtonPopupInFront(END_GAME_MESSAGE, END_GAME_YES, END_GAME_NO,
                                                 [this] { GetWorld().Quit(); }, {});
}

void UIManager::PopupReview() {
    if (twoButtonPopup)
        twoButtonPopup->SetTwoButtonPopup(REVIEW_MESSAGE, REVIEW_YES, REVIEW_NO, [this] { YesReview(); }, {});
}

void UIManager::YesReview() {
    // The reward does not depend on the store page having opened.
    GetWorld().OpenURL(storeUrl);
    ShowRewardPopup(std::string(REVIEW_REWARD_TEXT), DropIcon(DropItemType::Diamond), [this] { Reward(); });
}

void UIManager::Reward() {
    if (GameDataManager* data = GameDataManager::Instance()) data->SetDiamond(REVIEW_REWARD_DIAMONDS);
}

// --- offline gold ---

void UIManager::PopupRetentionGold(int64_t value) {
    // Kept in the field because the answer arrives later, through GetGold or GetRewardAD, which
    // read it from there.
    goldAmount = value;
    if (!twoButtonPopup) return;
    std::string message(RETENTION_MESSAGE);
    // Plain digits (the reward popup shows the grouped form), or the Korean units when chosen.
    message += numberStyle == NumberStyle::KoreanUnits ? FormatKoreanUnits(value) : std::to_string(value);
    twoButtonPopup->SetTwoButtonPopup(
        message, RETENTION_YES, RETENTION_NO, [this] { GetAdGold(); }, [this] { GetGold(); });
    // Read after the question has been put, so that it identifies this question.
    // PendingRetentionGold compares it later.
    retentionRequest = twoButtonPopup->Requests();
}

int64_t UIManager::PendingRetentionGold() const {
    // The yes/no popup is shared with the review and quit questions. A different request number
    // means that it now shows another question, so the offline gold no longer counts as pending.
    const bool asking = twoButtonPopup && twoButtonPopup->IsShown() && twoButtonPopup->Requests() == retentionRequest;
    return asking ? goldAmount : 0;
}

// An offer answered with "그냥 받기" (or its video watched) becomes the reward popup's one owed
// reward: pressing the popup pays it, and so does another reward taking the popup's place before
// the press, so a later offer never loses or repeats an earlier one. `goldAmount` stays the amount
// of the offer on screen; nothing a reward popup runs writes it.
void UIManager::OweRetentionGold(int64_t amount) {
    if (!rewardPopup) return;  // nowhere to show it: nothing is taken
    const uint64_t ticket = ++owedTicket;
    owedGold = amount;
    owedPaid = false;
    rewardPopup->SetPopup(FormatAmount(amount, numberStyle), DropIcon(DropItemType::Gold),
                          [this, ticket] { PayOwedGold(ticket); });
}

void UIManager::PayOwedGold(uint64_t ticket) {
    if (owedPaid || ticket != owedTicket) return;
    owedPaid = true;
    AddGold(owedGold);
}

void UIManager::GetGold() {
    PayOwedGold(owedTicket);  // a reward still waiting in the popup this one replaces
    OweRetentionGold(goldAmount);
}

void UIManager::Confirm() { PayOwedGold(owedTicket); }

void UIManager::GetAdGold() {
    // The video pays twice the offer answered now, whatever is offered by the time it ends.
    videoGold = goldAmount;
    // Without an ad network no video can play, which is the case of a video that yields no
    // reward: the offline gold is not paid. The Admob outlives this scene and keeps the action, so
    // the action finds the UI manager when it runs.
    Admob* admob = Admob::Instance();
    if (!admob) {
        Log::Info("rewarded video unavailable (no ad network): offline gold not paid");
        return;
    }
    admob->AdmobShow([] {
        if (UIManager* ui = UIManager::Instance()) ui->GetRewardAD();
    });
}

void UIManager::GetRewardAD() {
    if (!videoGold) return;  // no video answered an offer, or its reward was shown already
    const int64_t amount = 2 * *videoGold;
    videoGold.reset();
    PayOwedGold(owedTicket);
    OweRetentionGold(amount);
}

void UIManager::ConfirmAd() { PayOwedGold(owedTicket); }

// --- panels and small controls ---

void UIManager::LoadingAdMessage(bool active) {
    if (loadingMessagePanel) loadingMessagePanel->SetActive(active);
}

void UIManager::EnableCriticalLect() {
    if (criticalRectAnim) criticalRectAnim->SetTrigger(CRITICAL_TRIGGER);
}

void UIManager::ActiveAutoAttackButton(bool active) {
    if (!autoAttackCanvasGroup) return;
    // The button is hidden by its alpha, not deactivated, so touch blocking has to change along
    // with it or the invisible button would still catch touches.
    autoAttackCanvasGroup->SetBlocksRaycasts(active);
    autoAttackCanvasGroup->alpha = active ? 1 : 0;
}

bool UIManager::IsLiveObject(const GameObject* object) const {
    if (!object) return false;
    bool found = false;
    // Only addresses are compared and the argument is never dereferenced, which is what allows a
    // pointer to a destroyed object to be passed. The callback cannot stop the walk, so found
    // carries an earlier match through to the end.
    GetWorld().ForEachObject([&](const GameObject& o) { found = found || &o == object; });
    return found;
}

void UIManager::ActiveBuffPanel(bool active) {
    if (IsLiveObject(buffPanel)) buffPanel->SetActive(active);
}

void UIManager::OpenLotto() {
    if (lottoPanel) lottoPanel->SetActive(true);
}

void UIManager::CloseAllMenuPanel() {
    for (Menu* menu : menuPanels)
        if (menu) menu->CloseUI();
}

void UIManager::ShowChatUI() {
    if (BackEndChat* chat = BackEndChat::Instance()) chat->OpenChatUI();
    // Toggles: a call while the panel is active hides it, although OpenChatUI is called in both
    // cases.
    if (chatPanel) chatPanel->SetActive(!chatPanel->ActiveSelf());
}

}  // namespace bh
