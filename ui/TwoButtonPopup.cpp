#include "ui/TwoButtonPopup.h"

namespace bh {

void TwoButtonPopup::Awake() {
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
    if (lText) lText->text.assign(l);
    if (rText) rText->text.assign(r);
    if (visible) visible->SetActive(true);
    if (visibleBlack) visibleBlack->SetActive(true);
    if (messageText) messageText->text.assign(msg);
    yesAction = std::move(yes);
    noAction = std::move(no);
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
