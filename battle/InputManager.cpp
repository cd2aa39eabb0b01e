#include "battle/InputManager.h"

#include "battle/BattleManager.h"
#include "battle/Box.h"
#include "core/GameController.h"
#include "ui/UIManager.h"

namespace bh {
namespace {
constexpr std::size_t HIT_CAPACITY = 32;  // more colliders than ever lie under one finger
}

void InputManager::Awake() {
    if (!cam) cam = GetWorld().MainCamera();
    allhit.reserve(HIT_CAPACITY);
}

void InputManager::Start() { layerMask = GetWorld().LayerMask({"Touch", "Item"}); }

void InputManager::Update() {
    World& world = GetWorld();
    Input& input = world.TouchInput();
    if (input.BackKeyHeld())
        if (UIManager* ui = UIManager::Instance()) ui->EndGamePopup();

    const GameController* controller = GameController::Instance();
    if (!controller || !controller->IsGamePlaying || controller->isGameStop || input.TouchCount() == 0) return;
    BattleManager* battle = BattleManager::Instance();
    if (!battle || !cam) return;

    for (int i = 0; i < input.TouchCount(); ++i) {
        const Touch& touch = input.GetTouch(i);
        // Only a touch that begins or moves acts; the UI test below is the costly part.
        if (touch.phase != TouchPhase::Began && touch.phase != TouchPhase::Moved) continue;
        if (world.IsPointerOverUI(touch.fingerId)) continue;
        const Vector2 screen = input.PrimaryPosition();
        pos = cam->ScreenToWorldPoint({screen.x, screen.y, 0}).XY();
        world.OverlapPointAll(pos, layerMask, allhit);
        if (touch.phase == TouchPhase::Began) {
            for (Collider2D* hit : allhit) {
                const std::string& tag = hit->Object().tag;
                if (tag == "Touch") {
                    battle->Attack();
                } else if (tag == "Gold") {
                    if (Box* box = hit->Object().GetComponent<Box>()) battle->RemoveGoldBox(*box);
                    return;
                }
            }
        } else if (touch.phase == TouchPhase::Moved) {
            for (Collider2D* hit : allhit)
                if (hit->Object().tag == "Gold")
                    if (Box* box = hit->Object().GetComponent<Box>()) battle->RemoveGoldBox(*box);
        }
    }
}

}  // namespace bh
