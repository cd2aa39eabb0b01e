#include "play/Scenarios.h"

#include <algorithm>
#include <chrono>
#include <string_view>

#include "battle/BattleManager.h"
#include "core/GameController.h"
#include "core/GameDataManager.h"
#include "core/DefineConst.h"
#include "core/Enums.h"
#include "core/StartScene.h"
#include "platform/Preferences.h"
#include "scenes/Scenes.h"
#include "play/PlayerScreen.h"
#include "ui/Evolution.h"
#include "ui/Tutorial.h"
#include "ui/TwoButtonPopup.h"
#include "ui/UIManager.h"

namespace bh {

namespace {

constexpr Vector2 FIELD_POINT{700, 460};  // over the attack area, clear of every widget
constexpr double FIELD_TAP_SECONDS = 0.12;
constexpr const char* BACK_KEY = "<back>";  // a step that presses the back key instead of a button
constexpr std::string_view TYPE_STEP = "<type>";  // "<type>text": a step that types into the focused field
constexpr std::string_view NICKNAME_STEP = "바다왕";  // the nickname step types the settings' nickname

struct Step {
    std::string button;
    double after;  // seconds after the previous step (the first: after the battle started)
};

struct Plan {
    ScenarioInfo info;
    bool pressStart = true;
    bool fightBefore = true;  // play the battle until the steps begin
    bool fightAfter = true;   // and after they are done
    std::vector<Step> steps;
};

const std::vector<Plan>& Plans() {
    static const std::vector<Plan> plans{
        {{"title", "the title with its start button", false, 0}, false, false, false, {}},
        {{"story", "the first start: the tutorial's story", true, 0}, true, false, false, {}},
        {{"battle", "the battle, tapped and with the automatic attack", false, 0}, true, true, true, {}},
        {{"boss", "the battle until the boss of the first stage", false, 0}, true, true, true, {}},
        {{"upgrade", "the upgrade menu", false, 0}, true, true, false, {{"UpgradeButton", 4}}},
        {{"evolution", "the evolution menu", false, 1000}, true, true, false, {{"EvolutionButton", 4}}},
        {{"document", "the monster collection", false, 0}, true, true, false, {{"DocumentButton", 4}}},
        {{"shop", "the shop", false, 0}, true, true, false, {{"ShopButton", 4}}},
        {{"option", "the options", false, 0}, true, true, false, {{"OptionButton", 4}}},
        {{"quest", "the quests", false, 0}, true, true, false, {{"QuestButton", 4}}},
        {{"evolution-battle", "an evolution battle, challenged from the evolution menu", false, 1000},
         true,
         true,
         true,
         {{"EvolutionButton", 3}, {"EvolutionGoButton0", 0.6}}},
        {{"quit", "the battle left with the back key and the quit question's yes", false, 0},
         true,
         true,
         false,
         {{BACK_KEY, 2}, {"YesButton", 0.5}}},
        {{"late", "a returning player far on: top power and critical levels at stage 491", false, 0, true},
         true,
         true,
         true,
         {}},
        {{"lotto", "a lotto draw from the collection screen", false, 1000},
         true,
         true,
         false,
         {{"DocumentButton", 3}, {"DocumentLottoButton", 0.6}, {"LottoDrawButton", 0.8}}},
        {{"login", "the login panel", false, 0}, true, true, false, {{"OnlineButton", 4}, {"LoginButton", 0.3}}},
        {{"nickname", "signed in with the games account, a nickname typed and checked", false, 0},
         true,
         true,
         false,
         {{"OnlineButton", 3}, {"LoginButton", 0.3}, {"GPGSLoginButton", 0.5}, {"NickNameInput", 1}, {"<type>바다왕", 0.3},
          {"NickNameCheckButton", 0.5}}},
        {{"ranking", "signed in and named, the ranking opened twice (the first loading until its rows arrive)",
          false, 0},
         true,
         true,
         false,
         {{"OnlineButton", 3}, {"LoginButton", 0.3}, {"GPGSLoginButton", 0.5}, {"NickNameInput", 1},
          {"<type>바다왕", 0.3}, {"NickNameCheckButton", 0.5}, {"NickNameConfirmButton", 0.5}, {"OnlineButton", 1},
          {"RankButton", 0.3}, {"RankPopWindowCloseButton", 1}, {"OnlineButton", 1}, {"RankButton", 0.3}}},
        {{"chat", "signed in and named, a line sent in the public channel", false, 0},
         true,
         true,
         false,
         {{"OnlineButton", 3}, {"LoginButton", 0.3}, {"GPGSLoginButton", 0.5}, {"NickNameInput", 1},
          {"<type>바다왕", 0.3}, {"NickNameCheckButton", 0.5}, {"NickNameConfirmButton", 0.5}, {"OnlineButton", 1},
          {"ChatButton", 0.3}, {"ChatInput", 1},
          {"<type>안녕하세요!", 0.3}, {"ChatSendButton", 0.5}}},
        {{"coupon", "signed in, a coupon typed and used", false, 0},
         true,
         true,
         false,
         {{"OnlineButton", 3}, {"LoginButton", 0.3}, {"GPGSLoginButton", 0.5}, {"NickNameInput", 1},
          {"<type>바다왕", 0.3}, {"NickNameCheckButton", 0.5}, {"NickNameConfirmButton", 0.5}, {"OnlineButton", 1},
          {"CouponButton", 0.3}, {"CouponInput", 1},
          {"<type>BRINEHULK2026", 0.3}, {"CouponUseButton", 0.5}}},
    };
    return plans;
}

class PlannedScenario final : public Scenario {
public:
    PlannedScenario(const Plan& p, const ScenarioSettings& s) : Scenario(p.info), plan(p), settings(s) {}

