#include "enemies/drone.h"

#include <climits>

#include "enemies/alien_manager.h"
#include "engine/random.h"
#include "game/game_document.h"

const CFlyer::Numbers CDrone::kNumbers = {
    3, true, 40, 4, 400, 401, INT32_MIN, 2, {10, 30, 10}, 2,
};

CDrone::CDrone(ObjectInstance* alienInstance) : CFlyer(kNumbers, alienInstance) {
    objectId = int32_t(TheDocument->NextObjectId());
    iq = Rand() % 80 + 50;
    health = 50.0f;
    latSpeed = 5.5f;
    latAccel = 0.99f;
    rotSpeed = 0.95f;
    mass = 15.0f;
    gravity = 0.05f;
    Spawn(DroneTemplate);
    viewConeCos = float(iq) * -0.006666667f;
}

void CDrone::FireOnLine() {
    burstShots = (Rand() % 3) * 3;
    FireAtPlayer();
}

void CDrone::Hurt() {
    BeginHunt();
}
