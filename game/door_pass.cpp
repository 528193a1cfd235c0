/*
 * Resolves the receiver of door calls anew each time, so a change of listener or manager takes
 * effect at once.
 */
#include "game/door_pass.h"

#include "game/door_manager.h"

namespace {

DoorPass still;
DoorPass* listener = nullptr;

}  // namespace

DoorPass& Doors() {
    if (listener) return *listener;
    return TheDoorManager ? *TheDoorManager : still;
}

void SetDoorPass(DoorPass* doors) {
    listener = doors;
}
