// Game objects: the short-lived things of the game world (projectiles, explosions, marks,
// debris, fire), owned and advanced by the object manager.
#pragma once

#include <cstdint>

#include "engine/vector.h"

// The kinds of game object; with the object-data message type they name a record's kind.
enum ObjectTypeId : uint16_t {
    ID_BULLETMARK = 0x4D01,
    ID_HMISSILE = 0x4D02,  // the homing missile and the unguided missile
    ID_HMEXPLOSION = 0x4D03,
    ID_SMALLEXPLOSION = 0x4D04,
    ID_FALLINGPART = 0x4D05,
    ID_ALIENDEATH = 0x4D06,
    ID_GUNFIREMARK = 0x4D07,
    ID_BLOODMARK = 0x4D08,
    ID_SEEKMISSILE = 0x4D0A,
    ID_BOMB = 0x4D0C,
    ID_FIREWAVE = 0x4D0D,
};

// The owner of an object made while there is no local player.
inline constexpr uint32_t kNoLocalOwner = 0xFFFFFFFF;

class CGameObject {
  public:
    virtual ~CGameObject() = default;
    CGameObject(const CGameObject&) = delete;
    CGameObject& operator=(const CGameObject&) = delete;

    // Advances the object by the milliseconds; 0 when it has finished and is to be deleted.
    virtual int32_t Update(uint32_t elapsed) = 0;
    virtual void GetPosition(float* x, float* y, float* z) const = 0;

    bool IsActive() const { return active_ != 0; }
    uint16_t TypeId() const { return typeId_; }
    uint32_t Owner() const { return owner_; }
    uint32_t ObjectId() const { return objectId_; }
    // Made by this program's player (or, with no local player, by this program): only such
    // objects report themselves to the peers.
    bool IsOwnedLocally() const;

  protected:
    // Owner 0 is the local player, or kNoLocalOwner while there is none.
    CGameObject(uint32_t owner, uint32_t objectId, uint16_t typeId);

    int32_t active_ = 0;
    uint16_t typeId_;
    Vec3 up_{0, 1, 0};  // the reference axis of camera-facing quads
    uint32_t owner_;
    uint32_t objectId_;
};
