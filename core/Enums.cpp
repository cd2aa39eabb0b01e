/*
 * Converts two enumerations to and from text through one table of member and name pairs for each.
 * The public functions only choose the table; two shared templates search it from the top, so both
 * directions always agree on the spelling. Neither direction reports an error by itself: an
 * unknown value gives an empty name and unknown text gives nullopt.
 */
#include "core/Enums.h"

#include <array>
#include <charconv>
#include <utility>

namespace bh {
namespace {

// Searches instead of indexing because values may have gaps: EffectSoundType has no 3, so
// Stimpack, value 4, sits in row 3.
template <typename E, std::size_t N>
std::string_view NameOf(const std::array<std::pair<E, std::string_view>, N>& table, E value) {
    for (const auto& [member, name] : table)
        if (member == value) return name;
    return {};
}

// Exact, case-sensitive names win; otherwise the whole text must be a number that belongs to a
// member. For sounds, "4" gives Stimpack, while "3" gives nullopt.
template <typename E, std::size_t N>
std::optional<E> ParseMember(const std::array<std::pair<E, std::string_view>, N>& table, std::string_view text) {
    for (const auto& [member, name] : table)
        if (name == text) return member;
    int32_t number = 0;
    const char* end = text.data() + text.size();
    auto [ptr, ec] = std::from_chars(text.data(), end, number);
    // The end check rejects trailing characters such as "4x"; a number too large for int32_t fails
    // through ec.
    if (text.empty() || ec != std::errc{} || ptr != end) return std::nullopt;
    for (const auto& [member, name] : table)
        if (static_cast<int32_t>(member) == number) return member;
    return std::nullopt;
}

// The size must equal the number of rows: a spare row would be zero-filled and make empty text
// parse as None. Max is listed too, so "Max" and "7" both parse successfully.
constexpr std::array<std::pair<MonsterAttackType, std::string_view>, 8> ATTACK_TYPE_NAMES{{
    {MonsterAttackType::None, "None"},
    {MonsterAttackType::StrongPush, "StrongPush"},
    {MonsterAttackType::Zigzag, "Zigzag"},
    {MonsterAttackType::Fragmentation, "Fragmentation"},
    {MonsterAttackType::Shelling, "Shelling"},
    {MonsterAttackType::BothSides, "BothSides"},
    {MonsterAttackType::Cyclone, "Cyclone"},
    {MonsterAttackType::Max, "Max"},
}};

constexpr std::array<std::pair<EffectSoundType, std::string_view>, 25> SOUND_NAMES{{
    {EffectSoundType::None, "None"},
    {EffectSoundType::Attack, "Attack"},
    {EffectSoundType::Critical, "Critical"},
    {EffectSoundType::Stimpack, "Stimpack"},
    {EffectSoundType::Destroy, "Destroy"},
    {EffectSoundType::Gold, "Gold"},
    {EffectSoundType::Diamond, "Diamond"},
    {EffectSoundType::ChangeSlot, "ChangeSlot"},
    {EffectSoundType::UIClick, "UIClick"},
    {EffectSoundType::TypeWriter, "TypeWriter"},
    {EffectSoundType::SuccessUpgrade, "SuccessUpgrade"},
    {EffectSoundType::QuestComplete, "QuestComplete"},
    {EffectSoundType::FailUpgrade, "FailUpgrade"},
    {EffectSoundType::CloseUI, "CloseUI"},
    {EffectSoundType::EvolutionFail, "EvolutionFail"},
    {EffectSoundType::EvolutionSuccess, "EvolutionSuccess"},
    {EffectSoundType::Hit, "Hit"},
    {EffectSoundType::DamageBuff, "DamageBuff"},
    {EffectSoundType::DoubleBuff, "DoubleBuff"},
    {EffectSoundType::SpeedBuff, "SpeedBuff"},
    {EffectSoundType::CanNot, "CanNot"},
    {EffectSoundType::GetBox, "GetBox"},
    {EffectSoundType::AutoAttack, "AutoAttack"},
    {EffectSoundType::BuyPotion, "BuyPotion"},
    {EffectSoundType::Scream, "Scream"},
}};

}  // namespace

std::string_view ToName(MonsterAttackType type) { return NameOf(ATTACK_TYPE_NAMES, type); }
std::string_view ToName(EffectSoundType type) { return NameOf(SOUND_NAMES, type); }

std::optional<MonsterAttackType> ParseMonsterAttackType(std::string_view text) {
    return ParseMember(ATTACK_TYPE_NAMES, text);
}

std::optional<EffectSoundType> ParseEffectSoundType(std::string_view text) { return ParseMember(SOUND_NAMES, text); }

}  // namespace bh
