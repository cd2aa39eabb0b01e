#include "ui/TwoButtonPopup.h"

#include <cstddef>

namespace bh {
namespace {
// Room for the longest question and label the game asks, made with the popup, so a question
// asked for the first time in play (the review, minutes in) does not grow its labels.
constexpr std::size_t MESSAGE_CAPACITY = 256;
constexpr std::size_t LABEL_CAPACITY = 64;
}  // namespace

void TwoButtonPopup::Awake() {
    if (messageText) messageText->text.reserve(MESSAGE_CAPACITY);
    if (lText) lText->text.reserve(LABEL_CAPACITY);
    if (rText) rText->text.reserve(LABEL_CAPACITY);
    if (yesBtn) yesBtn->onClick.Subscribe(this, [this] { Yes(); });
    if (noBtn) noBtn->onClick.Subscribe(this, [this] { No(); });
}

void TwoButtonPopup::Start() {
    Hide();
}

void TwoButtonPopup::Hide() {
    if (visible) visible->SetActive(false);
    if (visibleBlack) visibleBlack->SetActive(false);
}

void TwoButtonPopup::SetTwoButtonPopup(std::string_view msg, std::string_view l, std::string_view r,
                                       Action yes, Action no) {
    Show(msg, l, r, std::move(yes), std::move(no), false);
}

void TwoButtonPopup::SetTwoButtonPopupInFront(std::string_view msg, std::string_view l, std::string_view r,
                                              Action yes, Action no) {
    Show(msg, l, r, std::move(yes), std::move(no), true);
}

void TwoButtonPopup::Show(std::string_view msg, std::string_view l, std::string_view r, Action yes, Action no,
                          bool front) {
    ++requests;
    // A new question arms anew; the same one asked again while it shows (the quit question, every
    // frame the back key is held) keeps the arming it has.
    const bool sameQuestion = IsShown() && messageText && messageText->text == msg;
    if (!sameQuestion) {
        arming.Shown(GetWorld());
        SetButtonsInteractable(arming.Armed(GetWorld()));
    }
    PlaceInFront(front);
    if (lText) lText->text.assign(l);
    if (rText) rText->text.assign(r);
    if (visible) visible->SetActive(true);
    if (visibleBlack) visibleBlack->SetActive(true);
    if (messageText) messageText->text.assign(msg);
    yesAction = std::move(yes);
    noAction = std::move(no);
}

void TwoButtonPopup::Update() {
    if (IsShown() && arming.Armed(GetWorld()) && ((yesBtn && !yesBtn->interactable) || (noBtn && !noBtn->interactable)))
        SetButtonsInteractable(true);
}

void TwoButtonPopup::SetButtonsInteractable(bool on) {
    if (yesBtn) yesBtn->interactable = on;
    if (noBtn) noBtn->interactable = on;
}

// Moves the popup between its place in the scene and the front layer, keeping its local placement
// (both are full-screen canvases).
void TwoButtonPopup::PlaceInFront(bool front) {
    if (front == inFront || !frontLayer) return;
    Transform& self = GetTransform();
    if (front) {
        homeParent = self.Parent();
        homeSibling = self.SiblingIndex();
        self.SetParent(&frontLayer->transform, false);
    } else if (homeParent) {
        self.SetParent(homeParent, false);
        self.SetSiblingIndex(homeSibling);
    }
    inFront = front;
}

// The callback runs from a copy: it may open this popup again and replace the stored pair.
void TwoButtonPopup::Yes() {
    Hide();
    if (Action action = yesAction) action();
}

void TwoButtonPopup::No() {
    Hide();
    if (Action action = noAction) action();
}

}  // namespace bh