    bool PressesStart() const override { return plan.pressStart; }

protected:
    bool Goal(World& world) override {
        if (next < plan.steps.size()) {
            const Step& step = plan.steps[next];
            const bool back = step.button == BACK_KEY;
            const bool typing = std::string_view(step.button).starts_with(TYPE_STEP);
            const bool due = world.Time() - lastStepAt >= step.after;
            if (back && due) PressBack();
            if (typing && due) TypeText(Typed(std::string_view(step.button).substr(TYPE_STEP.size())));
            if (due && (back || typing || Press(world, step.button))) {
                ++next;
                lastStepAt = world.Time();
                return true;
            }
            return plan.fightBefore && Fight(world);
        }
        return plan.fightAfter && Fight(world);
    }

    bool AnswersPopup() const override {
        return next < plan.steps.size() &&
               (plan.steps[next].button == "YesButton" || plan.steps[next].button == "NoButton");
    }
    void BattleStarted(double at) override {
        if (lastStepAt < 0) lastStepAt = at;
    }

private:
    // The nickname step types the one the settings name (when they name one).
    std::string_view Typed(std::string_view text) const {
        return text == NICKNAME_STEP && !settings.nickname.empty() ? std::string_view(settings.nickname) : text;
    }

    const Plan& plan;
    ScenarioSettings settings;
    std::size_t next = 0;
    double lastStepAt = -1;
};

// A first start played as a new player would: the story read to its end, the tutorial's steps
// played until it asks for the power upgrade, and the upgrade menu opened.
class TutorialScenario final : public Scenario {
public:
    TutorialScenario()
        : Scenario({"tutorial", "a first start played until the tutorial's power-up step, upgrade menu open", true, 0}) {}

protected:
    bool BeforeBattle(World& world) override {
        if (world.Time() - lastContinue < CONTINUE_SECONDS) return false;
        if (!Press(world, "TutorialContinueButton")) return false;
        lastContinue = world.Time();
        return true;
    }
    bool Goal(World& world) override {
        if (opened) return false;
        if (TutorialAt(TutorialState::PowerUp)) {
            if (world.Time() - sinceStep < 1) return false;  // a person reads the instruction first
            opened = Press(world, "UpgradeButton");
            return opened;
        }
        sinceStep = world.Time();
        return Fight(world);
    }

private:
    static constexpr double CONTINUE_SECONDS = 0.4;
    double lastContinue = -1;
    double sinceStep = 0;
    bool opened = false;
};

// A whole first play: the story, then every step of the tutorial as its instruction asks (the
// bosses challenged again when they escape, the power upgrade bought, the first evolution row
// fought with fast taps until a monster is won, the evolve offer taken, the automatic attack
// switched on), its reward taken, and the battle played on after it. As a player would, it takes
// the evolution fight at the Power level the row recommends, the battle's gold going into the
// power upgrade until then, and after a lost fight at one level more.
class FirstPlayScenario final : public Scenario {
public:
    FirstPlayScenario()
        : Scenario({"first-play", "a first start played through the whole tutorial to its reward, then the battle", true, 0}) {}

protected:
    bool BeforeBattle(World& world) override {
        if (world.Time() - lastContinue < CONTINUE_SECONDS) return false;
        if (!Press(world, "TutorialContinueButton")) return false;
        lastContinue = world.Time();
        return true;
    }
    bool AnswersPopup() const override { return TutorialAt(TutorialState::Evolution) != nullptr; }
    bool Goal(World& world) override {
        const GameController* controller = GameController::Instance();
        const Tutorial* tutorial = controller ? controller->Tutorial : nullptr;
        const TutorialState state = tutorial ? tutorial->tutorialState : TutorialState::End;
        if (state != lastState) {
            lastState = state;
            sinceStep = world.Time();
        }
        const BattleManager* battle = BattleManager::Instance();
        const bool inEvolution = battle && battle->battleMode == BattleMode::Evolution;
        if (wasInEvolution && !inEvolution && state == TutorialState::Evolution) wantLevel = PowerLevel() + 1;
        wasInEvolution = inEvolution;
        if (world.Time() - lastPress < PRESS_SECONDS) return Fight(world);
        const bool read = world.Time() - sinceStep >= READ_SECONDS;  // a person reads the instruction first
        const auto press = [&](std::string_view name) {
            if (!Press(world, name)) return false;
            lastPress = world.Time();
            return true;
        };
        if (state == TutorialState::Evolution && press("YesButton")) return true;
        if (press("EvolutionConfirmButton")) return true;
        switch (state) {
            case TutorialState::PowerUp:
                if (read && (press("UpgradeBuyButton0") || press("UpgradeButton"))) return true;
                break;
            case TutorialState::Evolution: {
                // The fight is taken at the Power level its row recommends: until then the battle's
                // gold goes into the power upgrade; after a fight lost for want of power, one level more.
                const GameDataManager* data = GameDataManager::Instance();
                const bool affordable = data && data->GetHaveGold() >= data->LoadMonsterUpgradeCost(PowerLevel());
                const bool ready = PowerLevel() >= std::max(RecommendedPower(), wantLevel);
                if (read && !ready && affordable && (press("UpgradeBuyButton0") || press("UpgradeButton"))) return true;
                if (read && ready && (press("EvolutionGoButton0") || press("EvolutionButton"))) return true;
                break;
            }
            default: break;
        }
        // A menu left open by the step before (the upgrade menu after the power upgrade).
        if (press("UpgradeCloseButton") || press("ChallengeBossButton")) return true;
        return Fight(world);
    }

private:
    static constexpr double CONTINUE_SECONDS = 0.4;
    static constexpr double READ_SECONDS = 1;
    static constexpr double PRESS_SECONDS = 0.5;
    double lastContinue = -1;
    double sinceStep = 0;
    double lastPress = -1;
    // The lower end of the first evolution row's recommendation, read from the evolution menu.
    static int32_t RecommendedPower() {
        const UIManager* ui = UIManager::Instance();
        const auto* menu = ui ? dynamic_cast<const Evolution*>(ui->menuPanels[static_cast<std::size_t>(ToIndex(UIMenuType::Eveolution))]) : nullptr;
        const EvolutionPanel* row = menu && !menu->evolutionPanels.empty() ? menu->evolutionPanels.front() : nullptr;
        return row && row->recommandText ? RecommendedLevel(row->recommandText->text) : 0;
    }

