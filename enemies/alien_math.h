// The enemies' vector and frame arithmetic. A frame is 16 floats, rows right, up, forward and
// position; the rotations work on a frame the enemy owns, never on the engine's matrix stack, and
// take their angles as (cos, sin) pairs.
#pragma once

#include "enemies/alien_keywords.h"

struct CosSin {
    float c, s;
};

CosSin CosSinFromAngle(float angle);
float AngleFromCosSin(CosSin pair);
inline float NegateAngle(float angle) {
    return -angle;
}
inline float DegreesToRadians(float degrees) {
    return degrees * 3.14159265f * 0.0055555557f;
}
// Into [-pi, pi).
float WrapAngle(float angle);
// The new turning rate toward the target angle: at most accel more or less than the rate, within
// +-maxRate, aiming at half the remaining difference; 0 once it has arrived.
float StepAngle(float target, float current, float rate, float accel, float maxRate);

struct PitchYaw {
    float pitch, yaw;
};
// The pitch and yaw that turn the forward axis toward the direction.
PitchYaw AnglesOfDirection(const Vector3& right, const Vector3& up, const Vector3& forward,
                           const Vector3& direction);

inline float LengthSquared(const Vector3& v) {
    return Dot(v, v);
}
// Unit length, or UNIT_Z below kTinyLength.
Vector3 Normalize(const Vector3& v);
// Scaled down to the length when longer.
Vector3 ClampLength(const Vector3& v, float maximum);
// By the rotation about the axis (made unit first when it is not) of the pair.
Vector3 RotateVectorAboutAxis(const Vector3& v, const Vector3& axis, CosSin pair);

// Every row, the position included, about the unit axis.
void RotateAboutAxis(float* frame, float ax, float ay, float az, CosSin pair);
void RotateAboutVector(float* frame, const Vector3* axis, CosSin pair);
// About the frame's own right, up and forward axes as they were on entry; keeps the position.
void RotateAboutOwnAxes(float* frame, CosSin right, CosSin up, CosSin forward);
// By the negated angles about the fixed x, then y, then z axis; keeps the position.
void UndoRotations(float* frame, CosSin x, CosSin y, CosSin z);
// Every row: y' = c y + s z, z' = c z - s y.
void RotateX(float* frame, CosSin pair);
// Every row: x' = c x - s z, z' = s x + c z.
void RotateY(float* frame, CosSin pair);
// Every row: x' = c x + s y, y' = c y - s x.
void RotateZ(float* frame, CosSin pair);
// Right made unit, up made unit and square to it, forward = right x up.
void Orthonormalize(float* frame);
