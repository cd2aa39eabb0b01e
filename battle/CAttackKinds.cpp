/*
 * Each override hands straight to the base reset, so a launch starts from the same flight state
 * whatever the kind.
 */
#include "battle/CAttackKinds.h"

namespace bh {

void CStrongPushMove::Setting() { CAttackMove::Setting(); }
void CZigzagMove::Setting() { CAttackMove::Setting(); }
void CFragmentationMove::Setting() { CAttackMove::Setting(); }
void CShellingMove::Setting() { CAttackMove::Setting(); }
void CBothSidesMove::Setting() { CAttackMove::Setting(); }
void CCycloneMove::Setting() { CAttackMove::Setting(); }

}  // namespace bh