    static int32_t PowerLevel() {
        const GameDataManager* data = GameDataManager::Instance();
        return data ? data->dataInfo.upgradeLevel[static_cast<std::size_t>(ToIndex(UpgradeType::Power))] : 0;
    }

    TutorialState lastState = TutorialState::Start;
    bool wasInEvolution = false;
    int32_t wantLevel = 0;  // after a lost fight: one Power level more than it was fought at
};

}  // namespace

const std::vector<ScenarioInfo>& Scenario::All() {
    static const std::vector<ScenarioInfo> infos = [] {
        std::vector<ScenarioInfo> v;
        for (const Plan& p : Plans()) v.push_back(p.info);
        v.push_back(TutorialScenario().Info());
        v.push_back(FirstPlayScenario().Info());
        return v;
    }();
    return infos;
}

std::unique_ptr<Scenario> Scenario::Make(std::string_view name, const ScenarioSettings& settings) {
    for (const Plan& p : Plans())
        if (p.info.name == name) return std::make_unique<PlannedScenario>(p, settings);
    if (name == "tutorial") return std::make_unique<TutorialScenario>();
    if (name == "first-play") return std::make_unique<FirstPlayScenario>();
    return nullptr;
}

void Scenario::TapAt(Vector2 screen) {
    hand->Down(screen);
    held = true;
    heldAt = screen;
}

void Scenario::PressBack() {
    hand->Back(true);
    backHeld = true;
}

bool Scenario::Press(World& world, std::string_view name) {
    GameObject* o = world.Find(name);
    if (!o) return false;
    // Only a button the finger would really reach: not under a fade, a popup or a closed menu.
    const Vector2 at = o->transform.Position().XY();
    GameObject* hit = world.RaycastUI(at);
    bool reached = false;
    for (GameObject* up = hit; up && !reached;
         up = up->transform.Parent() ? &up->transform.Parent()->gameObject : nullptr)
        reached = up == o;
    if (!reached) return false;
    // A person waits for a button to take touches (a popup that is still opening or arming).
    if (const Button* button = o->GetComponent<Button>(); button && !button->interactable) return false;
    TapAt(at);
    return true;
}

bool Scenario::Fight(World& world) {
    BattleManager* battle = BattleManager::Instance();
    GameController* controller = GameController::Instance();
    if (!battle || !controller || !controller->IsBattleRunning()) return false;
    if (!battle->IsAutoAttack() && Press(world, "AutoAttackButton")) return true;
    // A gold box lying on the field first, then the field itself.
    const Camera* camera = world.MainCamera();
    GameObject* box = nullptr;
    world.ForEachObject([&](GameObject& o) {
        if (!box && o.tag == "Gold" && o.ActiveInHierarchy()) box = &o;
    });
    if (box && camera) {
        const Vector3 at = camera->WorldToScreenPoint(box->transform.Position());
        if (at.x > 0 && at.x < Camera::SCREEN_WIDTH && at.y > 150 && at.y < 630 &&
            !world.RaycastUI(at.XY())) {
            TapAt(at.XY());
            return true;
        }
    }
    // A player taps the field only where no window or button lies over it.
    if (world.Time() - lastFieldTap >= FIELD_TAP_SECONDS && !world.RaycastUI(FIELD_POINT)) {
        lastFieldTap = world.Time();
        TapAt(FIELD_POINT);
        return true;
    }
    return false;
}

void Scenario::Act(World& world, Hand& h) {
    hand = &h;
    if (backHeld) {
        hand->Back(false);
        backHeld = false;
        return;
    }
    if (held) {  // lift the finger pressed last frame
        hand->Up(heldAt);
        held = false;
        return;
    }
    if (world.ActiveScene() == TITLE_SCENE_INDEX) {
        GameObject* start = world.Find("StartButton");
        if (start && titleShownAt < 0) titleShownAt = world.Time();
        if (start && PressesStart() && world.Time() >= titleShownAt + 0.5) Press(world, "StartButton");
        return;
    }
    GameController* controller = GameController::Instance();
    if (!controller || !controller->StartupFinished()) return;
    UIManager* ui = UIManager::Instance();
    if (ui && ui->twoButtonPopup && ui->twoButtonPopup->IsShown() && !AnswersPopup()) {
        if (info.firstRun) return;
        Press(world, "NoButton");  // the offline gold without an ad; an evolution put off
        return;
    }
    if (Press(world, "RewardButton") || Press(world, "BossRewardButton")) return;
    if (startedAt < 0 && BeforeBattle(world)) return;
    if (controller->IsBattleRunning() && startedAt < 0) {
        startedAt = world.Time();
        BattleStarted(startedAt);
    }
    if (startedAt < 0) return;
    Goal(world);
}

bool PrepareScenarioPlayer(const ScenarioInfo& info, std::unique_ptr<PreferenceStore>& prefs, GameEnvironment& env,
                           uint64_t seed, std::string& error) {
    if (info.firstRun) return true;
    World world(seed);
    world.Clock().UseSimulated(std::chrono::system_clock::now());
    world.SetPreferences(std::move(prefs));
    RegisterScenes(world, env);
    world.LoadScene(GAME_SCENE_INDEX);
    for (int i = 0; i < 400; ++i) {
        world.Step(World::FIXED_FRAME_TIME);
        if (GameController* c = GameController::Instance(); c && c->StartupFinished()) break;
    }
    GameDataManager* data = GameDataManager::Instance();
    if (!data || !data->LoadError().empty()) {
        error = data ? data->LoadError() : "the game scene did not start";
        prefs = world.TakePreferences();
        return false;
    }
    if (info.diamonds > data->GetHaveDiamond()) data->SetDiamond(info.diamonds - data->GetHaveDiamond());
    if (info.lateGame) {  // the longest numbers the tables give: top power and critical levels, a late stage
        DataInfo& d = data->dataInfo;
        d.upgradeLevel[ToIndex(UpgradeType::Power)] = DefineConst::MAX_POWER_LEVEL;
        d.upgradeLevel[ToIndex(UpgradeType::Critical)] = DefineConst::MAX_CRITICAL_LEVEL;
        d.upgradeLevel[ToIndex(UpgradeType::CriticalDamage)] = DefineConst::MAX_CRITICAL_DAMAGE_LEVEL;
        d.wave = DefineConst::MAX_STAGE - 9;
    }
    data->SaveData();
    world.NotifyApplicationQuit();
    prefs = world.TakePreferences();
    return true;
}

}  // namespace bh
