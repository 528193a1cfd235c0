/*
 * Keeps the live objects in one list and advances them from a copy taken at the start of each
 * pass, so an update may add or remove objects while the walk runs. An added object enters the
 * list alone and so misses the running pass. A removed one is deleted at once and its place in the
 * copy is blanked, which the walk skips.
 */
#include "game/object_manager.h"

#include <algorithm>

#include "game/game_object.h"
#include "game/locked_targets.h"

CObjectManager* TheObjectManager = nullptr;

CObjectManager::~CObjectManager() {
    // Taken out first, so that a destructor that asks for a removal finds nothing left to free.
    std::vector<CGameObject*> objects;
    objects.swap(objects_);
    pass_.clear();
    for (CGameObject* object : objects)
        delete object;
}

void CObjectManager::Add(CGameObject* object) {
    if (object) objects_.push_back(object);
}

void CObjectManager::Remove(CGameObject* object) {
    if (!object) return;
    const auto held = std::find(objects_.begin(), objects_.end(), object);
    if (held == objects_.end()) return;
    objects_.erase(held);
    std::replace(pass_.begin(), pass_.end(), object, static_cast<CGameObject*>(nullptr));
    delete object;
}

void CObjectManager::UpdateAll(uint32_t elapsed) {
    // The seeking missiles' choices hold for one pass only.
    ClearLockedTargets();
    pass_.assign(objects_.begin(), objects_.end());
    for (size_t i = 0; i < pass_.size(); ++i) {
        CGameObject* object = pass_[i];
        if (!object || object->Update(elapsed) != 0) continue;
        // The object's own update may have had it removed, and then it is already deleted: the
        // stale pointer is only compared here, never followed.
        const auto held = std::find(objects_.begin(), objects_.end(), object);
        if (held == objects_.end()) continue;
        objects_.erase(held);
        pass_[i] = nullptr;
        delete object;
    }
    pass_.clear();
    ClearLockedTargets();
}

CGameObject* CObjectManager::Find(uint32_t owner, uint32_t objectId) const {
    for (CGameObject* object : objects_) {
        if (object->Owner() == owner && object->ObjectId() == objectId) return object;
    }
    return nullptr;
}
