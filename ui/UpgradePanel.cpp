/*
 * Runs one row of the upgrade screen: its texts, its price, its tint and its purchase. Setting
 * ties the row to an upgrade type. CheckUpgradeM then refreshes the price, compares it with the
 * gold and leaves the answer in isCanUpgrade, which ClickedButton relies on. A purchase takes the
 * gold, has the battle manager raise the level and refreshes the whole menu, since the other rows
 * share the same gold. Value texts are built by the Append helpers, which write into a string the
 * caller owns.
 */
#include "ui/UpgradePanel.h"

#include <algorithm>
#include <array>
#include <charconv>
#include <string_view>

#include "battle/BattleManager.h"
#include "core/DefineConst.h"
#include "core/DefineText.h"
#include "core/GameDataManager.h"
#include "ui/AudioManager.h"
#include "ui/Menu.h"
#include "ui/NumberFormat.h"
#include "ui/UIManager.h"

namespace bh {
namespace {

constexpr int32_t MAX_SIGNIFICANT_DIGITS = 7;
constexpr float BUFF_STEP = 0.25f;   // seconds per buff-time level
constexpr float BOOST_STEP = 0.1f;   // seconds per boost-time level
constexpr int64_t BOOST_TOUCH_STEP = 20;
constexpr int64_t CRITICAL_BASE = 5;
constexpr int64_t CRITICAL_DAMAGE_STEP = 5;
constexpr int64_t CRITICAL_DAMAGE_SHOWN_BASE = 100;
constexpr std::string_view LEVEL_PREFIX = "Lv";
constexpr std::string_view NEXT_OPEN = "<color=#FA5858> -> ";
constexpr std::string_view NEXT_CLOSE = "</color>";
constexpr std::string_view PERCENT = " %";
constexpr std::string_view SECONDS = " 초";
constexpr std::string_view TIMES = " 회";

// Max is the count, not an upgrade. Code that indexes the level, name or explanation tables checks
// this first.
bool IsUpgradeType(UpgradeType type) { return ToIndex(type) >= 0 && ToIndex(type) < ToIndex(UpgradeType::Max); }

std::size_t At(UpgradeType type) { return static_cast<std::size_t>(ToIndex(type)); }

int32_t LevelOf(UpgradeType type) {
    const GameDataManager* data = GameDataManager::Instance();
    if (!data || !IsUpgradeType(type)) return 0;
    return data->dataInfo.upgradeLevel[At(type)];
}

// Appends the decimal digits of `value`.
void AppendNumber(std::string& out, int64_t value) {
    // An int64_t needs at most 20 characters, sign included, so the conversion cannot run out of
    // room and its error code is not checked.
    std::array<char, 24> buffer{};
    const auto result = std::to_chars(buffer.data(), buffer.data() + buffer.size(), value);
    out.append(buffer.data(), result.ptr);
}

// Appends the shortest form of `value` (FormatShortest) without making a string of its own.
void AppendShortest(std::string& out, float value) {
    std::array<char, 32> buffer{};
    char* const first = buffer.data();
    char* const last = buffer.data() + buffer.size();
    // The shortest round trip in scientific form tells the digits it needs and the decimal exponent.
    const auto shortest = std::to_chars(first, last, value, std::chars_format::scientific);
    if (shortest.ec != std::errc{}) return;
    const std::string_view scientific(first, static_cast<std::size_t>(shortest.ptr - first));
    const std::size_t e = scientific.find('e');
    int32_t digits = 0;
    // Counts the digits of the mantissa only: 12.25 is written "1.225e+01", which gives 4 digits
    // and exponent 1, so the precision is 4 and the result "12.25".
    for (char c : scientific.substr(0, e)) digits += c >= '0' && c <= '9' ? 1 : 0;
    int32_t exponent = 0;
    if (e != std::string_view::npos) {
        const char* from = first + e + 1;
        // from_chars accepts a minus sign but no plus. Without this step the exponent would stay
        // 0, and 1200 would get a precision of 2 and come out as "1.2e+03".
        if (*from == '+') ++from;
        std::from_chars(from, shortest.ptr, exponent);
    }
    // Whole numbers keep their integer digits ("1200", not "1.2e+03"); the general form drops
    // trailing zeros, so a precision above the digits needed adds none.
    const int32_t precision = std::clamp(std::max(digits, exponent + 1), 1, MAX_SIGNIFICANT_DIGITS);
    // Overwrites the buffer that the scientific view points into; the digit count and the exponent
    // have been taken from it by now.
    const auto general = std::to_chars(first, last, value, std::chars_format::general, precision);
    if (general.ec == std::errc{}) out.append(first, general.ptr);
}

// A duration in seconds of `level` steps above `base`, worked out in single precision.
void AppendSeconds(std::string& out, int64_t level, float step, float base) {
    // Three levels of a buff add 3 * 0.25 = 0.75 s to the base.
    AppendShortest(out, static_cast<float>(level) * step + base);
    out.append(SECONDS);
}

// Appends the value text of `type` at `level`, or after it when `next`; nothing for a value
// outside the eight upgrades. Written into `out` so a refresh that changes nothing allocates nothing.
void AppendValue(std::string& out, UpgradeType type, int32_t level, bool next) {
    const int64_t l = next ? int64_t{level} + 1 : level;  // wide: a damaged save's level cannot overflow
    switch (type) {
        case UpgradeType::Power:
            if (const GameDataManager* data = GameDataManager::Instance()) {
                // The level argument plays no part here: the data manager supplies both the
                // present and the next damage.
                const int64_t damage = next ? data->LoadNextUpgradeDamage() : data->LoadUpgradeDamage();
                if (UIManager::LargeNumbers() == NumberStyle::KoreanUnits)
                    AppendKoreanUnits(out, damage);
                else
                    AppendNumber(out, damage);
            }
            return;
        case UpgradeType::Critical:
            AppendNumber(out, l + CRITICAL_BASE);
            out.append(PERCENT);
            return;
        case UpgradeType::CriticalDamage:
            // Level 3 shows 5 * 3 + 100 = 115, and the next level 120.
            AppendNumber(out, CRITICAL_DAMAGE_STEP * l + CRITICAL_DAMAGE_SHOWN_BASE);
            out.append(PERCENT);
            return;
        case UpgradeType::DamageBuffTime: AppendSeconds(out, l, BUFF_STEP, DefineConst::BUFF_DAMAGE_TIME); return;
        case UpgradeType::DoubleAttackBufftime: AppendSeconds(out, l, BUFF_STEP, DefineConst::BUFF_GOLD_TIME); return;
        case UpgradeType::AttackSpeedTime: AppendSeconds(out, l, BUFF_STEP, DefineConst::BUFF_SPEED_TIME); return;
        case UpgradeType::BoostCount:
            // The one value that falls as the level rises: level 2 asks for 40 touches fewer than
            // the base.
            AppendNumber(out, DefineConst::BOOST_TOUCH_REQUIMENT - BOOST_TOUCH_STEP * l);
            out.append(TIMES);
            return;
        case UpgradeType::BoostTime:
            AppendSeconds(out, l, BOOST_STEP, static_cast<float>(DefineConst::BOOST_TIME));
            return;
        case UpgradeType::Max: return;
    }
}

}  // namespace

std::string FormatShortest(float value) {
    std::string text;
    AppendShortest(text, value);
    return text;
}

// --- set-up ---

void UpgradePanel::Awake() {
    button = Object().GetComponentInChildren<Button>(true);
    // A row without a button still shows its texts; it just has no click to react to.
    if (!button) {
        Log::Error("UpgradePanel '" + Object().name + "' has no button among its children; the row cannot be bought");
        return;
    }
    buttonImage = button->Object().GetComponent<Image>();
    button->onClick.Subscribe(this, [this] { ClickedButton(); });
}

void UpgradePanel::Setting(UpgradeType type) {
    if (!IsUpgradeType(type)) {
        Log::Error("UpgradePanel '" + Object().name + "': " + std::to_string(ToIndex(type)) +
                   " is not an upgrade type (0 to " + std::to_string(ToIndex(UpgradeType::Max) - 1) + ")");
        return;
    }
    // The order matters: CheckMaxLevel reads the type, and UpdateUI reads the limit flag to choose
    // between a price and the maximum text.
    upgradeType = type;
    isMaxLevel = CheckMaxLevel();
    UpdateUI();
}

// --- the table ---

int32_t UpgradePanel::Level() const { return LevelOf(upgradeType); }

bool UpgradePanel::CheckMaxLevel() const {
    // Worked out from the current level at each call, whereas isMaxLevel is a stored copy that the
    // purchase and the refresh bring up to date.
    const int32_t level = Level();
    switch (upgradeType) {
        case UpgradeType::Power: return level >= DefineConst::MAX_POWER_LEVEL;
        case UpgradeType::Critical: return level >= DefineConst::MAX_CRITICAL_LEVEL;
        case UpgradeType::CriticalDamage: return level >= DefineConst::MAX_CRITICAL_DAMAGE_LEVEL;
        case UpgradeType::DamageBuffTime:
        case UpgradeType::DoubleAttackBufftime:
        case UpgradeType::AttackSpeedTime: return level >= DefineConst::MAX_BUFF_LEVEL;
        case UpgradeType::BoostCount:
        // For whole numbers this is the same test as level >= MAX_BOOST_LEVEL.
        case UpgradeType::BoostTime: return level > DefineConst::MAX_BOOST_LEVEL - 1;
        case UpgradeType::Max: break;
    }
    return false;
}

int64_t UpgradePanel::GetCost() const {
    const GameDataManager* data = GameDataManager::Instance();
    // Power has its own price source and is handled before the limit check, so the zero returned
    // at the limit applies to the other types only.
    if (upgradeType == UpgradeType::Power) return data ? data->LoadMonsterUpgradeCost(Level()) : 0;
    // Keeps GetCostList from being asked for a level at or past the limit.
    if (CheckMaxLevel()) return 0;
    return GameDataManager::GetCostList(upgradeType, Level());
}

std::string UpgradePanel::CheckDataType() const {
    std::string text;
    AppendValue(text, upgradeType, Level(), false);
    return text;
}

std::string UpgradePanel::GetNextUpgradedValue(UpgradeType type) const {
    // Unlike CheckDataType, this takes the level of the type passed in, which need not be the
    // row's own.
    std::string text;
    AppendValue(text, type, LevelOf(type), true);
    return text;
}

// --- refresh ---

void UpgradePanel::UpdateUI() {
    if (!isMaxLevel) cost = GetCost();  // at the limit the last price stays
    if (costText) {
        if (isMaxLevel)
            costText->text.assign(MAX_LEVEL_TEXT);
        else
            AssignAmount(costText->text, cost, UIManager::LargeNumbers());
    }
    if (!IsUpgradeType(upgradeType)) return;
    // The texts are rewritten in place: the one-second refresh allocates only when a text outgrows its string.
    if (panelLevel) {
        std::string& text = panelLevel->text;
        text.assign(LEVEL_PREFIX);
        AppendNumber(text, Level());
        text.append(" ").append(DefineText::UPGRADE_NAME[At(upgradeType)]);
    }
    if (panelInfoText) panelInfoText->text.assign(DefineText::UPGRADE_EXPLAIN[At(upgradeType)]);
    if (statusText) {
        std::string& text = statusText->text;
        text.clear();
        AppendValue(text, upgradeType, Level(), false);
        // Critical at level 10 reads "15 %<color=#FA5858> -> 16 %</color>"; at the limit only the
        // first value is left.
        if (!isMaxLevel) {
            text.append(NEXT_OPEN);
            AppendValue(text, upgradeType, Level(), true);
            text.append(NEXT_CLOSE);
        }
    }
}

bool UpgradePanel::CheckUpgradeM() {
    // Comes first because it renews the cost that the gold is compared with below.
    UpdateUI();
    if (CheckMaxLevel()) {
        // The limit is tested before the gold, so the zero price GetCost gives there never counts
        // as affordable.
        isCanUpgrade = false;
        isMaxLevel = true;
        Tint(false);
        return false;
    }
    const GameDataManager* data = GameDataManager::Instance();
    isCanUpgrade = data && data->GetHaveGold() >= cost;
    Tint(isCanUpgrade);
    return isCanUpgrade;
}

void UpgradePanel::Tint(bool affordable) {
    if (buttonImage) buttonImage->color = affordable ? Color::White() : greyColor;
}

// --- the purchase ---

void UpgradePanel::ClickedButton() {
    GameDataManager* data = GameDataManager::Instance();
    UIManager* ui = UIManager::Instance();
    // The gold is compared again because it may have changed since the refresh that set the flag.
    if (isCanUpgrade && data && data->GetHaveGold() >= cost) {
        BattleManager* battle = BattleManager::Instance();
        if (!battle) {
            // Without the battle the level could not be raised: the gold stays where it is.
            Log::Error("UpgradePanel '" + Object().name + "': no battle manager to apply the upgrade; nothing bought");
        } else {
            // Cleared before paying, so another purchase has to wait until CheckUpgradeM has
            // tested the new price.
            isCanUpgrade = false;
            data->SetGold(-cost);
            battle->Upgrade(upgradeType);
        }
    } else if (isMaxLevel) {
        // A row at the limit has isCanUpgrade false as well, so this case must come before the
        // next one or the player would be told that gold is short.
        PlayEffect(EffectSoundType::CanNot);
        if (ui) ui->WarningMessage(WarningType::MaxLevel, false);
    } else if (!isCanUpgrade) {
        PlayEffect(EffectSoundType::CanNot);
        if (ui) ui->WarningMessage(WarningType::NotEnoughGold, false);
    }

    // Set before the refresh, so that the refresh already writes the maximum text and keeps the
    // last price.
    if (CheckMaxLevel()) isMaxLevel = true;
    Menu* menu = ui ? ui->menuPanels[static_cast<std::size_t>(ToIndex(UIMenuType::Upgrade))] : nullptr;
    if (menu) {
        // Re-tests every row, not just this one: the gold spent here may have put others out of
        // reach.
        menu->RefreshUI();
    } else {
        // Without the menu this row must still re-test itself, or a stale flag would sell on.
        Log::Warning("UpgradePanel '" + Object().name + "': the UI manager has no upgrade menu to refresh");
        CheckUpgradeM();
    }
}

}  // namespace bh
