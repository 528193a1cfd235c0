/*
 * Turns an enemy's death into falling pieces at its place. CreateAlienDeath builds the object from
 * the enemy's position and model name, and the constructor does the real work by creating the
 * pieces. The object then goes to the object manager, where its Update returns 0 on the first
 * pass.
 */
#include "game/alien_death.h"

#include <new>

#include "engine/object_instance.h"
#include "game/alien_debris.h"
#include "game/alien_roster.h"
#include "game/game_document.h"
#include "game/object_manager.h"
#include "platform/message_box.h"

AlienDeath::AlienDeath(uint32_t owner, uint32_t objectId, float x, float y, float z,
                       const char* modelName, int32_t kind)
    : CGameObject(owner, objectId, ID_ALIENDEATH), position_{x, y, z}, kind_(kind) {
    // The copy stops at the first ".", at the end of the name or after kDefinitionNameLength
    // characters, which leaves room for the "-" and the terminator. For "truck.3ds" n ends at 5,
    // "-" goes to index 5 and the zero to 6.
    size_t n = 0;
    while (n < size_t(kDefinitionNameLength) && modelName[n] && modelName[n] != '.') {
        prefix_[n] = modelName[n];
        ++n;
    }
    prefix_[n] = '-';
    prefix_[n + 1] = '\0';
    CreateFallingParts(modelName, position_, kind);
    active_ = 1;
}

int32_t AlienDeath::Update(uint32_t) {
    return 0;
}

void AlienDeath::GetPosition(float* x, float* y, float* z) const {
    *x = position_.x;
    *y = position_.y;
    *z = position_.z;
}

void CKelDoc::CreateAlienDeath(uint32_t owner, const AlienBody* alien, int32_t kind) {
    // An enemy is listed only once it has its instance; the test keeps a stray call harmless.
    if (!alien || !alien->instance || !alien->instance->definition) return;
    auto* death =
        new (std::nothrow) AlienDeath(owner, nextObjectId_, alien->position.x, alien->position.y,
                                      alien->position.z, alien->instance->definition->name, kind);
    if (!death) {
        platform::MessageBox(
            "FATAL: Error creating new object (AlienDeath). Possibly not enough memory for that.",
            platform::MessageIcon::Stop, platform::MessageButtons::Ok);
        return;
    }
    ++nextObjectId_;
    if (TheObjectManager) {
        TheObjectManager->Add(death);
    } else {
        // Without a manager nothing else would own the object.
        delete death;
    }
}
