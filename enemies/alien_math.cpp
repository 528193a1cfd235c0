/*
 * Rotates row vectors and frames, steers angles and repairs frames. All the rotations share one
 * sign convention: RotateX, RotateY and RotateZ give what RotateRow gives for the matching unit
 * axis. Rotating a frame also swings its position row about the origin, so the functions that turn
 * an alien in place save that row and put it back through KeepPlacement.
 */
#include "enemies/alien_math.h"

#include <algorithm>
#include <cmath>

#include "engine/matrix.h"

namespace {

constexpr float kPi = 3.14159265f;

// The rotation of one row's first three values.
void RotateRow(float* row, float ax, float ay, float az, CosSin r) {
    const float u = 1 - r.c;
    // Copied first, since each result needs all three old values. A quarter turn about z (c 0, s
    // 1) takes (1, 0, 0) to (0, -1, 0).
    const float x = row[0], y = row[1], z = row[2];
    row[0] = (r.c + u * ax * ax) * x + (u * ax * ay + r.s * az) * y + (u * ax * az - r.s * ay) * z;
    row[1] = (u * ax * ay - r.s * az) * x + (r.c + u * ay * ay) * y + (u * ay * az + r.s * ax) * z;
    row[2] = (u * ax * az + r.s * ay) * x + (u * ay * az - r.s * ax) * y + (r.c + u * az * az) * z;
}

void KeepPlacement(float* frame, const Vector3& position) {
    SetMatrixRow(frame, 3, position);
    // The rotations never touch the fourth column; writing it here leaves the frame a plain
    // placement whatever it held before.
    frame[3] = frame[7] = frame[11] = 0;
    frame[15] = 1;
}

}  // namespace

CosSin CosSinFromAngle(float angle) {
    return {std::cos(angle), std::sin(angle)};
}

float AngleFromCosSin(CosSin pair) {
    return std::atan2(pair.s, pair.c);
}

float WrapAngle(float angle) {
    // fmod keeps the sign and stays within one turn, so a single correction is enough: 3.5 becomes
    // about -2.78, and -4 about 2.28.
    float a = std::fmod(angle, TWO_PI);
    if (a < -kPi) {
        a += TWO_PI;
    } else if (a >= kPi) {
        a -= TWO_PI;
    }
    return a;
}

float StepAngle(float target, float current, float rate, float accel, float maxRate) {
    const float h = WrapAngle(target - current) / 2;
    // Both must be small: an alien facing its target but still turning fast has to brake first.
    if (std::fabs(h) <= accel && std::fabs(rate) <= accel) return 0;
    // Aiming at half the difference makes the turn slow down in time. With accel 0.05, a rate of
    // 0.1 and 1.0 to go, h is 0.5 and the rate rises to 0.15; at rate 0.3 with 0.4 to go, h is 0.2
    // and it drops to 0.25.
    const float stepped = h >= rate ? rate + accel : rate - accel;
    return std::clamp(stepped, -maxRate, maxRate);
}

PitchYaw AnglesOfDirection(const Vector3& right, const Vector3& up, const Vector3& forward,
                           const Vector3& direction) {
    // A direction along up with rounding would give asin a value just beyond 1.
    const float sine = std::clamp(Dot(up, direction), -1.0f, 1.0f);
    // The direction must be unit length for the pitch to be right. One along right gives a yaw of
    // -pi/2, one along up a pitch of pi/2.
    return {std::asin(sine), std::atan2(-Dot(right, direction), Dot(forward, direction))};
}

Vector3 Normalize(const Vector3& v) {
    const float length = std::sqrt(LengthSquared(v));
    // Written as a negation so that a NaN length also ends in UNIT_Z.
    if (!(length >= kTinyLength)) return UNIT_Z;
    return v * (1 / length);
}

