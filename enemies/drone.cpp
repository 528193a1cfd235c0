/*
 * Gives the flyer base its drone numbers and two reactions: a lined-up shot opens a burst, and a
 * survived hit starts the hunt.
 */
#include "enemies/drone.h"

#include <climits>

#include "enemies/alien_manager.h"
#include "engine/random.h"
#include "game/game_document.h"

const CFlyer::Numbers CDrone::kNumbers = {
    50, 5.5f, 0.99f, 0.95f, 15, 0.05f, 3, true, 40, 4, 400, 401, INT32_MIN, 2, {10, 30, 10}, 2,
};

CDrone::CDrone(ObjectInstance* alienInstance) : CFlyer(kNumbers, alienInstance) {
    objectId = int32_t(TheDocument->NextObjectId());
    iq = Rand() % 80 + 50;
    Spawn(DroneTemplate);
    viewConeCos = float(iq) * -0.006666667f;
}

void CDrone::FireOnLine() {
    // 0, 3 or 6 further shots, set first because FireAtPlayer picks its pause by them.
    burstShots = (Rand() % 3) * 3;
    FireAtPlayer();
}

void CDrone::Hurt() {
    BeginHunt();
}
