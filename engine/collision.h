// Queries against a world's BSP and its placed instances: slide collision of an ellipsoid, line
// of sight and ray casts.
#pragma once

#include <cstdint>

#include "engine/vector.h"

struct ObjectInstance;
struct WorldModel;
struct WorldPolygon;

// The factor by which SlideCollide scales the vertical axis of its query space: a sphere of
// radius r there is an ellipsoid of semi-axes r, r / scale and r in the world. Each caller
// stores its own value before a query.
extern float CollisionYScale;

// Moves the centre (in and out) out of the world's solid polygons and the instances' collision
// spheres. 0 nothing touched, 1 a polygon pushed the centre, 2 an instance sphere pushed it (2 wins
// over 1). Raises PassStamp and calls each touched scene node's callback at most once: code 2 when
// the centre slid against one of its polygons, 3 when it touched one of its touch triggers; each
// pushed instance's callback with code 2. Non-finite input, a negative radius or a scale that is
// not finite and above 0 touch nothing and leave the centre as it is.
int32_t SlideCollide(WorldModel* world, float& x, float& y, float& z, float radius);

// For a run of `count` SlideCollide queries with CollisionYScale 1 whose spheres all lie inside
// the sphere of that reach around (x, y, z): true when none of them can touch a polygon or an
// instance sphere, so that each would only raise PassStamp, which this then does for all of
// them. False, with nothing changed, when one might touch something: the caller makes them.
bool SlideCollideMissesAll(WorldModel* world, float x, float y, float z, float reach,
                           int32_t count);

// 1 when a solid polygon facing the start blocks the segment from start to end, else 0 (also for
// a world without a BSP). Polygons marked not solid or touch triggers never block.
int32_t LineOfSight(const WorldModel* world, float startX, float startY, float startZ, float endX,
                    float endY, float endZ);

// 1 when the segment hits a solid polygon facing its start, the end (in and out) then moved to
// the nearest hit; 0 with the end unchanged when nothing is hit or an input is not finite.
int32_t RayCastWorld(const WorldModel* world, float startX, float startY, float startZ, float& endX,
                     float& endY, float& endZ);

// For each of the `count` segments from the start to ends[i]: blocked[i] is 1 when
// RayCastWorld would find a hit along it, else 0. One walk of the BSP serves many segments.
void SegmentsBlocked(const WorldModel* world, Vec3 start, const Vec3* ends, int32_t count,
                     uint8_t* blocked);

// The nearest hit of the segment among the polygons and the instances' collision spheres: 0 a
// polygon (polygon set), 1 an instance (instance set), -1 nothing. The hit point is the end moved
// to the hit, or the end itself.
int32_t RayCast(WorldModel* world, float& hitX, float& hitY, float& hitZ, WorldPolygon*& polygon,
                ObjectInstance*& instance, float startX, float startY, float startZ, float endX,
                float endY, float endZ);
