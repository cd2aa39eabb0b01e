/*
 * Checks how two enumerations convert to text and back. Two tables pair members with their exact
 * spelling, and the round-trip tests send them through ToName and through parsing by name and by
 * decimal number. The remaining tests cover text and values that belong to no member, which must
 * give nullopt or an empty name.
 */
#include "core/Enums.h"

#include <gtest/gtest.h>

#include <string>
#include <string_view>

namespace bh {
namespace {

template <typename E>
struct Named {
    E member;
    std::string_view name;
};

// Sound clips and monster-table cells carry these exact names.
const Named<MonsterAttackType> ATTACK_NAMES[] = {
    {MonsterAttackType::None, "None"},
    {MonsterAttackType::StrongPush, "StrongPush"},
    {MonsterAttackType::Zigzag, "Zigzag"},
    {MonsterAttackType::Fragmentation, "Fragmentation"},
    {MonsterAttackType::Shelling, "Shelling"},
    {MonsterAttackType::BothSides, "BothSides"},
    {MonsterAttackType::Cyclone, "Cyclone"},
    {MonsterAttackType::Max, "Max"},
};

// The order of this list does not matter to the tests: the number is taken from the member, not
// from its position.
const Named<EffectSoundType> SOUND_NAMES[] = {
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
};

// Max is treated like the other members: it has a name and parses both ways, so a caller that does
// not want it has to exclude it itself.
TEST(EnumsTest, MonsterAttackTypeRoundTripsByNameAndNumber) {
    for (const auto& [member, name] : ATTACK_NAMES) {
        SCOPED_TRACE(name);
        EXPECT_EQ(ToName(member), name);
        EXPECT_EQ(ParseMonsterAttackType(name), member);
        EXPECT_EQ(ParseMonsterAttackType(std::to_string(ToIndex(member))), member);
    }
}

TEST(EnumsTest, EffectSoundTypeRoundTripsByNameAndNumber) {
    for (const auto& [member, name] : SOUND_NAMES) {
        SCOPED_TRACE(name);
        EXPECT_EQ(ToName(member), name);
        EXPECT_EQ(ParseEffectSoundType(name), member);
        EXPECT_EQ(ParseEffectSoundType(std::to_string(ToIndex(member))), member);
    }
}

TEST(EnumsTest, ParsingRejectsAnythingButAnExactNameOrMemberNumber) {
    // Covers wrong case, blanks on either side, trailing letters, signs and numbers out of range.
    // "2x" must not be read as 2, and the last number does not fit 32 bits, so it must be refused
    // rather than wrapped.
    for (std::string_view text : {"", "zigzag", " Zigzag", "Zigzag ", "2x", " 2", "+2", "-1", "8", "99999999999"}) {
        EXPECT_EQ(ParseMonsterAttackType(text), std::nullopt) << "'" << text << "'";
    }
    // 3 is a gap between Critical (2) and Stimpack (4).
    for (std::string_view text : {"3", "26", "Stim", "attack", "None\n"}) {
        // "Stim" shows that a prefix is not enough, and the line feed after "None" that nothing is
        // trimmed.
        EXPECT_EQ(ParseEffectSoundType(text), std::nullopt) << "'" << text << "'";
    }
}

TEST(EnumsTest, ValuesWithoutAMemberHaveNoName) {
    // The casts build values no member has, one in the gap and, below, one past the end. ToName
    // has to answer these with an empty text.
    EXPECT_EQ(ToName(static_cast<EffectSoundType>(3)), "");
    EXPECT_EQ(ToName(static_cast<MonsterAttackType>(8)), "");
}

}  // namespace
}  // namespace bh
