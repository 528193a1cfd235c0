/*
 * Moves and steers an enemy tick by tick: a prologue decides whether the alien is active, its
 * current state handler acts, then the frame is turned and copied to the placed instance. Spawn
 * has to come first, since it sets the collision radius, height ratio and properties that motion
 * relies on. Motion slides a sphere through the world to turn velocity into a new position, and
 * hits feed back into the velocity. What the prologue learns about the player goes into globals
 * shared between aliens, so it holds for the one now ticking.
 */
#include "enemies/alien.h"

#include <algorithm>
#include <cmath>

#include "enemies/alien_math.h"
#include "enemies/alien_properties.h"
#include "enemies/signed_random.h"
#include "engine/collision.h"
#include "engine/matrix.h"
#include "engine/object_instance.h"
#include "engine/random.h"
#include "game/game_document.h"
#include "render/box_corners.h"

Vector3 PlayerPosition{0, 0, 0};
CDirectPlayer* TickPlayer = nullptr;
int32_t PlayerVisible = 0;
float PlayerDistance = 0.5f;
// Taken from the radius of the first alien that stays active while WanderStepSet is false; later
// aliens share this step, though each limits its offset by its own radius.
float WanderStep = 0;
bool WanderStepSet = false;

namespace {

constexpr float kPi = 3.14159265f;
constexpr float kFarSquared = 2102500.0f;  // 1450 units
// In plain speed this is about 28%, the square root of 0.08.
constexpr float kBlockedShare = 0.08f;     // of the squared speed, below which no headway
// The turn-back factor of a constrained alien far beyond its radius: enough to reverse it at
// the speed cap, finite however small the radius.
constexpr float kMaxConstraintPull = 1e6f;

WorldModel* World() {
    return TheDocument ? TheDocument->World() : nullptr;
}

}  // namespace

// The random start spreads the sight tests of different aliens over the 25-tick cycle instead of
// running them all in one tick.
CAlien::CAlien(ObjectInstance* alienInstance) : sightCountdown(Rand() % 25) {
    instance = alienInstance;
    SetIdentity(frame);
    if (instance) name = LookupProperty(KEY_NAME, instance->properties);
}

CAlien::~CAlien() {
    if (instance) DeleteInstance(instance);
}

void CAlien::SetCollisionRadius(float r) {
    if (instance) instance->collisionRadius = r;
}

void CAlien::Damage(float amount, int32_t blast) {
    if (!dead) TakeDamage(amount, blast);
}

// Exactly zero health still survives. The guard against hitting a dead alien is in Damage, so a
// direct call here bypasses it.
bool CAlien::LoseHealth(float amount, int32_t blast) {
    health -= amount;
    alerted = 1;
    if (!(health < 0)) return false;
    DieOf(blast);
    return true;
}

void CAlien::DieOf(int32_t blast) {
    if (blast) {
        DieByBlast();
    } else {
        Die();
    }
}

// An existing instance supplies the pose; otherwise one is created at position, which must be set
// beforehand. Returns 0 when there is no instance to work with.
int32_t CAlien::Spawn(ObjectDefinition* templ) {
    if (instance) {
        SetIdentity(frame);
        UndoRotations(frame, CosSinFromAngle(instance->angleX), CosSinFromAngle(instance->angleY),
                      CosSinFromAngle(instance->angleZ));
        position = {instance->x, instance->y, instance->z};
        goal = position;
        SetMatrixRow(frame, 3, position);
    } else if (templ && World()) {
        instance = CreateInstance(World(), templ, position.x, position.y, position.z, 0, 0, 0, 0);
        SetCollisionRadius(0);
    }
    dead = 0;
    if (!instance) return 0;

    float xs[kBoxCornerCount], ys[kBoxCornerCount], zs[kBoxCornerCount];
    float half[3] = {0, 0, 0};
    if (GetBoxCorners(*instance, xs, ys, zs)) {
        const float* axes[3] = {xs, ys, zs};
        for (int a = 0; a < 3; ++a) {
            const auto [low, high] = std::minmax_element(axes[a], axes[a] + kBoxCornerCount);
            half[a] = (*high - *low) / 2;
        }
    }
    // The ratio makes vertical times heightRatio equal radius: half sizes 30, 20, 25 give vertical
    // 20.8, radius 30 and ratio about 1.44.
    const float vertical = half[1] * 1.04f;
    radius = std::max(half[0], half[2]);
    // A flat model has no height to scale by: it collides as a sphere.
    heightRatio = vertical >= kTinyLength ? radius / vertical : 1.0f;
    SetCollisionRadius(radius);
    SetMatrixRow(frame, 3, position);

    const PropertyList properties = instance->properties;
    ReadFloatProperty(properties, KEY_MASS, mass);
    ReadFloatProperty(properties, KEY_LATSPEED, latSpeed);
    ReadFloatProperty(properties, KEY_LATACCEL, latAccel);
    ReadFloatProperty(properties, KEY_ROTSPEED, rotSpeed);
    ReadFloatProperty(properties, KEY_ROTACCEL, rotAccel);
    ReadIntProperty(properties, KEY_IQ, iq);
    ReadFloatProperty(properties, KEY_HEALTH, health);
    ReadFloatProperty(properties, KEY_BOUNCE, bounce);
    ReadFloatProperty(properties, KEY_GRAVITY, gravity);
    ReadFloatProperty(properties, KEY_DAMAGE, damage);
    ReadFloatProperty(properties, KEY_RELOAD, reload);
    ReadFloatProperty(properties, KEY_BRAVE, brave);

    const char* constrain = LookupProperty(KEY_CONSTRAIN, properties);
    if (constrain && KeywordId(constrain) == KEY_START) {
        constraintCentre = position;
        constraintRadius = kDefaultConstrainRadius;
        ReadFloatProperty(properties, KEY_CONSTRAINRADIUS, constraintRadius);
    } else {
        constraintCentre = {0, 0, 0};
        // Negative means unconstrained; zero would pin the alien in place in MoveWithCollision.
        constraintRadius = -1.0f;
    }
    if (LengthSquared(position) < 100.0f) position.y -= 10;
    ShowFrame();
    return 1;
}

