/*
 * Flies a pooled projectile from launch to fade-out, one state per activation. OnEnable resets the
 * flight through Setting, then the launcher calls SetSprite for the look and the critical flag.
 * Update moves it until a touch or the army's fade event sets isDoFade, after which it only fades.
 * Each ending deactivates the object, which makes it free for the next launch.
 */
#include "battle/CAttackMove.h"

#include <cmath>

#include "battle/ArmyManager.h"
#include "battle/BattleManager.h"
#include "battle/EvolutionManager.h"
#include "battle/MonsterManager.h"
#include "battle/ObjectPool.h"
#include "core/DefineConst.h"
#include "core/GameController.h"
#include "core/GameDataManager.h"

namespace bh {
namespace {
constexpr Vector3 HIT_EFFECT_OFFSET{1.2f, 1.0f, 0};
constexpr float END_Y_BELOW = 0.5f, END_Y_ABOVE = 0.8f;
constexpr float TIME_RATE = 1.5f;
constexpr float FADE_RATE = 3;
}  // namespace

void CAttackMove::Awake() {
    // The projectile's own sprites sit on its children.
    for (Transform* child : GetTransform().Children()) child->gameObject.GetComponentsInChildren(spriteRen, true);
    // The first sprite's material stands for all of them: SetMaterial gives it to every sprite
    // after a critical flight.
    if (!spriteRen.empty()) defaultMat = spriteRen[0]->material;
}

void CAttackMove::OnEnable() {
    Setting();
    // Subscribed once for the projectile's life, and heard only while it flies: taking it from the
    // pool again subscribes nothing and allocates nothing.
    ArmyManager* army = ArmyManager::Instance();
    // Comparing with fadeSource avoids a second subscription on reuse, but still subscribes anew
    // when another army manager has taken over.
    if (army && army != fadeSource) {
        army->onDofadeMonster.Subscribe(this, [this] {
            if (IsActiveAndEnabled()) DoFade();
        });
        fadeSource = army;
    }
}

void CAttackMove::OnDestroy() {
    // The stored pointer is compared with the living instance before it is used, because that army
    // manager may already be gone.
    if (fadeSource && ArmyManager::Instance() == fadeSource) fadeSource->onDofadeMonster.Unsubscribe(this);
    fadeSource = nullptr;
}

// The power of two runs from 1/256 at value 0 to 1 at value 1. With speeds 0.1 and 0.5 this gives
// about 0.102 at the launch and 0.5 at value 1. There is no upper clamp: at 1.25 the factor is 4
// and the result 1.7.
float CAttackMove::EaseInExpo(float start, float end, float value) {
    return (end - start) * std::exp2(8 * (value - 1)) + start;
}

Vector3 CAttackMove::RandomEndPosition() {
    Vector3 end = endPosition;
    // With the default y of -2.5 the end lies between -3.0 and -1.7, inside the field limits that
    // Update checks.
    end.y = GetWorld().RandomSource().Range(endPosition.y - END_Y_BELOW, endPosition.y + END_Y_ABOVE);
    return end;
}

void CAttackMove::Setting() {
    isDoFade = isAttack = isUpScale = isHeadingSet = false;
    currentSpeed = time = fadeTime = 0;
    currentEndPosition = RandomEndPosition();
    GetTransform().SetAngle(0);
    GetTransform().SetPosition(startPosition);
    const GameDataManager* data = GameDataManager::Instance();
    const MonsterManager* monster = MonsterManager::Instance();
    // The scale comes from the current monster's table entry, or 1 past the table's end. Until the
    // data is loaded and a monster is set, startScale keeps its last value.
    if (data && data->isFinish && monster && monster->currentMonster) {
        const auto index = static_cast<std::size_t>(monster->currentMonster->index);
        const float m = index < DefineConst::MONSTER_SCALE.size() ? DefineConst::MONSTER_SCALE[index] : 1;
        startScale = {m * minSize, m * minSize, 0};
        GetTransform().SetLocalScale(startScale);
    }
}

void CAttackMove::SetSprite(bool buff, int32_t sort, int32_t monster) {
    for (SpriteRenderer* sprite : spriteRen) sprite->sortingOrder = sort;
    SetSprite(monster);
    if (buff) {
        // Scales from startScale, not from the present local scale, so repeated critical launches
        // don't add up.
        GetTransform().SetLocalScale(startScale * CRITICAL_SCALE);
        isCritical = true;
    } else {
        GetTransform().SetLocalScale(startScale);
        isCritical = false;
    }
    SetMaterial(buff);
}

void CAttackMove::SetSprite(int32_t index) {
    const GameDataManager* data = GameDataManager::Instance();
    // An unknown monster index leaves the sprites of the previous flight in place.
    if (!data || !data->monsterDic.contains(index)) return;
    const Monster& monster = data->GetMonsterDataDictionary(index);
    if (spriteRen.size() > 0) spriteRen[0]->sprite = monster.IdleSprite;
    if (spriteRen.size() > 1) spriteRen[1]->sprite = monster.HitSprite;
}

void CAttackMove::SetMaterial(bool critical) {
    for (SpriteRenderer* sprite : spriteRen) sprite->material = critical ? additive : defaultMat;
}

void CAttackMove::Update() {
    const GameController* controller = GameController::Instance();
    if (!controller || !controller->IsGamePlaying) {
        DisableProjectile();
        return;
    }
    Transform& t = GetTransform();
    Vector3 position = t.Position();
    if (position.x > FIELD_MAX_X || position.x < FIELD_MIN_X || position.y < FIELD_MIN_Y || position.y > FIELD_MAX_Y) {
        position = startPosition;
        t.SetPosition(position);
        // Only the place and heading start over; time runs on, so the projectile leaves again at
        // the speed it had reached.
        isHeadingSet = false;
    }
    const float dt = GetWorld().DeltaTime();
    // A fading projectile stands still, as this branch returns before the movement.
    if (isDoFade) {
        if (fadeTime > FADE_TIME) DisableProjectile();
        fadeTime += dt;
        for (SpriteRenderer* sprite : spriteRen) sprite->color = Lerp(sprite->color, alpha, FADE_RATE * dt);
        return;
    }
    // An earlier fade-out leaves the sprites transparent and Setting doesn't touch their colour.
    // They are brought back here, driven by the flight time that Setting put to zero.
    const bool faded = (spriteRen.size() > 0 && spriteRen[0]->color.a < 1) ||
                       (spriteRen.size() > 1 && spriteRen[1]->color.a < 1);
    if (faded)
        for (SpriteRenderer* sprite : spriteRen) sprite->color = Lerp(alpha, white, time);
    offset = currentEndPosition - position;
    time += TIME_RATE * dt;
    currentSpeed = EaseInExpo(moveSpeed, maxMoveSpeed, time);
    // The step is a share of the distance left, not a fixed length. At speed 0.5 and a frame of
    // 0.02 s, it covers 1% of the remaining way.
    t.SetPosition(position + offset * (currentSpeed * dt));
    if (!isHeadingSet) {
        t.SetAngle(std::atan2(offset.y, offset.x) * RAD_TO_DEG);
        isHeadingSet = true;
    }
    // The limit is a squared distance: 0.1 means about 0.32 units from the end point. A flight
    // that ends here hits nothing and doesn't fade.
    if (offset.SqrMagnitude() < END_REACHED_SQR) DisableProjectile();
}

void CAttackMove::OnTriggerEnter2D(Collider2D& other) {
    // The two flags allow one hit per flight, however many colliders it touches, and none once it
    // fades.
    if (other.Object().tag == "Army" && !isAttack && !isDoFade) Attack(isCritical);
}

void CAttackMove::Attack(bool critical) {
    isAttack = true;
    isDoFade = true;
    fadeTime = 0;
    attackPosition = GetTransform().Position() + HIT_EFFECT_OFFSET;
    if (ObjectPool* pool = ObjectPool::Instance())
        if (GameObject* effect = pool->PlayEffect(ObjectPoolType::Hit)) effect->transform.SetPosition(attackPosition);
    // The swell replaces the local scale and leaves the critical factor out: with the default
    // sizes and a table scale of 1, 0.5 becomes 0.75.
    startScale = {startScale.x * maxSize, startScale.y * maxSize, 0};
    GetTransform().SetLocalScale(startScale);
    const GameController* controller = GameController::Instance();
    BattleManager* battle = BattleManager::Instance();
    // The spark and the fade have already started at this point; only the damage is dropped when
    // no game is in play.
    if (!controller || !controller->IsGamePlaying || !battle) return;
    if (battle->battleMode == BattleMode::Comman) {
        if (ArmyManager* army = ArmyManager::Instance()) army->Hit(GetTransform().Position(), critical);
    } else if (EvolutionManager* evolution = EvolutionManager::Instance()) {
        evolution->Hit(GetTransform().Position(), critical);
    }
}

void CAttackMove::DoFade() {
    // Projectiles at or left of hidePositionX fly on when the army's fade event comes.
    if (GetTransform().Position().x > hidePositionX) {
        isDoFade = true;
        fadeTime = 0;
    }
}

void CAttackMove::DisableProjectile() { Object().SetActive(false); }

}  // namespace bh
