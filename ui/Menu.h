// Base of every menu screen: a panel shown and hidden through its canvas group (alpha 1 and input
// blocking when open, alpha 0 and touches passing through when closed). Derived screens fill in
// Init, UpdateUI and RefreshUI; opening a menu closes every other menu first.
#pragma once

#include "engine/Engine.h"

namespace bh {

class Menu : public Behaviour {
public:
    CanvasGroup* canvasGroup = nullptr;

    virtual void Init() {}
    virtual void UpdateUI() {}
    virtual void RefreshUI() {}
    virtual void OpenUI();
    virtual void CloseUI();
    bool IsOpen() const { return canvasGroup && canvasGroup->BlocksRaycasts(); }

protected:
    void Awake() override;
};

}  // namespace bh
