// The alien base class in a closed room: the tuning read from the world object, the lift near
// the origin, the sight test's phase, the wander, turning toward the travel, the move with its
// constraint, speed cap and sub-steps, the bounce at a wall, and pushes.
#include <gtest/gtest.h>

#include <climits>
#include <cmath>
#include <cstring>

#include "enemies/alien_math.h"
#include "enemy_fixture.h"
#include "engine/matrix.h"
#include "engine/object_instance.h"

namespace {

// Each world object below stands for one tuning or placement case and is fetched by its name. Move
// then runs the collision step alone, so the prologue and the state handler of a full tick cannot
// disturb the numbers.
class AlienTest : public EnemyGameTest {
  protected:
    GameWorld MakeWorld() const override {
        GameWorld world = EnemyGameTest::MakeWorld();
        const auto named = [](std::string name, Vec3 at, std::vector<NamedProperty> properties) {
            InstanceSpec spec = EnemyAt("drugie.3ds", at, std::move(properties));
            spec.name = std::move(name);
            return spec;
        };
        // The property strings are chosen to be awkward: empty, not a number, with a fraction,
        // nan, and too large for a float or an int32. The radius 1e-30 is nonzero itself, but its
        // square underflows to 0 in a float, so it is tested together with the plain radius of 0.
        world.level.instances = {
            named("plain", {0, 0, 100}, {}),
            named("tuned", {50, 0, 100},
                  {{"latspeed", ""},
                   {"lataccel", "fast"},
                   {"iq", "120.7"},
                   {"health", "nan"},
                   {"mass", "1e40"},
                   {"bounce", "0.25"},
                   {"rotspeed", "-1e3"},
                   {"name", "tuned one"}}),
            named("saturated", {100, 0, 100}, {{"iq", "99999999999"}, {"constrain", "stop"}}),
            named("low", {-100, 0, 100}, {{"iq", "-99999999999"}}),
            named("still", {0, 0, 200}, {{"constrain", "START"}, {"constrainradius", "0"}}),
            named("tiny", {0, 0, -200}, {{"constrain", "start"}, {"constrainradius", "1e-6"}}),
            named("zero", {0, 0, 300}, {{"constrain", "start"}, {"constrainradius", "1e-30"}}),
            named("held", {100, 0, -200}, {{"constrain", "start"}, {"constrainradius", "10"}}),
            named("default", {-100, 0, -200}, {{"constrain", "start"}}),
            named("origin", {3, 4, 0}, {}),
            named("wall", {380, 0, 0}, {}),
            named("elastic", {380, 0, 100}, {{"bounce", "1"}}),
        };
        // A model without height.
        DefinitionSpec flat;
        flat.name = "flat.3ds";
        MeshSpec sheet;
        sheet.name = "sheet";
        sheet.vertices = {{-2, 0, -1}, {2, 0, -1}, {0, 0, 3}};
        sheet.faces = {{{0, 1, 2}, true, ""}};
        flat.meshes = {sheet};
        world.definitions = {flat};
        InstanceSpec turned = named("turned", {-200, 0, 0}, {});
        // Three different nonzero angles, so that a swapped axis or a changed rotation order would
        // show up in the matrix comparison.
        turned.angleX = 0.3f;
        turned.angleY = 0.5f;
        turned.angleZ = 0.7f;
        world.level.instances.push_back(turned);
        InstanceSpec sheetMan = named("flat", {0, 0, -100}, {{"type", "man"}});
        sheetMan.definition = "flat.3ds";
        world.level.instances.push_back(sheetMan);
        return world;
    }
    // A missing name records a failure without stopping the test, and the first alien stands in so
    // that the returned reference stays valid. That needs at least one alien in the list.
    TestAlien& Named(const char* name) {
        for (TestAlien* alien : Aliens()) {
            if (std::strcmp(alien->instance->name, name) == 0) return *alien;
        }
        ADD_FAILURE() << "no alien " << name;
        return *Aliens().front();
    }
    // One move with the velocity, from where the alien is.
    Vector3 Move(TestAlien& alien, Vector3 velocity) {
        // The result is the displacement really made, which a wall, the cap or a constraint can
        // make differ from the velocity asked for. The velocity that the step leaves behind stays
        // in the alien for the test to read.
        const Vector3 before = alien.position;
        alien.velocity = velocity;
        alien.MoveWithCollision();
        return alien.position - before;
    }
};

// A tolerance of 0 demands exact equality in each component.
void ExpectNear(const Vector3& a, const Vector3& b, float tolerance) {
    EXPECT_NEAR(a.x, b.x, tolerance);
    EXPECT_NEAR(a.y, b.y, tolerance);
    EXPECT_NEAR(a.z, b.z, tolerance);
}

TEST_F(AlienTest, TuningComesFromTheWorldObjectWhereItIsANumberItCanHold) {
    const TestAlien& plain = Named("plain");
    EXPECT_EQ(plain.dead, 0);
    // The alien's name comes from the "name" property, not from the name of its world object,
    // which is "plain" here.
    EXPECT_EQ(plain.name, nullptr);
    EXPECT_FLOAT_EQ(plain.latSpeed, 2.8f);
    EXPECT_FLOAT_EQ(plain.health, 50);
    EXPECT_EQ(plain.iq, 100);
    EXPECT_FLOAT_EQ(plain.radius, 2.2f);
    EXPECT_FLOAT_EQ(plain.instance->collisionRadius, plain.radius);
    EXPECT_GT(plain.heightRatio, 0);
    // -1 stands for no constraint. It has to differ from 0, which is a real radius that holds the
    // alien in place.
    EXPECT_EQ(plain.constraintRadius, -1);

    const TestAlien& tuned = Named("tuned");
    EXPECT_STREQ(tuned.name, "tuned one");
    EXPECT_FLOAT_EQ(tuned.latSpeed, 2.8f);  // empty
    EXPECT_FLOAT_EQ(tuned.latAccel, 0);     // no number
    EXPECT_EQ(tuned.iq, 120);
    EXPECT_FLOAT_EQ(tuned.health, 50);  // nan
    EXPECT_FLOAT_EQ(tuned.mass, 3);     // beyond a float
    EXPECT_FLOAT_EQ(tuned.bounce, 0.25f);
    EXPECT_FLOAT_EQ(tuned.rotSpeed, -1000);
    // Whole numbers outside int32 saturate at the nearer limit, whereas a float out of range, like
    // the mass above, leaves the default.
    EXPECT_EQ(Named("saturated").iq, INT32_MAX);
    EXPECT_EQ(Named("low").iq, INT32_MIN);

    EXPECT_EQ(Named("saturated").constraintRadius, -1);
    // The world object says "START" in capitals, so the keyword is matched without regard to case.
    EXPECT_EQ(Named("still").constraintRadius, 0);
    ExpectNear(Named("still").constraintCentre, {0, 0, 200}, 0);
    EXPECT_EQ(Named("default").constraintRadius, 1);
}

TEST_F(AlienTest, ATurnedWorldObjectKeepsTheEnginesPlacement) {
    const TestAlien& alien = Named("turned");
    // A second instance with the same definition, place and angles serves as the reference. Its
    // matrix is built by the engine alone, so the alien's frame must agree with it in all 16
    // elements.
    ObjectInstance* same = CreateInstance(document_->World(), alien.instance->definition, -200, 0,
                                          0, 0.3f, 0.5f, 0.7f, 0);
    ASSERT_NE(same, nullptr);
    UpdateInstanceMatrix(same);
    for (int i = 0; i < 16; ++i)
        EXPECT_NEAR(alien.frame[i], same->matrix[i], 1e-5) << i;
    DeleteInstance(same);
}

TEST_F(AlienTest, AFlatModelCollidesAsASphere) {
    TestAlien& alien = Named("flat");
    EXPECT_FLOAT_EQ(alien.radius, 2.2f);
    // Every vertex of the sheet has y = 0, so there is no height to form a ratio from, and 1 is
    // expected in its place.
    EXPECT_EQ(alien.heightRatio, 1);
    ExpectNear(Move(alien, {0, 0, 5}), {0, 0, 5}, 1e-5f);
}

TEST_F(AlienTest, AnAlienNearTheOriginStartsTenUnitsHigher) {
    const TestAlien& alien = Named("origin");
    // Up is negative y, so ten units higher turns y = 4 into -6. The goal keeps the original
    // height, and the frame and the instance matrix must both carry the raised position.
    ExpectNear(alien.position, {3, -6, 0}, 0);
    ExpectNear(alien.goal, {3, 4, 0}, 0);
    EXPECT_EQ(alien.frame[13], -6);
    EXPECT_EQ(alien.instance->matrix[13], -6);
}

TEST_F(AlienTest, TheSightTestRunsAfterItsPhaseThenEvery25Ticks) {
    TestAlien& alien = Named("plain");
    const int phase = alien.sightCountdown;
    // The test runs on the tick that finds the countdown at 0, hence phase + 1 ticks. With a phase
    // of 3, ticks 0 to 2 count down and tick 3 looks. The reset to 24 then makes the period 25.
    for (int tick = 0; tick <= phase; ++tick) {
        EXPECT_EQ(alien.playerVisible, 0) << tick;
        alien.Tick();
    }
    EXPECT_EQ(alien.playerVisible, 1);
    EXPECT_EQ(alien.sightCountdown, 24);
}

TEST_F(AlienTest, AnUnseenFarUnalertedAlienDoesNothingInItsTick) {
    TestAlien& alien = Named("plain");
    // Beyond the room's wall: out of sight and 5000 units away.
    PlayerPosition = {0, 0, 5000};
    // Forces the sight test into this very tick, so that playerVisible is a fresh result.
    alien.sightCountdown = 0;
    const Vector3 goal = alien.goal;
    alien.Tick();
    EXPECT_EQ(alien.playerVisible, 0);
    ExpectNear(alien.goal, goal, 0);
    // The wander step is set by the first alien that wanders, so the unset flag proves that the
    // tick ended before the wander. Being alerted is enough to let the next tick through.
    EXPECT_FALSE(WanderStepSet);
    alien.alerted = 1;
    alien.Tick();
    EXPECT_TRUE(WanderStepSet);
    EXPECT_FLOAT_EQ(WanderStep, 0.01f * alien.radius);
    EXPECT_FLOAT_EQ(PlayerDistance, std::sqrt(LengthSquared(alien.position - PlayerPosition)));
}

TEST_F(AlienTest, TheWanderFollowsTheFirstAliensStepAndStaysNearTheGoal) {
    TestAlien& alien = Named("plain");
    WanderStep = 0.5f;  // as if a far larger alien had wandered first
    WanderStepSet = true;
    const Vector3 goal = alien.goal;
    for (int i = 0; i < 200; ++i) {
        alien.TickPrologue();
        // For a radius of 2.2 the offset may reach 0.605, barely more than one step of 0.5, so the
        // limit is put to work at once.
        EXPECT_LE(std::sqrt(LengthSquared(alien.wanderOffset)), 0.275f * alien.radius + 1e-5f);
        ExpectNear(alien.goal - goal, alien.wanderOffset, 1e-4f);
    }
    EXPECT_GT(LengthSquared(alien.wanderOffset), 0);
}

TEST_F(AlienTest, OrientTurnsTheFrameTowardTheHeading) {
    TestAlien& alien = Named("plain");
    // Each heading is a quarter turn from the one before, and the second points straight up along
    // the vertical axis.
    for (const Vector3 heading : {Vector3{1, 0, 0}, Vector3{0, -1, 0}, Vector3{-1, 0, 0}}) {
        alien.heading = heading;
        for (int i = 0; i < 60; ++i)
            alien.Orient();
        EXPECT_GT(Dot(MatrixRow(alien.frame, 2), heading), 0.95f);
        // Many small turns in a row must not stretch or shrink the axes.
        EXPECT_NEAR(LengthSquared(MatrixRow(alien.frame, 0)), 1, 1e-3);
        ExpectNear(MatrixRow(alien.frame, 3), alien.position, 0);
    }
}

TEST_F(AlienTest, AConstraintRadiusOfZeroHoldsTheAlienAndCountsAsBlocked) {
    for (const char* name : {"still", "zero"}) {
        SCOPED_TRACE(name);
        TestAlien& alien = Named(name);
        ExpectNear(Move(alien, {1, 0, 0}), {0, 0, 0}, 0);
        ExpectNear(alien.velocity, {0, 0, 0}, 0);
        EXPECT_EQ(alien.blocked, 1);
        EXPECT_EQ(alien.blockedCountdown, 960);
    }
}

TEST_F(AlienTest, AConstrainedAlienBeyondItsRadiusIsTurnedBack) {
    TestAlien& held = Named("held");
    held.position.x += 12;
    const Vector3 moved = Move(held, {0.5f, 0, 0});
    // At 12 units from the centre with a radius of 10 the ratio is 1.2, and 1 - 1.2^8 is about
    // -3.3. The outward 0.5 therefore becomes about -1.65, directed back inward.
    const float factor = 1 - std::pow(1.2f, 8.0f);
    EXPECT_NEAR(held.velocity.x, 0.5f * factor, 1e-4);
    ExpectNear(moved, held.velocity, 1e-5f);

    // Far beyond a tiny radius the turn-back stays finite and the speed cap holds.
    TestAlien& tiny = Named("tiny");
    // The ratio is 5 / 1e-6 = 5e6, whose eighth power is about 4e53 and overflows a float. The
    // result must still come out as the capped speed, 16 x 2.2 = 35.2, inward.
    tiny.position.x += 5;
    const Vector3 back = Move(tiny, {1, 0, 0});
    EXPECT_TRUE(std::isfinite(tiny.position.x));
    EXPECT_NEAR(back.x, -16 * tiny.radius, 1e-3);
    // Moving toward the centre is not held.
    EXPECT_NEAR(Move(tiny, {1, 0, 0}).x, 1, 1e-5);
}

TEST_F(AlienTest, TheSpeedIsCutTo16RadiiAndAClearPathIsCoveredWhole) {
    TestAlien& alien = Named("plain");
    const float cap = 16 * alien.radius;
    // 100 is cut to 16 x 2.2 = 35.2. The shorter moves that follow must not lose any length to the
    // division into sub-steps.
    const Vector3 moved = Move(alien, {0, 0, 100});
    EXPECT_NEAR(alien.velocity.z, cap, 1e-4);
    ExpectNear(moved, {0, 0, cap}, 1e-4f);
    ExpectNear(Move(alien, {10, 0, 0}), {10, 0, 0}, 1e-5f);
    ExpectNear(Move(alien, {0.5f, 0, 0}), {0.5f, 0, 0}, 1e-6f);
    ExpectNear(Move(alien, {0, 0, 0}), {0, 0, 0}, 0);
    EXPECT_EQ(alien.blocked, 0);
}

TEST_F(AlienTest, AtAWallBounceOneMirrorsAndBounceZeroKeepsTheDisplacement) {
    TestAlien& dull = Named("wall");
    const Vector3 moved = Move(dull, {30, 0, 5});
    EXPECT_LT(dull.position.x, kRoomHalf - dull.radius + 0.01f);
    // Without bounce the velocity left over is the distance really covered, including the part
    // along the wall.
    ExpectNear(dull.velocity, moved, 1e-4f);

    TestAlien& elastic = Named("elastic");
    Move(elastic, {30, 0, 5});
    // With a bounce of 1 only the component into the wall changes sign; the 5 along it is kept.
    ExpectNear(elastic.velocity, {-30, 0, 5}, 1e-3f);
}

TEST_F(AlienTest, NoSpeedCarriesAnAlienThroughAWall) {
    TestAlien& alien = Named("wall");
    // From the second move on the alien already starts close to the wall, the case where a step
    // could begin inside it.
    for (int i = 0; i < 20; ++i) {
        Move(alien, {1000, 0, 3});
        ASSERT_LT(alien.position.x, kRoomHalf - alien.radius + 0.01f) << i;
    }
    EXPECT_GT(alien.blocked, 0);
}

TEST_F(AlienTest, PushesMoveTheGoalAndTumbleOnlyWhenStrong) {
    TestAlien& alien = Named("plain");
    float frame[16];
    std::memcpy(frame, alien.frame, sizeof frame);
    const Vector3 goal = alien.goal;
    const Vector3 x{1, 0, 0};
    alien.Push(&x, 3);  // mass 3: one unit per tick
    // The velocity gained is strength over mass, 3 / 3 = 1, and the goal shifts by 0.0025 of that.
    // A push this weak must leave the frame identical to the byte.
    ExpectNear(alien.velocity, {1, 0, 0}, 1e-6f);
    ExpectNear(alien.goal - goal, {0.0025f, 0, 0}, 1e-6f);
    EXPECT_EQ(std::memcmp(frame, alien.frame, sizeof frame), 0);

    alien.Push(&x, 300);
    EXPECT_NE(std::memcmp(frame, alien.frame, sizeof frame), 0);
    // A quarter turn about z keeps the forward axis, one about x the right axis.
    const float kept = std::fabs(Dot(MatrixRow(alien.frame, 0), {1, 0, 0})) +
                       std::fabs(Dot(MatrixRow(alien.frame, 2), {0, 0, 1}));
    EXPECT_NEAR(kept, 1, 1e-5);

    // With no mass to divide by, velocity and goal must still be finite.
    alien.mass = 0;
    alien.Push(&x, 1);
    EXPECT_TRUE(std::isfinite(alien.velocity.x));
    EXPECT_TRUE(std::isfinite(alien.goal.x));
}

TEST_F(AlienTest, LocalPointsFollowTheFrame) {
    TestAlien& alien = Named("plain");
    RotateY(alien.frame, CosSinFromAngle(1.5707964f));
    const Vector3 local{1, 2, 3};
    Vector3 out;
    alien.LocalToWorld(&out, &local);
    ExpectNear(out,
               MatrixRow(alien.frame, 0) * 1 + MatrixRow(alien.frame, 1) * 2 +
                   MatrixRow(alien.frame, 2) * 3,
               1e-6f);
    // Only the rotation is applied. The alien stands at z = 100, yet the point's z comes out as 1,
    // so callers must add the position themselves.
    ExpectNear(out, {-3, 2, 1}, 1e-5f);
}

}  // namespace
