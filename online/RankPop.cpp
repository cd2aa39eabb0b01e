/*
 * Fills the ranking rows from the backend manager's cache. Awake binds the text fields, OnEnable
 * asks for a refresh and writes what is cached, and Update checks each frame for the first data
 * only while waiting is set. Once that has arrived the rows are written, the loading text gives
 * way to them, and Update stays idle until the popup is shown again.
 */
#include "online/RankPop.h"

#include <charconv>
#include <string>

#include "online/BackEndManager.h"
#include "online/RankItem.h"

namespace bh {
namespace {

void Write(Text* label, const std::optional<std::string>& value) {
    if (label) label->text = value.value_or(std::string{});
}

Image* NearestImage(Text* label) {
    // Climbs from the label itself through its parents and stops at the first object with an
    // image, which is the one to be coloured.
    for (Transform* t = label ? &label->GetTransform() : nullptr; t; t = t->Parent())
        if (auto* image = t->gameObject.GetComponent<Image>()) return image;
    return nullptr;
}

}  // namespace

void RankPop::Awake() {
    if (!rankList) return;
    const auto& rows = rankList->transform.Children();
    // Child k feeds row k - 1: child 1 fills index 0 and child 10 fills index 9. With fewer
    // children the remaining rows keep null texts, which Write skips.
    for (int k = 1; k <= ROW_COUNT && k < static_cast<int>(rows.size()); ++k) {
        std::vector<Text*> texts;
        rows[static_cast<std::size_t>(k)]->gameObject.GetComponentsInChildren(texts, true);
        RankRow& row = top10RankRows[static_cast<std::size_t>(k - 1)];
        // The binding goes by position, so the texts in a row object must come in the order rank,
        // nickname, score.
        row.rankTxt = !texts.empty() ? texts[0] : nullptr;
        row.nickNameTxt = texts.size() > 1 ? texts[1] : nullptr;
        row.scoreTxt = texts.size() > 2 ? texts[2] : nullptr;
    }
}

void RankPop::OnEnable() {
    if (BackEndManager* backend = BackEndManager::Instance()) backend->GetRank();
    SetRank();
    waiting = !RowsArrived();
    ShowLoading(waiting);
}

bool RankPop::RowsArrived() {
    const BackEndManager* backend = BackEndManager::Instance();
    // A missing manager counts as arrived, since waiting for it would leave the loading text up.
    // Otherwise both a completed fetch and the player's own rank are needed.
    return !backend || (backend->lastUpdatedRankTime >= 0 && backend->myRankData.rank.has_value());
}

void RankPop::ShowLoading(bool loading) {
    if (loadingText) loadingText->SetActive(loading);
    if (rankList) rankList->SetActive(!loading);
    if (myRankObject) myRankObject->SetActive(!loading);
    if (TopN) TopN->Object().SetActive(!loading);
}

void RankPop::Update() {
    if (!waiting || !RowsArrived()) return;
    waiting = false;
    // The rows are written while still hidden, so they appear already filled.
    SetRank();
    ShowLoading(false);
}

bool RankPop::IsTopRank(const RankItem& item) {
    if (!item.rank) return false;
    const std::string& text = *item.rank;
    int32_t rank = 0;
    const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), rank);
    // The whole text has to be a number: "3" is a top rank, "4" is not, and "3a" fails because
    // parsing stops before the end.
    return error == std::errc{} && end == text.data() + text.size() && rank < 4;
}

void RankPop::SetRank() {
    BackEndManager* backend = BackEndManager::Instance();
    if (!backend) return;
    if (!myRankRow.nickNameTxt || !myRankRow.scoreTxt || !myRankRow.rankTxt)
        Log::Debug("RankPop: the own rank row lacks a text; the texts it has are written");
    Write(myRankRow.nickNameTxt, backend->myRankData.nickname);
    Write(myRankRow.scoreTxt, backend->myRankData.score);
    Write(myRankRow.rankTxt, backend->myRankData.rank);

    const auto& entries = backend->rankTop10DataList;
    if (rankList) {  // a row without an entry is hidden rather than shown empty
        const auto& rows = rankList->transform.Children();
        // With 4 entries, children 1 to 4 are shown and the later rows hidden. The comparison with
        // ActiveSelf avoids switching a row that is already right.
        for (std::size_t k = 1; k < rows.size() && k <= top10RankRows.size(); ++k)
            if (GameObject& row = rows[k]->gameObject; row.ActiveSelf() != (k <= entries.size()))
                row.SetActive(k <= entries.size());
    }
    for (std::size_t i = 0; i < entries.size() && i < top10RankRows.size(); ++i) {
        const RankItem& entry = entries[i];
        RankRow& row = top10RankRows[i];
        Write(row.nickNameTxt, entry.nickname);
        Write(row.scoreTxt, entry.score);
        Write(row.rankTxt, entry.rank);
        // Both colours are assigned explicitly because a row is reused and may hold the colour of
        // an earlier entry.
        if (Image* image = NearestImage(row.rankTxt)) image->color = IsTopRank(entry) ? topRankcolor : normalRankcolor;
        // The label takes the last entry's rank, not the number of entries: four entries ending in
        // rank "3" give "Top 3".
        if (i + 1 == entries.size() && TopN) TopN->text = "Top " + entry.rank.value_or(std::string{});
    }
}

}  // namespace bh