void CAlien::ShowFrame() {
    SetMatrixRow(frame, 3, position);
    if (instance) SetInstanceMatrix(instance, frame, animTime);
}

bool CAlien::TickPrologue() {
    const Vector3 d = position - PlayerPosition;
    const float squared = LengthSquared(d);
    if (--sightCountdown < 0) {
        sightCountdown = 24;
        // LineOfSight returns non-zero when something is in the way, hence the inversion.
        playerVisible = LineOfSight(World(), position.x, position.y, position.z, PlayerPosition.x,
                                    PlayerPosition.y, PlayerPosition.z)
                            ? 0
                            : 1;
    }
    PlayerVisible = playerVisible;
    if (!playerVisible && squared > kFarSquared && !alerted) return false;
    PlayerDistance = std::sqrt(std::max(squared, 0.25f));
    if (!WanderStepSet) {
        WanderStep = 0.01f * radius;
        WanderStepSet = true;
    }
    // The goal moves by the change in offset, not by the offset itself, so the jitter cannot pile
    // up: with radius 40 the offset stays within 11 units.
    const Vector3 old = wanderOffset;
    wanderOffset.x += SignedRandom(WanderStep);
    wanderOffset.y += SignedRandom(WanderStep);
    wanderOffset.z += SignedRandom(WanderStep);
    wanderOffset = ClampLength(wanderOffset, 0.275f * radius);
    goal = goal + (wanderOffset - old);
    return true;
}

void CAlien::Tick() {
    if (!TickPrologue()) return;
    (this->*stateHandler)();
    Orient();
    ShowFrame();
}

void CAlien::Orient() {
    const Vector3 travel = LengthSquared(velocity) > 1.75f ? velocity * 1.5f : Vector3{0, 0, 0};
    const Vector3 d = Normalize(travel + heading);
    const Vector3 right = MatrixRow(frame, 0), up = MatrixRow(frame, 1);
    // Weighting the present forward axis by 8 limits the change of aim to about 7 degrees before
    // rotSpeed scales it, so turns are gradual.
    const Vector3 e = Normalize(MatrixRow(frame, 2) * 8 + d);
    const float pitch = Dot(up, e) * rotSpeed;
    const float yaw = -Dot(right, e) * rotSpeed;
    // The first term depends on how far the right axis is from level; the second banks the alien
    // in proportion to its yaw.
    const float roll = 0.65f * right.y * rotSpeed + 2 * yaw;
    RotateAboutOwnAxes(frame, CosSinFromAngle(pitch), CosSinFromAngle(yaw), CosSinFromAngle(roll));
    SetMatrixRow(frame, 3, position);
}

