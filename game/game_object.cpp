/*
 * Fixes an object's owner at construction but compares it with the current local player at each
 * query, so an object made under kNoLocalOwner no longer counts as local once a player exists.
 */
#include "game/game_object.h"

#include "game/direct_player.h"
#include "game/game_document.h"

namespace {

CDirectPlayer* LocalPlayer() {
    return TheDocument ? TheDocument->LocalPlayer() : nullptr;
}

}  // namespace

CGameObject::CGameObject(uint32_t owner, uint32_t objectId, uint16_t typeId)
    : typeId_(typeId), owner_(owner), objectId_(objectId) {
    if (owner_ == 0) {
        const CDirectPlayer* local = LocalPlayer();
        owner_ = local ? local->Id() : kNoLocalOwner;
    }
}

bool CGameObject::IsOwnedLocally() const {
    const CDirectPlayer* local = LocalPlayer();
    return local ? owner_ == local->Id() : owner_ == kNoLocalOwner;
}
