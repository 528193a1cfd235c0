#include "game/door_pass.h"

namespace {

DoorPass still;
DoorPass* current = &still;

}  // namespace

DoorPass& Doors() {
    return *current;
}

void SetDoorPass(DoorPass* doors) {
    current = doors ? doors : &still;
}