void CAlien::MoveWithCollision() {
    if (PlayerVisible) alerted = 0;
    const Vector3 v0 = velocity;
    if (constraintRadius >= 0) {
        if (std::fabs(constraintRadius) < kTinyLength) {
            velocity = {0, 0, 0};
        } else {
            const Vector3 c = constraintCentre - position;
            // Only motion away from the centre is damped. At half the radius the eighth power
            // takes 0.4% of the velocity, at the radius all of it, and at 1.1 radii the factor is
            // about -1.14, which turns the alien back.
            if (Dot(velocity, c) < 0) {
                const double ratio = std::sqrt(double(LengthSquared(c))) / constraintRadius;
                const double pull = std::min(std::pow(ratio, 8), double(kMaxConstraintPull));
                velocity = velocity * float(1 - pull);
            }
        }
    }
    // Compared with the velocity before the constraint, so being held by the radius also counts as
    // blocked; an alien at rest does not.
    if (LengthSquared(velocity) < kBlockedShare * LengthSquared(v0)) OnBlocked();

    WorldModel* world = World();
    float s = std::sqrt(LengthSquared(velocity));
    // Shorter than the radius, so the spheres of successive steps overlap and a thin wall is not
    // skipped.
    const float subStep = 0.875f * radius;
    const float cap = 16 * radius;
    if (s > cap) {
        velocity =
            LengthSquared(velocity) < kTinyLength ? Vector3{0, 0, cap} : velocity * (cap / s);
        s = cap;
    } else if (s < kTinyLength) {
        return;
    }

    Vector3 p = position;
    Vector3 step = velocity;
    int32_t hits = 0;
    if (s > subStep) {
        const Vector3 end = position + velocity;
        bool obstructed =
            LineOfSight(world, position.x, position.y, position.z, end.x, end.y, end.z) != 0;
        // The alien's own instance has no radius while the queries run, so it does not collide
        // with itself.
        SetCollisionRadius(0);
        CollisionYScale = heightRatio;
        if (!obstructed) {
            Vector3 middle = position + velocity * 0.5f;
            // A sphere at the midpoint with this radius encloses the whole swept path. The query
            // can move its centre, so it gets a copy.
            obstructed = SlideCollide(world, middle.x, middle.y, middle.z, s / 2 + radius) != 0;
        }
        // A clear path is covered in the one final step below, as the craft's motion does.
        if (obstructed) {
            // With radius 40 and speed 100, subStep is 35 and n is 2.86: the loop takes two steps
            // of 35, and the remaining 30 is left for the final step.
            float n = s / subStep;
            step = velocity * (1 / n);
            do {
                p = p + step;
                hits |= SlideCollide(world, p.x, p.y, p.z, radius);
                n -= 1;
            } while (n > 1);
            step = step * n;
        }
        SetCollisionRadius(radius);
    }

    SetCollisionRadius(0);
    p = p + step;
    CollisionYScale = heightRatio;
    const int32_t r = SlideCollide(world, p.x, p.y, p.z, radius);
    SetCollisionRadius(radius);
    CollisionYScale = 1.0f;
    // Must run before position is updated, because the response needs the starting point and the
    // intended end.
    if (hits || r) OnCollision(&p);
    position = p;
}

void CAlien::OnCollision(const Vector3* resolvedPosition) {
    const Vector3 q = *resolvedPosition;
    const Vector3 n = Normalize(q - (position + velocity));
    const Vector3 a = Cross(Normalize(velocity), n);
    // A half turn about the surface tangent keeps the sliding part of the velocity and reverses
    // the part into the wall. Head on, there is no tangent to find, so the velocity is simply
    // negated.
    const Vector3 mirrored =
        LengthSquared(a) >= kTinyLength
            ? RotateVectorAboutAxis(velocity, Normalize(Cross(a, n)), CosSinFromAngle(kPi))
            : -velocity;
    const Vector3 old = velocity;
    // Bounce 0 keeps just the movement actually achieved, and 1 gives the full mirrored velocity.
    velocity = (q - position) * (1 - bounce) + mirrored * bounce;
    if (LengthSquared(velocity) < kBlockedShare * LengthSquared(old)) OnBlocked();
}

void CAlien::OnBlocked() {
    blockedCountdown -= 40;
    if (blockedCountdown <= 0) blockedCountdown = 1000;
}

void CAlien::Push(const Vector3* direction, float force) {
    // A massless alien would fly off at an infinite speed.
    const float a = force / (std::fabs(mass) < kTinyLength ? kTinyLength : mass);
    velocity = velocity + *direction * a;
    // With force 6000, mass 50 and radius 30, a is 120, above the limit of 90, so the frame is
    // knocked a quarter turn about z or x.
    if (a > 3 * radius) {
        const bool aboutZ = (Rand() & 1) == 0;
        const float degrees = (Rand() & 1) ? 90.0f : -90.0f;
        const CosSin turn = CosSinFromAngle(DegreesToRadians(degrees));
        if (aboutZ) {
            RotateZ(frame, turn);
        } else {
            RotateX(frame, turn);
        }
    }
    goal = goal + *direction * (0.0025f * a);
}

// Rotates only: add position to get a point. The sum is complete before it is stored, so out may
// be the same vector as local.
void CAlien::LocalToWorld(Vector3* out, const Vector3* local) const {
    *out = MatrixRow(frame, 0) * local->x + MatrixRow(frame, 1) * local->y +
           MatrixRow(frame, 2) * local->z;
}
