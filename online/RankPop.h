// The ranking popup: ten rows for the cached top entries, the player's own row and the "Top N"
// label. Shown, it asks the backend manager to refresh the ranking when due and at once writes the
// entries cached by the previous fetch. Until the first fetch has brought the rows and the player's
// own rank it shows that it is loading instead of empty rows, and writes them when they arrive; rows
// without an entry stay hidden. It owns the row bindings and their colours; the ranking data belongs
// to BackEndManager.
#pragma once

#include <array>

#include "online/Color32.h"
#include "engine/Engine.h"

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
    GameObject* loadingText = nullptr;  // "불러오는 중" in place of the rows until they first arrive
    GameObject* myRankObject = nullptr;  // the player's own row, hidden with the list while loading
    Color topRankcolor = Color32(179, 88, 249, 255);
    Color normalRankcolor = Color32(100, 108, 224, 255);

    void SetRank();

protected:
    void Awake() override;
    void OnEnable() override;
    void Update() override;

private:
    static bool RowsArrived();
    void ShowLoading(bool loading);
    bool waiting = false;  // loading shown; the rows are written when they arrive
    // A rank that reads as a whole number below 4; anything else (such as "-") counts as a normal rank.
    static bool IsTopRank(const RankItem& item);
};

}  // namespace bh
