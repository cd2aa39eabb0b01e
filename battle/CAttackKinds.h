// The six projectile kinds, one per attack pattern (StrongPush, Zigzag, Fragmentation, Shelling,
// BothSides, Cyclone). They move and hit exactly as the base projectile does; what tells them apart
// is their asset under "AttackType/<kind>" (sprites, collider), not their code.
#pragma once

#include "battle/CAttackMove.h"

namespace bh {

class CStrongPushMove : public CAttackMove {
public:
    void Setting() override;
};

class CZigzagMove : public CAttackMove {
public:
    void Setting() override;
};

class CFragmentationMove : public CAttackMove {
public:
    void Setting() override;
};

class CShellingMove : public CAttackMove {
public:
    void Setting() override;
};

class CBothSidesMove : public CAttackMove {
public:
    void Setting() override;
};

class CCycloneMove : public CAttackMove {
public:
    void Setting() override;
};

}  // namespace bh
