/*
 * Defines the Korean text tables declared in the header, each row a view of a string literal, so a
 * lookup copies no text and the view stays valid for the whole run. Because constinit forces
 * compile-time initialisation, static initialisers elsewhere can read the tables before main
 * starts. Position is the only link between a row and its enumeration value or number: the
 * compiler checks the number of rows, but two swapped rows still compile and show the wrong text.
 */
#include "core/DefineText.h"

// Each table is built with std::to_array so that a missing or extra row fails to compile
// instead of leaving an empty text at the end.

namespace bh {

// The first eight rows run in the same order as UpgradeType; the last two, the collection heading
// and its note, have no upgrade behind them. The 0.5% per owned monster is plain text and does not
// follow a change of the real bonus.
constinit const std::array<std::string_view, DefineText::STATUS_NAME_COUNT> DefineText::STATUS_NAME =
    std::to_array<std::string_view>({
        "공격력",
        "치명타 확률",
        "치명타 공격력",
        "공격 버프",
        "골드 버프",
        "공속 버프",
        "광기 터치",
        "광기 시간",
        "괴수 보유 현황",
        "(소유 괴수 당 기본 공격력 0.5% 증가)",
    });

// No enumeration sizes this table, so adding a sentence also means raising STORY_TEXT_COUNT.
constinit const std::array<std::string_view, DefineText::STORY_TEXT_COUNT> DefineText::STORY_TEXT =
    std::to_array<std::string_view>({
        "인간의 무분별한 핵실험으로 인하여",
        "몇 천년간 잠들어 있던 심해의 괴수들이 깨어났다.",
        "(..잠 잘때 깨우는건 도저히 못 참는다구!!)",
        "괴수들은 잠을 깨운 인간들을 혼내주도록 결심하였고",
        "인류는 그들을 막기 위해 괴수들과의 전쟁을 선포했다.",
        "대괴수시대의 서막이 열린 것이다.",
    });

// The empty first row keeps the others aligned: PowerUp is 4 and so reads the fifth row. Colour
// tags are part of the text and must stay paired when a hint is edited.
constinit const std::array<std::string_view, ToIndex(TutorialState::MAX)> DefineText::TUTORIAL_MESSAGE =
    std::to_array<std::string_view>({
        "",  // Start
        "터치를 하여 적을 <color=yellow>공격</color>해보세요",  // ArmyKill
        "적이 골드를 떨어뜨렸습니다! <color=yellow>터치</color>나 <color=yellow>드래그</color>로 골드를 획득할 수 있습니다.",  // CatchGold
        "1-10의  <color=yellow>보스</color>를 처치해 보세요.",  // KillBoss
        "잘하셨어요! 획득한 골드로 <color=yellow>강화</color>를 하러 가볼까요?",  // PowerUp
        "와우! 괴수가 강해졌어요! 이제 <color=yellow>두 번째 보스</color>를 처치해 주세요",  // KillBoss2
        "괴수는 <color=yellow>진화</color>를 통하여 교체가 가능합니다! <color=yellow>진화</color>에 도전해 보세요!",  // Evolution
        "하단의 자동공격 버튼을 통해 쉽게 공격을 할 수 있습니다",  // AutoTouch
        "튜토리얼이 완료 되었습니다. 즐거운 시간 되세요!",  // End
    });

// Max is 3 and only gives the size; the valid indices are 0 to 2.
constinit const std::array<std::string_view, ToIndex(BuffType::Max)> DefineText::BUFF_NAME =
    std::to_array<std::string_view>({
        "공격",  // DamageBuff
        "골드",  // DoubleBuff
        "속도",  // SpeedBuff
    });

constinit const std::array<std::string_view, ToIndex(UpgradeType::Max)> DefineText::UPGRADE_NAME =
    std::to_array<std::string_view>({
        "공격력",  // Power
        "치명타 확률",  // Critical
        "치명타 공격력",  // CriticalDamage
        "공격력 버프",  // DamageBuffTime
        "골드 획득 버프",  // DoubleAttackBufftime
        "공격 속도 버프",  // AttackSpeedTime
        "광기 터치",  // BoostCount
        "광기 시간",  // BoostTime
    });

// The percentages are typed in by hand: 50% matches BUFF_ADD_DAMAGE of 1.5 and 30% matches
// GOLDBUFF_AMOUNT of 1.3, so a change of either constant needs an edit here too.
constinit const std::array<std::string_view, ToIndex(UpgradeType::Max)> DefineText::UPGRADE_EXPLAIN =
    std::to_array<std::string_view>({
        "괴수의 기본 공격력 증가",  // Power
        "괴수의 기본 치명타 확률 증가",  // Critical
        "괴수의 기본 치명타 공격력 증가",  // CriticalDamage
        "공격 버프 지속시간 증가\n(버프 효과 : 50% 추가 데미지)",  // DamageBuffTime
        "골드 버프 지속시간 증가\n (버프 효과 : 30% 추가 골드 획득)",  // DoubleAttackBufftime
        "공속 버프 지속시간 증가\n (버프 효과 : 1초당 4회 추가 공격)",  // AttackSpeedTime
        "광기 발동에 필요한 터치 수 감소",  // BoostCount
        "광기 지속 시간 증가",  // BoostTime
    });

// WarningType has eight members but the table has nine rows, since its size is NotEnoughItem + 1 =
// 9. The empty row at 5 keeps MaxLevel at 6. A warning added after NotEnoughItem also needs a new
// WARNING_TEXT_COUNT, as there is no Max member to size the table.
constinit const std::array<std::string_view, DefineText::WARNING_TEXT_COUNT> DefineText::WARNING_TEXT =
    std::to_array<std::string_view>({
        "골드가 부족합니다",  // NotEnoughGold
        "강화 성공",  // UpgradeSuccess
        "골드가 보유 한계치에 도달하여 더이상 획득할 수 없습니다",  // FullGoods
        "강화 실패",  // UpgradeFail
        "보석이 부족합니다",  // NotEnoughDiamond
        "",  // 5: no warning type
        "최고 레벨입니다",  // MaxLevel
        "인터넷 연결이 필요합니다",  // CanNotInterNet
        "버프 아이템이 부족합니다",  // NotEnoughItem
    });

// Raising MAX_MONSTER_INDEX stops this from compiling until the new monster has a line; at 35 the
// table holds 36 rows.
constinit const std::array<std::string_view, DefineConst::MAX_MONSTER_INDEX + 1> DefineText::MONSTER_INFO =
    std::to_array<std::string_view>({
        "니들이 게맛을 알아?",
        "너 말미잘처럼 생겼구나?",
        "고래싸움에 새우등 터진다",
        "야이 불가사리야!",
        "조개탕은 시원해",
        "몬생겨가지고!",
        "뱀인가 장어인가",
        "잘못건드리면 위험해요",
        "오징어 다리는 몇개?",
        "아싸 가오리~",
        "물개는 기여워",
        "배고프면 불꺼짐",
        "이빨이 단 두개!",
        "머리가 길쭉해요!",
        "마귀는 무서워",
        "무지막지하게 커요",
        "크으..툴...루",
        "이름이 어려워",
        "해파리는 파리가 아니에요",
        "범고래는 차케요",
        "내 피는 안돼",
        "무식하게 힘만 쌔가지고",
        "문어는 맛있엉",
        "펠리칸~ 치킨~",
        "전설의 레비아탄",
        "무촌도사의 친구",
        "너 나가!",
        "삐뽀삐뽀",
        "나 물고기 맞아요",
        "우리집에 왜 왔니",
        "만다 만다",
        "아파트 보다 더 커요!",
        "물의 용왕",
        "우리집 양동이가 요깃네",
        "머리가 세개에염",
        "하늘소가 바다로 진출했어요",
    });

// Some titles differ from the member name: GetItemBoxCount is shown as gold gained,
// TryUpgradeCount as attack power upgrades.
constinit const std::array<std::string_view, QUEST_TYPE_COUNT> DefineText::QUEST_NAME =
    std::to_array<std::string_view>({
        "적 침몰",  // KillArmyCount
        "진화 괴수 격파",  // KillEvolutionCount
        "버프 강화",  // UpgradeBuffCount
        "전체 강화 횟수",  // TargetUpgradeClear
        "괴수 수집가",  // CollectMonster
        "광고 시청",  // ViewAd
        "신규 괴수 진화",  // GetNewMonster
        "버프 사용",  // UseBuffCount
        "골드 획득",  // GetItemBoxCount
        "공격력 강화",  // TryUpgradeCount
    });

// Grades 8 to 11 show question marks in place of a range.
constinit const std::array<std::string_view, DefineText::RECOMMEND_LEVEL_COUNT> DefineText::RECOMMEND_LEVEL =
    std::to_array<std::string_view>({
        "권장 레벨 5-30",
        "권장 레벨 40-80",
        "권장 레벨 90-120",
        "권장 레벨 130-170",
        "권장 레벨 180-225",
        "권장 레벨 250-300",
        "권장 레벨 325-385",
        "권장 레벨 415-475",
        "권장 레벨 ?????",
        "권장 레벨 ?????",
        "권장 레벨 ?????",
        "권장 레벨 ?????",
    });

// The three shop tables are read with the same row number, so a new row needs an entry in each and
// a higher SHOP_ROW_COUNT.
constinit const std::array<std::string_view, DefineText::SHOP_ROW_COUNT> DefineText::SHOP_NAME =
    std::to_array<std::string_view>({"진화석"});
constinit const std::array<std::string_view, DefineText::SHOP_ROW_COUNT> DefineText::SHOP_INFO =
    std::to_array<std::string_view>({"진화석 얻으러 가기"});
// The label is a word for going somewhere, not an amount, so it cannot be parsed as a price.
constinit const std::array<std::string_view, DefineText::SHOP_ROW_COUNT> DefineText::SHOP_PRICE =
    std::to_array<std::string_view>({"이동"});

}  // namespace bh