Vector3 ClampLength(const Vector3& v, float maximum) {
    const float squared = LengthSquared(v);
    // A zero vector returns here even for a maximum of 0, so the division never meets a zero
    // length. (3, 4, 0) with maximum 2 is scaled by 0.4 to (1.2, 1.6, 0).
    if (!(squared > maximum * maximum)) return v;
    return v * (maximum / std::sqrt(squared));
}

Vector3 RotateVectorAboutAxis(const Vector3& v, const Vector3& axis, CosSin pair) {
    const Vector3 a = LengthSquared(axis) == 1.0f ? axis : Normalize(axis);
    float row[3] = {v.x, v.y, v.z};
    RotateRow(row, a.x, a.y, a.z, pair);
    return {row[0], row[1], row[2]};
}

void RotateAboutAxis(float* frame, float ax, float ay, float az, CosSin pair) {
    for (int row = 0; row < 4; ++row)
        RotateRow(frame + 4 * row, ax, ay, az, pair);
}

void RotateAboutVector(float* frame, const Vector3* axis, CosSin pair) {
    RotateAboutAxis(frame, axis->x, axis->y, axis->z, pair);
}

void RotateAboutOwnAxes(float* frame, CosSin right, CosSin up, CosSin forward) {
    const Vector3 position = MatrixRow(frame, 3);
    // All three axes are read before the first turn, which would already change the other two.
    const Vector3 r = MatrixRow(frame, 0), u = MatrixRow(frame, 1), f = MatrixRow(frame, 2);
    RotateAboutAxis(frame, r.x, r.y, r.z, right);
    RotateAboutAxis(frame, u.x, u.y, u.z, up);
    RotateAboutAxis(frame, f.x, f.y, f.z, forward);
    KeepPlacement(frame, position);
}

void UndoRotations(float* frame, CosSin x, CosSin y, CosSin z) {
    const Vector3 position = MatrixRow(frame, 3);
    // Reverses RotateZ, then RotateY, then RotateX by the same angles; in another order the turns
    // would not cancel.
    RotateX(frame, CosSinFromAngle(NegateAngle(AngleFromCosSin(x))));
    RotateY(frame, CosSinFromAngle(NegateAngle(AngleFromCosSin(y))));
    RotateZ(frame, CosSinFromAngle(NegateAngle(AngleFromCosSin(z))));
    KeepPlacement(frame, position);
}

void RotateX(float* frame, CosSin r) {
    for (int row = 0; row < 4; ++row) {
        float* m = frame + 4 * row;
        const float y = m[1], z = m[2];
        m[1] = r.c * y + r.s * z;
        m[2] = r.c * z - r.s * y;
    }
}

void RotateY(float* frame, CosSin r) {
    for (int row = 0; row < 4; ++row) {
        float* m = frame + 4 * row;
        const float x = m[0], z = m[2];
        m[0] = r.c * x - r.s * z;
        m[2] = r.s * x + r.c * z;
    }
}

void RotateZ(float* frame, CosSin r) {
    for (int row = 0; row < 4; ++row) {
        float* m = frame + 4 * row;
        const float x = m[0], y = m[1];
        m[0] = r.c * x + r.s * y;
        m[1] = r.c * y - r.s * x;
    }
}

void Orthonormalize(float* frame) {
    const Vector3 right = Normalize(MatrixRow(frame, 0));
    const Vector3 up0 = MatrixRow(frame, 1);
    // Taking out the part of up that lies along right leaves it square: right (1, 0, 0) and up
    // (0.1, 1, 0) give (0, 1, 0). Right is the axis that keeps its direction.
    const Vector3 up = Normalize(up0 - right * Dot(up0, right));
    SetMatrixRow(frame, 0, right);
    SetMatrixRow(frame, 1, up);
    const Vector3 forward = Cross(right, up);
    // The cross product vanishes when up has fallen back to UNIT_Z and right lies along z as well;
    // forward then gets a unit length all the same.
    SetMatrixRow(frame, 2, LengthSquared(forward) >= kTinyLength * kTinyLength ? forward : UNIT_Z);
}
