// The ranking popup: ten rows for the cached top entries, the player's own row and the "Top N"
// label. Shown, it asks the backend manager to refresh the ranking when due and at once writes the
// entries cached by the previous fetch. It owns the row bindings and their colours; the ranking
// data belongs to BackEndManager.
#pragma once

#include <array>

#include "online/Color32.h"
#include "platform/Engine.h"

namespace bh {

struct RankItem;

class RankPop : public Behaviour {
public:
    static constexpr int ROW_COUNT = 10;

    struct RankRow {
        Text* nickNameTxt = nullptr;
        Text* scoreTxt = nullptr;
        Text* rankTxt = nullptr;
    };

    std::array<RankRow, ROW_COUNT> top10RankRows{};
    GameObject* rankList = nullptr;  // children 1 to 10 are the rows; child 0 is no row
    RankRow myRankRow;
    Text* TopN = nullptr;
    Color topRankcolor = Color32(179, 88, 249, 255);
    Color normalRankcolor = Color32(100, 108, 224, 255);

    void SetRank();

protected:
    void Awake() override;
    void OnEnable() override;

private:
    // A rank that reads as a whole number below 4; anything else (such as "-") counts as a normal rank.
    static bool IsTopRank(const RankItem& item);
};

}  // namespace bh
