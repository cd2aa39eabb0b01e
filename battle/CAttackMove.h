// One pooled projectile: launched from the left of the field toward a point on the right, it creeps
// and then rushes (an exponential ease), turns to face where it goes, and on touching a collider
// tagged "Army" shows a hit effect, swells, hands the hit with its critical flag to the enemy of the
// battle mode and fades out. It wears the attacking monster's two sprites. It does not compute
// damage (the enemy does) and is never created during play (the object pool owns it).
#pragma once

#include <cstdint>
#include <vector>

#include "engine/Engine.h"

namespace bh {

class ArmyManager;

class CAttackMove : public Behaviour {
public:
    static constexpr float CRITICAL_SCALE = 1.5f;
    static constexpr float FIELD_MIN_X = -5.5f, FIELD_MAX_X = 7, FIELD_MIN_Y = -3.5f, FIELD_MAX_Y = -1.5f;
    static constexpr float FADE_TIME = 0.2f;
    static constexpr float END_REACHED_SQR = 0.1f;

    CAttackMove() = default;

    Vector3 startPosition{-4.5f, -2.5f, 0};
    Vector3 endPosition{6, -2.5f, 0};
    Vector3 currentEndPosition{};
    Vector3 offset{};
    Vector3 startScale{1, 1, 0};
    Vector3 attackPosition{};
    float moveSpeed = 0.1f;
    float maxMoveSpeed = 0.5f;
    float currentSpeed = 0;
    std::vector<SpriteRenderer*> spriteRen;
    Color alpha{1, 1, 1, 0};
    Color white{1, 1, 1, 1};
    bool isCritical = false;
    float time = 0;
    float fadeTime = 0;
    bool isAttack = false;
    bool isUpScale = false;
    float maxSize = 1.5f;
    float minSize = 0.5f;
    float hidePositionX = 3;
    bool isDoFade = false;
    const Material* defaultMat = nullptr;
    const Material* additive = nullptr;  // set in the asset
    // The flight heads straight for its end point, so the direction it faces only changes when the
    // flight starts over (launch, or put back at the launch point): it is worked out then.
    bool isHeadingSet = false;

    // Resets the flight: flags and timers, a random end point, the launch point, the base scale.
    virtual void Setting();
    // `endPosition` with its y drawn from [y - 0.5, y + 0.8].
    virtual Vector3 RandomEndPosition();

    void SetSprite(bool buff, int32_t sort, int32_t monster);
    void SetSprite(int32_t index);
    // Every sprite's material: the additive one for critical flights, the default otherwise.
    void SetMaterial(bool critical);
    void Attack(bool critical);
    void DoFade();
    void DisableProjectile();
    static float EaseInExpo(float start, float end, float value);

protected:
    void Awake() override;
    void OnEnable() override;
    void Update() override;
    void OnTriggerEnter2D(Collider2D& other) override;
    void OnDestroy() override;

private:
    ArmyManager* fadeSource = nullptr;  // the army whose onDofadeMonster this hears
};

}  // namespace bh
