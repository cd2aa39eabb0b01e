#include "ui/TutorialGuide.h"

#include <algorithm>
#include <cmath>

#include "battle/ArmyManager.h"
#include "battle/BattleManager.h"
#include "battle/ObjectPool.h"
#include "core/GameController.h"
#include "ui/Menu.h"
#include "ui/Tutorial.h"
#include "ui/UIManager.h"

namespace bh {
namespace {
constexpr Vector2 ARMY_SIZE{2.6f, 2.2f};  // world units: the army's collider
constexpr Vector2 ARMY_OFFSET{0.2f, -1.3f};
constexpr Vector2 BOX_SIZE{0.9f, 0.8f};  // a gold box with room around it
constexpr float ARROW_TIP_INSET = 6;  // the arrow's tip stands this far inside its target's top edge
constexpr float ARROW_BOB = 12;       // and bobs up and down by this much, never leaving the target
constexpr float SCREEN_TOP = 720;
constexpr float ARROW_TARGET_WIDTH = 240;  // wider targets get the ring alone
}  // namespace

bool TutorialGuide::AnyMenuOpen() {
    const UIManager* ui = UIManager::Instance();
    if (!ui) return false;
    for (const Menu* menu : ui->menuPanels)
        if (menu && menu->IsOpen()) return true;
    // The lotto is checked by itself because it is a plain object here, not a Menu with IsOpen.
    return ui->lottoPanel && ui->lottoPanel->ActiveInHierarchy();
}

bool TutorialGuide::MenuCovers(Vector2 centre, Vector2 size) {
    const UIManager* ui = UIManager::Instance();
    if (!ui) return false;
    for (const Menu* menu : ui->menuPanels) {
        if (!menu || !menu->IsOpen()) continue;
        const Rect r = UiRect(menu->Object());
        // Two spans overlap when their centres are closer than half the sum of their sizes; both
        // sides are doubled to avoid halving. Widths 600 and 400 with centres 500 apart give 1000
        // < 1000, so windows that merely touch do not count.
        if (std::fabs(r.centre.x - centre.x) * 2 < r.size.x + size.x &&
            std::fabs(r.centre.y - centre.y) * 2 < r.size.y + size.y)
            return true;
    }
    return false;
}

// A menu's controls stay active while the menu is closed (it only fades and stops catching
// touches), so a control counts as on screen only while the menu holding it is open.
bool TutorialGuide::InOpenMenu(const GameObject* o) {
    if (!Shown(o)) return false;
    // The walk starts at the control itself, and the nearest Menu going up decides, even if
    // another one further out is open. A control under no menu counts as not on screen.
    for (const Transform* t = &o->transform; t; t = t->Parent())
        if (const Menu* menu = t->gameObject.GetComponent<Menu>()) return menu->IsOpen();
    return false;
}

TutorialGuide::Rect TutorialGuide::UiRect(const GameObject& o) {
    // Takes the position as the centre and the size without any scaling, so targets need a centred
    // pivot and a scale of 1.
    return {o.transform.Position().XY(), o.transform.RectSize()};
}

bool TutorialGuide::WorldRect(Vector3 centre, Vector2 worldSize, Rect& out) const {
    if (!camera) return false;
    // Projects two opposite corners and takes their middle and distance, which fits a camera that
    // looks straight on without roll. Without a camera `out` is left as it was.
    const Vector3 low =
        camera->WorldToScreenPoint({centre.x - worldSize.x * 0.5f, centre.y - worldSize.y * 0.5f, centre.z});
    const Vector3 high =
        camera->WorldToScreenPoint({centre.x + worldSize.x * 0.5f, centre.y + worldSize.y * 0.5f, centre.z});
    out = {{(low.x + high.x) * 0.5f, (low.y + high.y) * 0.5f},
           {std::fabs(high.x - low.x), std::fabs(high.y - low.y)}};
    return true;
}

bool TutorialGuide::Target(TutorialState state, Rect& out) const {
    const bool menuOpen = AnyMenuOpen();
    const BattleManager* battle = BattleManager::Instance();
    const ArmyManager* army = ArmyManager::Instance();
    const auto onArmy = [&] {
        // An open menu hides the field, so the army is no target then. With the army at (1, 2) the
        // rectangle centres on (1.2, 0.7) and spans x -0.1 to 2.5 and y -0.4 to 1.8.
        if (menuOpen || !army || !army->Object().ActiveInHierarchy()) return false;
        const Vector3 at = army->GetTransform().Position();
        return WorldRect({at.x + ARMY_OFFSET.x, at.y + ARMY_OFFSET.y, at.z}, ARMY_SIZE, out);
    };
    const auto onUi = [&](const GameObject* o) {
        if (!Shown(o)) return false;
        out = UiRect(*o);
        return true;
    };
    switch (state) {
        case TutorialState::ArmyKill:
            return onArmy();
        case TutorialState::CatchGold: {
            const ObjectPool* pool = ObjectPool::Instance();
            const auto gold = static_cast<std::size_t>(ToIndex(ObjectPoolType::Gold));
            if (menuOpen || !pool || gold >= pool->hitEffect_List.size()) return false;
            // Inactive boxes in the pool are skipped; the first active one in list order is used,
            // not the nearest.
            for (const GameObject* box : pool->hitEffect_List[gold].hitEffect)
                if (box->ActiveInHierarchy()) return WorldRect(box->transform.Position(), BOX_SIZE, out);
            return false;
        }
        case TutorialState::KillBoss:
        case TutorialState::KillBoss2:
            // The challenge button comes first when it shows; otherwise the player is pointed back
            // to the army.
            if (battle && !menuOpen && onUi(battle->challengeBossButton)) return true;
            return onArmy();
        case TutorialState::PowerUp:
            // Two stages: the button that leads to the menu while none is open, then the control
            // inside it. If some other menu is open, InOpenMenu fails and nothing is pointed at.
            if (menuOpen) return InOpenMenu(powerUpgradeButton) && onUi(powerUpgradeButton);
            return onUi(upgradeButton);
        case TutorialState::Evolution:
            if (menuOpen) return InOpenMenu(evolutionGoButton) && onUi(evolutionGoButton);
            return onUi(evolutionButton);
        case TutorialState::AutoTouch:
            return !menuOpen && onUi(autoAttackButton);
        default:
            return false;
    }
}

void TutorialGuide::Update() {
    const GameController* controller = GameController::Instance();
    const Tutorial* tutorial = controller ? controller->Tutorial : nullptr;
    if (!tutorial) {  // the tutorial is over: nothing more to show
        Object().SetActive(false);
        return;
    }
    const bool menuOpen = AnyMenuOpen();
    if (instructionBox) {
        const Vector2 place = menuOpen ? MENU_PLACE : FIELD_PLACE;
        const Vector2 size = menuOpen ? MENU_SIZE : FIELD_SIZE;
        instructionBox->transform.SetPosition({place.x, place.y, 0});
        instructionBox->transform.SetRectSize(size);
        if (instructionText) instructionText->GetTransform().SetRectSize(size - Vector2{40, 10});
        // A window as tall as the screen (the quests) leaves the box no free place: it waits unseen.
        if (instructionGroup) instructionGroup->alpha = MenuCovers(place, size) ? 0.0f : 1.0f;
    }
    Rect target;
    const bool pointing = Target(tutorial->tutorialState, target);
    if (focus && focus->Object().ActiveSelf() != pointing) focus->Object().SetActive(pointing);
    // The arrow finds small targets; inside a menu it would cover the row's own text, and over the
    // army the ring alone leaves its health bar in sight.
    const bool withArrow = pointing && !menuOpen && target.size.x < ARROW_TARGET_WIDTH;
    if (arrow && arrow->Object().ActiveSelf() != withArrow) arrow->Object().SetActive(withArrow);
    if (!pointing) return;
    const float phase =
        static_cast<float>(std::fmod(GetWorld().Time(), static_cast<double>(PULSE_SECONDS)) / PULSE_SECONDS);
    const float wave = 0.5f - 0.5f * std::cos(phase * 6.2831853f);  // 0 .. 1 .. 0
    if (focus) {
        const float grow = menuOpen ? MENU_FOCUS_MARGIN * 2 : FOCUS_MARGIN * 2 + 10 * wave;
        focus->GetTransform().SetPosition({target.centre.x, target.centre.y, 0});
        focus->GetTransform().SetRectSize({target.size.x + grow, target.size.y + grow});
        focus->color.a = 0.55f + 0.45f * wave;
    }
    if (arrow && withArrow) {
        // The tip touches the control the ring marks, whatever lies above it (the buff bar above
        // the menu buttons); it never rises past the upper half of a short control.
        const float half = arrow->GetTransform().RectSize().y * 0.5f;
        const float top = target.centre.y + target.size.y * 0.5f;
        const float lowest = top - std::min(ARROW_TIP_INSET + ARROW_BOB, target.size.y * 0.5f);
        const float highest = top - std::min(ARROW_TIP_INSET, target.size.y * 0.5f);
        const float tip = lowest + (highest - lowest) * wave;
        arrow->GetTransform().SetPosition({target.centre.x, std::min(tip + half, SCREEN_TOP - half), 0});
    }
}

}  // namespace bh
