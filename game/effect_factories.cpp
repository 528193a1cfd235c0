// The document's factories of the sprite effects.
#include <new>

#include "game/game_document.h"
#include "game/object_factory.h"
#include "game/sound_events.h"
#include "game/sprite_object.h"

// The nothrow allocation gives null instead of an exception, so Added receives either the new
// object or null, along with the text that describes the failure, and its result goes straight to
// the caller. The other factories here follow the same path.
CGameObject* CKelDoc::CreateBulletMark(uint32_t owner, float x, float y, float z) {
    return Added(new (std::nothrow) BulletMark(owner, NextObjectId(), x, y, z),
                 "FATAL: Error creating new object (BulletMark). Possibly not enough memory for "
                 "that.");
}

CGameObject* CKelDoc::CreateBloodMark(uint32_t owner, float x, float y, float z) {
    return Added(new (std::nothrow) BloodMark(owner, NextObjectId(), x, y, z),
                 "FATAL: Error creating new object (BloodMark). (possibly not enough memory)");
}

CGameObject* CKelDoc::CreateGunFireMark(uint32_t owner, float x, float y, float z) {
    return Added(new (std::nothrow) GunFireMark(owner, NextObjectId(), x, y, z),
                 "FATAL: Error creating new object (GunFireMark). Possibly not enough memory for "
                 "that.");
}

CGameObject* CKelDoc::CreateHMissileExplosion(uint32_t owner, float x, float y, float z) {
    CGameObject* explosion =
        Added(new (std::nothrow) HMissileExplosion(owner, NextObjectId(), x, y, z),
              "FATAL: Error creating new object (HMissileExplosion). Possibly not enough memory "
              "for that.");
    // Only an explosion that Added has returned is heard, at the point where it was created; after
    // a failure the null result passes through without a sound.
    if (explosion) Sounds().PlayMissileExplosionAt(x, y, z, 1.0f);
    return explosion;
}

// Makes no sound here, unlike the missile explosion. FallingPart::Update calls it with owner 0.
CGameObject* CKelDoc::CreateSmallExplosion(uint32_t owner, float x, float y, float z) {
    return Added(new (std::nothrow) SmallExplosion(owner, NextObjectId(), x, y, z),
                 "FATAL: Error creating new object (SmallExplosion). Possibly not enough memory "
                 "for that.");
}
