// The player's weapons and the document's missile factories.
#include <cmath>
#include <new>

#include "engine/collision.h"
#include "engine/matrix.h"
#include "game/alien_roster.h"
#include "game/direct_player.h"
#include "game/game_document.h"
#include "game/missile_object.h"
#include "game/object_data.h"
#include "game/object_factory.h"
#include "game/random_unit.h"
#include "game/sound_events.h"
#include "game/target_lock.h"
#include "platform/clock.h"

namespace {

// Entry i belongs to the selection bit 1 << i and is read with the same index as lastFire_, so the
// two must keep the same order and length.
constexpr uint32_t kCoolDowns[3] = {400, 800, 2400};  // ms, primary bits 1, 2, 4
constexpr uint32_t kLockTime = 300;                   // ms
constexpr float kLaunchSpeed = 350.0f;
constexpr float kGunReach = 5000.0f;
constexpr const char* kHMissileFailure =
    "FATAL: Error creating new object (HMissile). Possibly not enough memory for that.";

// The axes and the position of a launcher's matrix.
struct Launcher {
    explicit Launcher(const float* m)
        : right(MatrixRow(m, 0)),
          up(MatrixRow(m, 1)),
          forward(MatrixRow(m, 2)),
          position(MatrixRow(m, 3)) {}
    Vec3 right, up, forward, position;
};

bool Finite(Vec3 v) {
    return std::isfinite(v.x) && std::isfinite(v.y) && std::isfinite(v.z);
}

}  // namespace

CMissileObject* CKelDoc::CreateMissile(uint32_t owner, Vec3 start, Vec3 velocity) {
    // The nothrow form yields null instead of throwing, so a failed allocation reaches Added as a
    // null pointer together with its message.
    return Added(new (std::nothrow) Missile(owner, NextObjectId(), start, velocity),
                 "FATAL: Error creating new object (Missile). Possibly not enough memory for "
                 "that.");
}

// A zero target means the current one, which must be locked; otherwise the notify sound plays and
// null is returned. A caller that names a target skips both the lock test and the launch sound.
CMissileObject* CKelDoc::CreateHMissile(uint32_t owner, TargetKey target, Vec3 start,
                                        Vec3 velocity) {
    if (!target) {
        const uint32_t lockStart = currentTarget_ ? TargetLockStart(*this, currentTarget_) : 0;
        // The test for 0 has to stand on its own, since the time elapsed from 0 would pass for a
        // very long lock. A lock held for 300 ms is still refused; 301 ms is enough.
        if (lockStart == 0 || platform::SystemTime() - lockStart <= kLockTime) {
            Sounds().PlayNotify();
            return nullptr;
        }
        target = currentTarget_;
        Sounds().PlayLaunch();
    }
    return Added(new (std::nothrow) HMissile(owner, NextObjectId(), target, start, velocity),
                 kHMissileFailure);
}

CMissileObject* CKelDoc::CreateMissileCopy(uint32_t owner, const MissileDataMessage& record) {
    const Vec3 p = record.position, v = record.velocity;
    // A record with an infinite or NaN coordinate makes no missile, and the caller gets null.
    if (!Finite(p) || !Finite(v)) return nullptr;
    CMissileObject* copy =
        Added(new (std::nothrow) HMissile(owner, record.header.objectId, record.target, p, v),
              kHMissileFailure);
    if (copy) copy->SetState(p.x, p.y, p.z, v.x, v.y, v.z);
    return copy;
}

// A target of 0 falls under the lock rule of CreateHMissile, so the result can be null without any
// allocation having failed.
CMissileObject* CKelDoc::LaunchHMissile(uint32_t owner, TargetKey target, const float* launcher,
                                        bool near) {
    const Launcher l(launcher);
    const Vec3 start = l.position + l.up * 8.0f + l.forward * (near ? 22.0f : 15.0f);
    return CreateHMissile(owner, target, start, l.forward * kLaunchSpeed);
}

void CKelDoc::FireSeekMissiles(uint32_t owner, const float* launcher, bool near) {
    const Launcher l(launcher);
    const float ahead = near ? 22.0f : 15.0f;
    // The three missiles start 15 apart and fan out: the outer ones get 0.1 * 350 = 35 of sideways
    // speed on top of 350 forward, about 6 degrees off the middle one.
    for (const float i : {-1.0f, 0.0f, 1.0f}) {
        const Vec3 start = l.position + l.up * 8.0f + l.forward * ahead + l.right * (15.0f * i);
        const Vec3 velocity = (l.forward + l.right * (0.1f * i)) * kLaunchSpeed;
        Added(new (std::nothrow) SeekMissile(owner, NextObjectId(), start, velocity),
              "FATAL: Error creating new object (SeekMissile). Possibly not enough memory for "
              "that.");
    }
}

