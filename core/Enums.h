// The enumerations shared across the game, with the integer values that are stored in saves and
// used as table indices. Member names are kept exactly as the game spells them (`Comman`,
// `Eveolution`, `DoubleAttackBufftime`, `MAX`): sound clips and the monster table are matched
// against `EffectSoundType` and `MonsterAttackType` names, so those two also convert to and from text.
#pragma once

#include <cstdint>
#include <optional>
#include <string_view>

namespace bh {

enum class BattleMode : int32_t { Comman = 0, Evolution = 1 };

enum class BGMType : int32_t { Main = 0, Evolution = 1 };

enum class BuffType : int32_t { DamageBuff = 0, DoubleBuff = 1, SpeedBuff = 2, Max = 3 };

enum class DropItemType : int32_t { Gold = 0, Diamond = 1, DamageBuffItem = 2, GoldBuffItem = 3, SpeedBuffItem = 4 };

enum class EffectSoundType : int32_t {
    None = 0,
    Attack = 1,
    Critical = 2,
    Stimpack = 4,
    Destroy = 5,
    Gold = 6,
    Diamond = 7,
    ChangeSlot = 8,
    UIClick = 9,
    TypeWriter = 10,
    SuccessUpgrade = 11,
    QuestComplete = 12,
    FailUpgrade = 13,
    CloseUI = 14,
    EvolutionFail = 15,
    EvolutionSuccess = 16,
    Hit = 17,
    DamageBuff = 18,
    DoubleBuff = 19,
    SpeedBuff = 20,
    CanNot = 21,
    GetBox = 22,
    AutoAttack = 23,
    BuyPotion = 24,
    Scream = 25,
};

enum class FloatingTextType : int32_t { Damage = 0, Critical = 1, Diamond = 2, Gold = 3, Buff = 4 };

enum class MonsterAttackType : int32_t {
    None = 0,
    StrongPush = 1,
    Zigzag = 2,
    Fragmentation = 3,
    Shelling = 4,
    BothSides = 5,
    Cyclone = 6,
    Max = 7,
};

enum class ObjectPoolType : int32_t { Fire = 0, Hit = 1, Destroy = 2, Gold = 3, Max = 4 };

enum class QuestType : int32_t {
    KillArmyCount = 0,
    KillEvolutionCount = 1,
    UpgradeBuffCount = 2,
    TargetUpgradeClear = 3,
    CollectMonster = 4,
    ViewAd = 5,
    GetNewMonster = 6,
    UseBuffCount = 7,
    GetItemBoxCount = 8,
    TryUpgradeCount = 9,
};
inline constexpr int32_t QUEST_TYPE_COUNT = 10;

enum class SpriteName : int32_t { Select = 0, DeSelect = 1 };

enum class SpriteType : int32_t { On = 0, Off = 1 };

enum class TutorialState : int32_t {
    Start = 0,
    ArmyKill = 1,
    CatchGold = 2,
    KillBoss = 3,
    PowerUp = 4,
    KillBoss2 = 5,
    Evolution = 6,
    AutoTouch = 7,
    End = 8,
    MAX = 9,
};

enum class UIMenuType : int32_t { Upgrade = 0, Eveolution = 1, Document = 2, Shop = 3, Option = 4, Quest = 5 };
inline constexpr int32_t UI_MENU_TYPE_COUNT = 6;

enum class UpgradeType : int32_t {
    Power = 0,
    Critical = 1,
    CriticalDamage = 2,
    DamageBuffTime = 3,
    DoubleAttackBufftime = 4,
    AttackSpeedTime = 5,
    BoostCount = 6,
    BoostTime = 7,
    Max = 8,
};

enum class WarningType : int32_t {
    NotEnoughGold = 0,
    UpgradeSuccess = 1,
    FullGoods = 2,
    UpgradeFail = 3,
    NotEnoughDiamond = 4,
    MaxLevel = 6,
    CanNotInterNet = 7,
    NotEnoughItem = 8,
};

// Index of an enumeration member in the tables it sizes.
template <typename E>
constexpr int32_t ToIndex(E value) {
    return static_cast<int32_t>(value);
}

// Member names, as matched against asset names and table text.
std::string_view ToName(MonsterAttackType type);
std::string_view ToName(EffectSoundType type);
// A member by its exact name, or by its decimal number; nullopt for anything else.
std::optional<MonsterAttackType> ParseMonsterAttackType(std::string_view text);
std::optional<EffectSoundType> ParseEffectSoundType(std::string_view text);

}  // namespace bh
