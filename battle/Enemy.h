// The base of everything the monster's projectiles hit (the army, the evolution opponent): health
// and its bar, the queue of hits that arrive from physics triggers and are applied one per frame in
// arrival order, the damage formula of one hit and the damage number it shows, and the parts every
// enemy collects at creation (sprites, flash and default materials, animator). Spawning, death
// sequences and rewards belong to the subclasses.
#pragma once

#include <cstdint>
#include <functional>
#include <vector>

#include "core/Enums.h"
#include "engine/Engine.h"

namespace bh {

// A first-in first-out queue of parameterless callbacks on a ring buffer: once it has grown to the
// largest backlog seen, pushing and popping allocate nothing.
class ActionQueue {
public:
    bool Empty() const { return count == 0; }
    std::size_t Size() const { return count; }
    void Push(std::function<void()> action);
    std::function<void()> Pop();  // the oldest; the queue must not be empty
    void Clear();

private:
    std::vector<std::function<void()>> ring;
    std::size_t head = 0;
    std::size_t count = 0;
};

class Enemy : public Behaviour {
public:
    bool isDie = false;
    bool isHit = false;
    bool isCritical = false;
    bool isEndEvolution = false;
    float startX = 0;
    int64_t currentHp = 0;
    int64_t maxHp = 0;
    int64_t dmg = 0;
    Camera* mainCamera = nullptr;  // set in the scene
    Text* hpText = nullptr;
    Image* hpImage = nullptr;      // set in the scene
    std::vector<SpriteRenderer*> spriteRen;
    const Material* materialWhite = nullptr;
    const Material* materialDefault = nullptr;
    Animator* enemyAnim = nullptr;
    Vector3 randomPos{};
    Vector3 hitPosition{};
    ActionQueue qAction;

    int64_t CurrentHp() const { return currentHp; }
    // Stores the value (0 and below store 0 and call Die) and redraws the health bar.
    void CurrentHp(int64_t value);

    // Queues one hit unless dead; each queued hit keeps its own critical flag.
    virtual void Hit(Vector3 hitPos, bool critical);
    // Applies one hit: the damage formula, the damage number, the health.
    virtual void HitCount();
    virtual void Die();
    // A point near the enemy: x in [x - 1, x], y in [y - 0.3, y + 0.5].
    virtual Vector3 RandomPosition();

    // The damage of one hit from the level tables, the monster's bonuses, the critical multiplier
    // and the damage buff, products in single precision truncated toward zero; `type` is the style
    // of its number.
    static int64_t HitDamage(bool critical, FloatingTextType& type);

protected:
    // What every enemy takes from its own object at creation.
    void CollectParts();
    void Update() override;
};

}  // namespace bh
