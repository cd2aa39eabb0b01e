#include "battle/GoldText.h"

#include "ui/NumberFormat.h"
#include "ui/UIManager.h"

namespace bh {

void GoldText::Awake() {
    if (!text) text = Object().GetComponent<Text>();
}

void GoldText::OnEnable() { disapearTime = SHOW_TIME; }

void GoldText::Update() {
    disapearTime -= GetWorld().DeltaTime();
    if (disapearTime < 0) Object().SetActive(false);
}

void GoldText::SetText(int64_t value) {
    if (!text) return;
    AssignAmount(text->text, value, UIManager::LargeNumbers(), "+");
}

}  // namespace bh
