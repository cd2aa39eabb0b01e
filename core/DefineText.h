// The Korean display texts that are chosen by an index: stat and upgrade labels, the tutorial's
// story and step hints, buff names, warning toasts, one-line monster descriptions, quest names,
// recommended levels of the evolution grades and the shop rows. Tables are indexed by the
// enumeration value or number named on each, are constant-initialised and never change.
// Texts are UTF-8; "<color=...>" tags are rich-text markup for the UI widgets. Formats that wrap
// these texts ("Lv{0} {1}" and the like) belong to the screens that show them.
#pragma once

#include <array>
#include <cstdint>
#include <string_view>

#include "core/DefineConst.h"
#include "core/Enums.h"

namespace bh {

struct DefineText {
    DefineText() = delete;

    static constexpr int32_t STATUS_NAME_COUNT = 10;
    static constexpr int32_t STORY_TEXT_COUNT = 6;
    static constexpr int32_t WARNING_TEXT_COUNT = ToIndex(WarningType::NotEnoughItem) + 1;
    static constexpr int32_t RECOMMEND_LEVEL_COUNT = 12;  // one per evolution grade
    static constexpr int32_t SHOP_ROW_COUNT = 1;          // row 0: evolution stones, leads to the lotto

    // Row labels of the monster status screen, in row order.
    static const std::array<std::string_view, STATUS_NAME_COUNT> STATUS_NAME;
    // Sentences of the opening story, shown one after another.
    static const std::array<std::string_view, STORY_TEXT_COUNT> STORY_TEXT;
    // Hint of each tutorial step, by `TutorialState`; `Start` has none (empty text).
    static const std::array<std::string_view, ToIndex(TutorialState::MAX)> TUTORIAL_MESSAGE;
    // Buff button names, by `BuffType`.
    static const std::array<std::string_view, ToIndex(BuffType::Max)> BUFF_NAME;
    // Upgrade row names and explanations, by `UpgradeType`.
    static const std::array<std::string_view, ToIndex(UpgradeType::Max)> UPGRADE_NAME;
    static const std::array<std::string_view, ToIndex(UpgradeType::Max)> UPGRADE_EXPLAIN;
    // Warning toasts, by `WarningType`; value 5 has no member and holds the empty text.
    static const std::array<std::string_view, WARNING_TEXT_COUNT> WARNING_TEXT;
    // Collection description, by monster index.
    static const std::array<std::string_view, DefineConst::MAX_MONSTER_INDEX + 1> MONSTER_INFO;
    // Quest titles, by `QuestType`.
    static const std::array<std::string_view, QUEST_TYPE_COUNT> QUEST_NAME;
    // Recommended `Power` level range, by evolution grade.
    static const std::array<std::string_view, RECOMMEND_LEVEL_COUNT> RECOMMEND_LEVEL;
    // Name, description and price label of each shop row, by row number.
    static const std::array<std::string_view, SHOP_ROW_COUNT> SHOP_NAME;
    static const std::array<std::string_view, SHOP_ROW_COUNT> SHOP_INFO;
    static const std::array<std::string_view, SHOP_ROW_COUNT> SHOP_PRICE;
};

}  // namespace bh
