/*
 * Sets up the ship on the flyer's states and supplies its choice of weapon and its reaction to
 * damage. FireOnLine leads to ChooseWeapon, which launches a missile or starts a gun burst once
 * shotCooldown is 0. Hurt either begins the hunt or goes through BreakOffState back to patrol.
 */
#include "enemies/ship.h"

#include <algorithm>
#include <climits>
#include <cstring>

#include "enemies/alien_manager.h"
#include "enemies/alien_properties.h"
#include "engine/matrix.h"
#include "engine/object_instance.h"
#include "engine/random.h"
#include "game/direct_player.h"
#include "game/game_document.h"
#include "game/target_key.h"

namespace {

constexpr float kMissileRange = 175.0f;
constexpr float kMovingSquared = 5.0f;
constexpr int32_t kBreakOffMs = 300000;

}  // namespace

const CFlyer::Numbers CShip::kNumbers = {
    80, 7, 0.77f, 0.85f, 25, 0.02f, 4, false, 50, 5, 534, 533, 0, 1, {10, 10, 10}, 1,
};

CShip::CShip(ObjectInstance* alienInstance) : CFlyer(kNumbers, alienInstance) {
    objectId = int32_t(TheDocument->NextObjectId());
    iq = Rand() % 100 + 50;
    // A game with only the ready model still makes its extra ships.
    Spawn(ShipTemplate ? ShipTemplate : ReadyTemplate);
    // A higher iq lowers the cosine and so widens the view: iq 50 gives about 0.62, iq 149 about
    // -0.04.
    viewConeCos = 0.95f - float(iq) / 150.0f;
    const char* function = instance ? LookupProperty(KEY_FUNCTION, instance->properties) : nullptr;
    if (function && KeywordId(function) == KEY_WAIT) {
        SetState(&CFlyer::WaitState, "wait");
    } else {
        Repath();
        SetState(&CFlyer::PatrolState, "patrol");
    }
}

void CShip::ChooseWeapon() {
    if (shotCooldown != 0) return;
    if (PlayerDistance > kMissileRange) {
        const float* v = TickPlayer ? TickPlayer->State().velocity : nullptr;
        const float speedSquared = v ? v[0] * v[0] + v[1] * v[1] + v[2] * v[2] : 0.0f;
        // Squared speed 5 is a speed of about 2.24. A missing TickPlayer counts as standing still,
        // which leaves the one-in-three draw below.
        if (speedSquared > kMovingSquared) {
            FireMissileAtPlayer();
            return;
        }
        if (Rand() % 3 == 0) {
            FireMissileAtPlayer();
            return;
        }
    }
    // Gives 0, 3 or 6.
    burstShots = (Rand() % 3) * 3;
    FireAtPlayer();
}

void CShip::FireMissileAtPlayer() {
    float launch[16];
    std::copy(frame, frame + 16, launch);
    // With radius 5 the missile starts 7 units along the frame's forward row and 1.5 along its up
    // row, and keeps the ship's orientation.
    const Vector3 at = position + MatrixRow(frame, 2) * (1.2f * radius + 1) +
                       MatrixRow(frame, 1) * (0.3f * radius);
    SetMatrixRow(launch, 3, at);
    const CDirectPlayer* local = TheDocument->LocalPlayer();
    if (local) TheDocument->LaunchHMissile(0, PlayerTargetKey(local->Id()), launch, false);
    // 5334 to 10666 before scaling by reload; the pause is set even when there is no local player
    // and nothing was launched.
    const int32_t pause = Rand() % 5333 + 5334;
    shotCooldown = TruncSaturated(double(pause) * reload);
}

void CShip::Hurt() {
    // Both limits fall as brave rises: at 0 they are health 25 and iq 120, at 1 health 0 and iq
    // 90.
    if (health < 25 - 25 * brave && float(iq) < 120 - 30 * brave) {
        SetState(&CShip::BreakOffState, "break-off");
    } else {
        BeginHunt();
    }
}

// Lasts a single call, since it hands over to patrol itself.
void CShip::BreakOffState() {
    thinkCountdown = kBreakOffMs;
    Repath();
    SetState(&CFlyer::PatrolState, "patrol");
}
