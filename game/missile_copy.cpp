// Where a peer's homing missile meets the missiles: a copy is made as the homing-missile
// factory makes one (owned by the sender, with the record's object id, target, position and
// velocity, without the factory's fallback target and its sounds), and a copy takes the
// owner's later states. Until the missiles exist no copy is made and none is held.
#include "game/game_document.h"
#include "game/object_data.h"

CGameObject* CKelDoc::CreateMissileCopy(uint32_t, const MissileDataMessage&) {
    return nullptr;
}

void CKelDoc::UpdateMissileCopy(CGameObject*, const MissileDataMessage&) {}