void CKelDoc::FireWeapons() {
    const CDirectPlayer* local = localPlayer_;
    if (!local || local->IsDead()) return;
    const float* matrix = local->State().matrix;
    const Launcher l(matrix);
    const Vec3 start = l.position + l.forward * 22.0f + l.up * 8.0f;
    const Vec3 velocity = l.forward * kLaunchSpeed;
    // Several weapons can be selected at once; each has its own cool-down, and one that is not
    // ready does not hold back the others.
    for (size_t i = 0; i < lastFire_.size(); ++i) {
        const uint8_t bit = uint8_t(1 << i);
        if (!(selectedPrimary_ & bit)) continue;
        const uint32_t now = platform::SystemTime();
        // The wait must be exceeded, not just reached: with the 800 ms weapon fired at 1000, a
        // call at 1800 only plays the notify sound and one at 1801 fires.
        if (now - lastFire_[i] <= kCoolDowns[i]) {
            Sounds().PlayNotify();
            continue;
        }
        // The time is stored before the launch is tried, so a homing shot refused for lack of a
        // lock also starts its cool-down.
        lastFire_[i] = now;
        switch (bit) {
            case kPrimaryMissile:
                Sounds().PlayLaunch();
                CreateMissile(0, start, velocity);
                break;
            case kPrimaryHMissile:
                // The zero target asks for the locked one. No launch sound is played here because
                // CreateHMissile chooses between launch and notify.
                CreateHMissile(0, 0, start, velocity);
                break;
            case kPrimarySeekMissile:
                Sounds().PlayLaunch();
                FireSeekMissiles(0, matrix, true);
                break;
        }
    }
}

uint32_t CKelDoc::LastFireTime(uint8_t bit) const {
    for (size_t i = 0; i < lastFire_.size(); ++i) {
        // Only a single primary bit matches: 2 gives lastFire_[1], while 0 or a combination such
        // as 3 falls through to 0.
        if (bit == 1 << i) return lastFire_[i];
    }
    return 0;
}

int32_t CKelDoc::FireGun() {
    const CDirectPlayer* local = localPlayer_;
    if (!local || local->IsDead() || !(selectedSecondary_ & kSecondaryGun)) return 0;
    const Launcher l(local->State().matrix);
    // One round leaves from each side, 4 to the left and right of the craft's centre line and one
    // unit up.
    for (const float i : {-1.0f, 1.0f}) {
        // The spread grows with range: a RandomUnit of 1 moves the far end by 0.02 * 5000 = 100.
        const float a = 0.02f * RandomUnit();
        const float b = 0.02f * RandomUnit();
        const Vec3 origin = l.position + l.up + l.right * (4.0f * i);
        const Vec3 end = origin + (l.forward + l.right * a + l.up * b) * kGunReach;
        Vec3 hit;
        WorldPolygon* polygon = nullptr;
        ObjectInstance* instance = nullptr;
        const int32_t what = RayCast(world_, hit.x, hit.y, hit.z, polygon, instance, origin.x,
                                     origin.y, origin.z, end.x, end.y, end.z);
        // A negative result means this round hit nothing; the other side still fires.
        if (what < 0) continue;
        CreateBulletMark(0, hit.x, hit.y, hit.z);
        // The instance is used only for a result of 1; any other hit leaves just the mark.
        if (what == 1 && TheAlienManager) {
            const float amount = 1.0f + 0.2f * RandomUnit();
            TheAlienManager->DamageAlienByInstance(instance, amount);
        }
    }
    // One sound covers both rounds, and the return value of 1 says that the gun fired, not that it
    // hit.
    Sounds().PlayGuns();
    return 1;
}

int32_t CKelDoc::GetTargetPosition(TargetKey key, float* x, float* y, float* z) const {
    Vec3 point;
    // A zero low half marks a player's key. Alien keys cannot look like one, because UpdateTargets
    // passes over aliens whose id is 0. On a return of 0 the outputs are left untouched.
    if (KeyLow(key) == 0) {
        const auto found = players_.find(KeyHigh(key));
        if (found == players_.end() || !found->second) return 0;
        point = MatrixRow(found->second->State().matrix, 3);
    } else {
        const AlienBody* alien =
            TheAlienManager ? TheAlienManager->FindAlienByTargetKey(KeyLow(key), KeyHigh(key))
                            : nullptr;
        if (!alien) return 0;
        // Led by one tick of its travel.
        point = alien->position + alien->velocity;
    }
    *x = point.x;
    *y = point.y;
    *z = point.z;
    return 1;
}
