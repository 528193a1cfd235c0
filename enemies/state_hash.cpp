/*
 * Folds game state byte by byte into a running 64-bit value that depends on order, so the same
 * aliens listed differently give another digest. HashAliens picks single fields instead of whole
 * objects, which keeps the list pointers out.
 */
#include "enemies/state_hash.h"

#include "enemies/alien_manager.h"

void StateHash::Add(const void* bytes, size_t size) {
    const auto* p = static_cast<const unsigned char*>(bytes);
    for (size_t i = 0; i < size; ++i) {
        value_ ^= p[i];
        value_ *= 0x100000001B3ull;
    }
}

void HashAliens(StateHash& hash, const CAlienManager& manager) {
    hash.AddValue(manager.graph.nodeCount);
    hash.AddValue(manager.graph.edgeCount);
    for (const CAlien* alien = manager.head; alien; alien = alien->next) {
        hash.AddValue(alien->objectId);
        hash.AddValue(alien->dead);
        // Hashes the characters of the name, not its address, which could differ between runs.
        hash.Add(alien->stateName);
        hash.AddValue(alien->position);
        hash.AddValue(alien->velocity);
        hash.AddValue(alien->goal);
        hash.AddValue(alien->wanderOffset);
        hash.AddValue(alien->frame);
        hash.AddValue(alien->health);
        hash.AddValue(alien->sightCountdown);
        hash.AddValue(alien->playerVisible);
        hash.AddValue(alien->blockedCountdown);
    }
}
