// The words the enemies know in the properties of world objects and path nodes, as the hashes
// by which property lists store their keys, and the constants of the enemy code.
#pragma once

#include <cstdint>

#include "engine/vector.h"

using Vector3 = Vec3;

// Every normalisation of the enemy code falls back to this below a length of kTinyLength.
inline constexpr Vector3 UNIT_Z{0, 0, 1};
inline constexpr float kTinyLength = 1.1920929e-7f;
// The no-position marker of a point on an invalid edge.
inline constexpr float NEG_FLT_MAX = -3.4028235e38f;
inline constexpr float TWO_PI = 6.2831855f;

// The hash of a word as property keys and word values are compared; -1 for none.
int32_t KeywordId(const char* word);

extern const int32_t KEY_NAME;
extern const int32_t KEY_LATSPEED;
extern const int32_t KEY_LATACCEL;
extern const int32_t KEY_ROTSPEED;
extern const int32_t KEY_ROTACCEL;
extern const int32_t KEY_IQ;
extern const int32_t KEY_HEALTH;
extern const int32_t KEY_BOUNCE;
extern const int32_t KEY_GRAVITY;
extern const int32_t KEY_MASS;
extern const int32_t KEY_DAMAGE;
extern const int32_t KEY_RELOAD;
extern const int32_t KEY_BRAVE;
extern const int32_t KEY_MISSION;
extern const int32_t KEY_PROTECT;
extern const int32_t KEY_DESTROY;
extern const int32_t KEY_CONSTRAIN;
extern const int32_t KEY_PATH;
extern const int32_t KEY_START;
extern const int32_t KEY_CONSTRAINRADIUS;
extern const int32_t KEY_FUNCTION;
extern const int32_t KEY_WAIT;
extern const int32_t KEY_ESCORT;
extern const int32_t KEY_PATROL;
extern const int32_t KEY_ESCORTOBJ;
extern const int32_t KEY_OBJECT;
extern const int32_t KEY_TYPE;
extern const int32_t KEY_NONE;
extern const int32_t KEY_TURRET;
extern const int32_t KEY_MAN;
extern const int32_t KEY_TRUCK;
extern const int32_t KEY_SHIP;
extern const int32_t KEY_DRONE;

// The defaults of the tuning a world object's properties may change.
inline constexpr float kDefaultLatSpeed = 2.8f;
inline constexpr float kDefaultLatAccel = 0.49f;
inline constexpr float kDefaultRotSpeed = 0.35f;
inline constexpr float kDefaultRotAccel = 0.35f;
inline constexpr int32_t kDefaultIq = 100;
inline constexpr float kDefaultHealth = 50.0f;
inline constexpr float kDefaultBounce = 0.0f;
inline constexpr float kDefaultGravity = 1.0f;
inline constexpr float kDefaultMass = 3.0f;
inline constexpr float kDefaultDamage = 1.0f;
inline constexpr float kDefaultReload = 1.0f;
inline constexpr float kDefaultBrave = 0.0f;
inline constexpr float kDefaultConstrainRadius = 1.0f;
