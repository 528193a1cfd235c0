// A player's damage: shields in front of the hull in four sectors, the hit flash and death.
#include <algorithm>
#include <cmath>

#include "engine/matrix.h"
#include "engine/vector.h"
#include "game/direct_player.h"
#include "game/game_document.h"
#include "game/sound_events.h"
#include "platform/clock.h"

namespace {

enum Sector { kFront = 0, kRight = 1, kBack = 2, kLeft = 3 };

constexpr float kTiny = 0.01f;       // squared lengths below this have no direction
constexpr float kSideCosine = 0.7f;  // beyond this from straight ahead a hit is on a side
constexpr float kLeastBlast = 0.001f;
constexpr float kTimedRate = 0.0002f;  // of the full blast per millisecond
constexpr float kShotRange = 200.0f;
constexpr float kLeastShot = 0.2f;
constexpr float kFastSpeed = 50.0f;
constexpr float kFastSpin = 2.0f;

// What a blast of the strength at the point does to a craft of the radius at the position.
float BlastAmount(Vec3 position, float radius, Vec3 point, float strength) {
    const Vec3 d = position - point;
    const float gap = std::sqrt(Dot(d, d)) - radius;
    if (gap < 0) return strength;
    return gap < 2 * strength ? strength - gap / 2 : 0.0f;
}

}  // namespace

void CDirectPlayer::ApplyDamage(float x, float y, float z, float amount) {
    const float* m = state_.matrix;
    const Vec3 d = Vec3{x, y, z} - MatrixRow(m, 3);
    const Vec3 forward = MatrixRow(m, 2), right = MatrixRow(m, 0);
    const float dd = Dot(d, d), ff = Dot(forward, forward), rr = Dot(right, right);
    if (dd < kTiny || ff < kTiny || rr < kTiny) {
        for (float& shield : shields_)
            shield -= amount * 0.25f;
    } else {
        const float c = Dot(d, forward) / std::sqrt(ff * dd);
        if (c < -kSideCosine) {
            shields_[kBack] -= amount;
        } else if (c > kSideCosine) {
            shields_[kFront] -= amount;
        } else {
            const float s = Dot(d, right) / std::sqrt(rr * dd);
            shields_[s > 0 ? kRight : kLeft] -= amount;
        }
    }
    SettleDamage();
}

void CDirectPlayer::SettleDamage() {
    for (size_t i = 0; i < shields_.size(); ++i) {
        if (shields_[i] >= 0) continue;
        hull_[i] += shields_[i];
        shields_[i] = 0;
        // Any player's deficit flashes the screen, a peer's copy included.
        if (TheDocument) TheDocument->StartHitFlash(platform::SystemTime());
    }
    DieIfHullFailed();
}

void CDirectPlayer::DieIfHullFailed() {
    if (dead_ || std::none_of(hull_.begin(), hull_.end(), [](float h) { return h < 0; })) return;
    Sounds().PlayPlayerDead();
    dead_ = 1;
}

void CDirectPlayer::ApplyBlastDamage(float x, float y, float z, float strength) {
    const Vec3 point{x, y, z};
    const Vec3 position = MatrixRow(state_.matrix, 3);
    const float amount = BlastAmount(position, state_.radius, point, strength);
    if (amount < kLeastBlast) return;
    ApplyDamage(x, y, z, amount);
    if (!TheDocument || TheDocument->LocalPlayer() != this) return;
    Vec3 d = position - point;
    float dd = Dot(d, d);
    if (dd < kTiny) {
        // Straight through the centre: pushed along +x.
        d.x = 10.0f;
        dd = d.y * d.y + d.z * d.z + 100.0f;
    }
    const float f = amount * amount / std::sqrt(dd);
    state_.velocity[0] += f * d.x;
    state_.velocity[1] += f * d.y;
    state_.velocity[2] += f * d.z;
}

void CDirectPlayer::ApplyTimedDamage(float x, float y, float z, float strength, int32_t elapsed) {
    const Vec3 position = MatrixRow(state_.matrix, 3);
    float amount = BlastAmount(position, state_.radius, {x, y, z}, strength);
    const float share = float(elapsed) * kTimedRate;
    if (share < 1.0f) amount *= share;
    if (amount >= kLeastBlast) ApplyDamage(x, y, z, amount);
}

void CDirectPlayer::ApplyRangedDamage(float x, float y, float z, float amount) {
    const Vec3 d = MatrixRow(state_.matrix, 3) - Vec3{x, y, z};
    const float dist = std::sqrt(Dot(d, d));
    if (dist > kShotRange) amount = amount * kShotRange / dist;
    if (amount > kLeastShot) ApplyDamage(x, y, z, amount);
}

bool CDirectPlayer::IsMovingFast() const {
    for (int i = 0; i < 3; ++i) {
        if (std::fabs(state_.velocity[i]) > kFastSpeed || std::fabs(state_.spin[i]) > kFastSpin) {
            return true;
        }
    }
    return false;
}
