// Drones in the closed room with the craft placed by hand: noticing through the view cone and by
// proximity, the hunt's choices under fixed seeds, the circle point and its clipping at a wall,
// searching and giving up the search, the leash to a leader, the bursts and their pauses, and
// the death.
#include <gtest/gtest.h>

#include <climits>
#include <cmath>
#include <set>

#include "enemies/alien_math.h"
#include "enemy_flyer_fixture.h"
#include "engine/matrix.h"
#include "engine/object_instance.h"
#include "engine/random.h"
#include "game/alien_death.h"
#include "game/direct_player.h"
#include "game/object_manager.h"

namespace {

constexpr Vector3 kDroneAt{-200, 0, 0};
constexpr float kTwoPi = 6.2831853f;

class DroneTest : public FlyerTest {
  protected:
    void SetUp() override {
        flyers_.push_back(DroneAt({kDroneAt.x, kDroneAt.y, kDroneAt.z},
                                  {{"function", "wait"}, {"iq", "100"}, {"name", "d"}}));
        FlyerTest::SetUp();
    }
    CDrone& Drone() { return First<CDrone>(); }
    // The craft at the angle off the drone's forward axis (+z), turning toward +x.
    void CraftOffAxis(float degrees, float distance) {
        const float a = DegreesToRadians(degrees);
        Craft(Drone(), kDroneAt + Vector3{std::sin(a), 0, std::cos(a)} * distance);
    }
    bool In(const char* state) { return std::string(Drone().stateName) == state; }
};

TEST_F(DroneTest, TheDroneIsMadeWithItsTuningAndWaits) {
    CDrone& drone = Drone();
    EXPECT_EQ(drone.iq, 100);
    EXPECT_FLOAT_EQ(drone.viewConeCos, -0.6666667f);
    EXPECT_EQ(drone.health, 50.0f);
    EXPECT_EQ(drone.latAccel, 0.99f);
    EXPECT_EQ(drone.gravity, 0.05f);
    EXPECT_EQ(drone.mass, 15.0f);
    EXPECT_TRUE(In("wait"));
    EXPECT_EQ(drone.thinkCountdown, 0);
}

TEST_F(DroneTest, TheViewConeReachesAbout132DegreesOnceTheCountdownIsBelow10000) {
    struct Case {
        float degrees, distance;
        int32_t countdown;
        bool visible, hunts;
    };
    const Case cases[] = {
        {130, 790, 9000, true, true},    // cos -0.643 within -0.667
        {134, 790, 9000, true, false},   // cos -0.695 beyond it
        {0, 810, 9000, true, false},     // too far
        {0, 500, 10040, true, false},    // still gated: 10000 after the step
        {0, 500, 10039, true, true},     // 9999 after it
        {0, 500, 9000, false, false},    // hidden
        {170, 300, 20, false, true},     // negative: near enough, seen or not, in view or not
        {170, 310, 20, true, false},     // negative but not near, behind
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.degrees << " deg " << c.distance);
        CDrone& drone = Drone();
        drone.SetState(&CFlyer::PatrolState, "patrol");
        drone.thinkCountdown = c.countdown;
        CraftOffAxis(c.degrees, c.distance);
        PlayerVisible = c.visible;
        drone.NoticePlayer();
        EXPECT_EQ(In("hunt"), c.hunts);
        if (c.countdown - 40 < 0) {
            EXPECT_GE(drone.thinkCountdown, 3200);  // 700 ms of spread + 80 x 40
            EXPECT_LT(drone.thinkCountdown, 3900);
        }
    }
}

TEST_F(DroneTest, ASearchingDroneNoticesThroughItsConeAtOnceAndNeverByProximity) {
    CDrone& drone = Drone();
    drone.lastKnownPosition = {-200, 0, 300};
    drone.SetState(&CFlyer::SearchState, "search");
    drone.thinkCountdown = 300000;
    CraftOffAxis(180, 100);  // behind, near
    drone.SearchState();
    EXPECT_TRUE(In("search"));
    EXPECT_EQ(drone.thinkCountdown, 210);
    CraftOffAxis(20, 700);
    drone.SearchState();
    EXPECT_TRUE(In("hunt"));
}

TEST_F(DroneTest, AnUnalertedDroneBeyond270ChargesTo200UnitsShortOfTheCraft) {
    CDrone& drone = Drone();
    for (uint32_t seed : {1u, 2u, 3u, 77u}) {
        SeedRandom(seed);
        drone.alerted = 0;
        drone.SetState(&CFlyer::HuntState, "hunt");
        CraftOffAxis(30, 280);
        const Vector3 craft = PlayerPosition;
        drone.HuntState();
        if (In("patrol")) continue;  // the give-up draw, one time in 1700
        EXPECT_TRUE(In("charge"));
        EXPECT_NEAR(std::sqrt(LengthSquared(drone.goal - craft)), 200, 1e-3f);
        EXPECT_NEAR(std::sqrt(LengthSquared(drone.goal - kDroneAt)), 80, 1e-3f);
    }
}

// An alerted drone of no courage: K of 1 to 4 from the third draw after the give-up and the
// courage draws; 1 and 2 strafe, 3 and 4 charge.
TEST_F(DroneTest, AnAlertedDroneWithoutCourageStrafesOrChargesByARandomK) {
    CDrone& drone = Drone();
    drone.brave = 0;
    std::set<int32_t> seen;
    for (uint32_t seed = 1; seed < 60; ++seed) {
        SeedRandom(seed);
        const int32_t giveUp = Rand();
        Rand();
        const int32_t k = (Rand() & 3) + 1;
        if (giveUp % (8 * 100 + 900) == 0) continue;
        SeedRandom(seed);
        drone.alerted = 1;
        drone.SetState(&CFlyer::HuntState, "hunt");
        CraftOffAxis(10, 400);  // far: an unalerted one would charge
        drone.HuntState();
        EXPECT_TRUE(In(k <= 2 ? "strafe" : "charge")) << seed;
        seen.insert(k);
    }
    EXPECT_EQ(seen.size(), 4u);
}

// The circle point turns the drone's place about the craft by +-0.15 turn with up to 0.05 of
// jitter, +0.15 one time in five.
TEST_F(DroneTest, TheCirclePointTurnsAboutTheCraft) {
    CDrone& drone = Drone();
    drone.brave = 0;
    int positive = 0, negative = 0;
    for (uint32_t seed = 1; seed < 200; ++seed) {
        SeedRandom(seed);
        drone.alerted = 1;
        drone.SetState(&CFlyer::HuntState, "hunt");
        CraftOffAxis(0, 100);
        const Vector3 craft = PlayerPosition;
        drone.HuntState();
        if (In("patrol")) continue;
        const Vector3 from = kDroneAt - craft, to = drone.goal - craft;
        const float turn = (std::atan2(to.x, to.z) - std::atan2(from.x, from.z)) / kTwoPi;
        const float wrapped = turn - std::round(turn);
        EXPECT_NEAR(std::fabs(wrapped), 0.15f, 0.0501f) << seed;
        (wrapped > 0 ? positive : negative) += 1;
        const float length = std::sqrt(LengthSquared(to));
        EXPECT_TRUE(std::fabs(length - 100) < 1e-3f || std::fabs(length - 200) < 1e-3f) << length;
    }
    // x' = x cos a + z sin a turns +z toward +x for a positive turn.
    EXPECT_GT(positive, 0);
    EXPECT_GT(negative, 2 * positive);
    EXPECT_LT(negative, 6 * positive);
}

TEST_F(DroneTest, AHiddenCraftSendsItSearchingAndThenBackToPatrol) {
    CDrone& drone = Drone();
    drone.SetState(&CFlyer::HuntState, "hunt");
    drone.lastKnownPosition = {-200, 0, 150};
    Craft(drone, {-200, 0, 300}, false);
    drone.HuntState();
    EXPECT_TRUE(In("search"));
    EXPECT_NEAR(drone.goal.z, 150, 0.3f * drone.radius);
    drone.position = drone.lastKnownPosition;
    drone.SearchState();
    EXPECT_TRUE(In("patrol"));
}

TEST_F(DroneTest, ABurstOfOneFourOrSevenShotsEveryNinthTickThenAPause) {
    CDrone& drone = Drone();
    std::set<int> bursts;
    for (uint32_t seed = 1; seed < 12; ++seed) {
        SeedRandom(seed);
        CraftOffAxis(0, 150);
        CraftVelocity({0, 0, 0});
        drone.shotCooldown = 0;
        drone.burstShots = 0;
        sounds_.shots.clear();
        std::vector<int> shotTicks;
        for (int tick = 0; tick < 100; ++tick) {
            const size_t before = sounds_.shots.size();
            drone.FireControl();
            if (sounds_.shots.size() > before) shotTicks.push_back(tick);
            if (!shotTicks.empty() && drone.burstShots == 0 && drone.shotCooldown > 320) break;
        }
        ASSERT_FALSE(shotTicks.empty());
        for (size_t i = 1; i < shotTicks.size(); ++i)
            EXPECT_EQ(shotTicks[i] - shotTicks[i - 1], 9);
        bursts.insert(int(shotTicks.size()));
        // Counted down from the next tick on: 440 to 840 ms to the next burst.
        EXPECT_GE(drone.shotCooldown + 40, 440);
        EXPECT_LE(drone.shotCooldown + 40, 840);
    }
    EXPECT_EQ(bursts, (std::set<int>{1, 4, 7}));
}

TEST_F(DroneTest, ItFiresOnlyWhenTheLeadPointIsWithinTheCraftsRadiusOfTheForwardLine) {
    CDrone& drone = Drone();
    const float tolerance = document_->LocalPlayer()->State().radius / 0.96f;
    for (float side : {0.9f, 1.1f}) {
        CraftOffAxis(0, 150);
        // The lead point is a tick ahead: the craft moves across the line.
        CraftVelocity({0, 0, 0});
        PlayerPosition.x += side * tolerance;
        drone.shotCooldown = 0;
        drone.burstShots = 0;
        sounds_.shots.clear();
        drone.FireControl();
        EXPECT_EQ(sounds_.shots.size(), side < 1 ? 1u : 0u) << side;
    }
    CraftOffAxis(0, 150);
    CraftVelocity({1.1f * tolerance, 0, 0});
    drone.shotCooldown = 0;
    sounds_.shots.clear();
    drone.FireControl();
    EXPECT_TRUE(sounds_.shots.empty());
}

TEST_F(DroneTest, ADeadCraftSendsItBackToTheGraph) {
    CDrone& drone = Drone();
    drone.SetState(&CFlyer::ChargeState, "charge");
    CraftOffAxis(0, 150);
    CDirectPlayer& craft = *document_->LocalPlayer();
    craft.Shields() = {0, 0, 0, 0};
    craft.Hull() = {1, 1, 1, 1};
    craft.ApplyDamage(0, -100, 0, 100);
    ASSERT_TRUE(craft.IsDead());
    drone.FireControl();
    EXPECT_TRUE(In("patrol"));
    EXPECT_EQ(drone.thinkCountdown, 20000);
}

TEST_F(DroneTest, AHitThatLeavesItAliveStartsTheHuntAndADeathLeavesOneAlienDeath) {
    CDrone& drone = Drone();
    Craft(drone, {-200, 0, 300});
    drone.Damage(10, 0);
    EXPECT_TRUE(In("hunt"));
    EXPECT_EQ(drone.alerted, 1);
    const ObjectInstance* instance = drone.instance;
    ASSERT_NE(instance, nullptr);
    drone.Damage(41, 1);
    EXPECT_EQ(drone.dead, 1);
    int deaths = 0;
    for (CGameObject* object : TheObjectManager->Objects()) {
        if (auto* death = dynamic_cast<AlienDeath*>(object)) {
            ++deaths;
            EXPECT_EQ(death->Kind(), 1);
            EXPECT_EQ(death->Prefix(), "drone-");
        }
    }
    EXPECT_EQ(deaths, 1);
    EXPECT_TRUE(sounds_.shots.empty());
    RunTicks(2);
    EXPECT_EQ(Manager().head, nullptr);
}

// A wall across the room at x = 0, the drone and the craft to the west of it.
class WalledDroneTest : public DroneTest {
  protected:
    void SetUp() override {
        walled_ = true;
        DroneTest::SetUp();
    }
};

TEST_F(WalledDroneTest, ACirclePointBehindTheWallIsClippedAndPulledTowardTheCraft) {
    CDrone& drone = Drone();
    drone.brave = 0;
    const Vector3 craft{-100, 0, 150};
    int clipped = 0;
    for (uint32_t seed = 1; seed < 80; ++seed) {
        SeedRandom(seed);
        drone.position = {-50, 0, 0};
        drone.alerted = 1;
        drone.SetState(&CFlyer::HuntState, "hunt");
        Craft(drone, craft);
        drone.HuntState();
        if (In("patrol")) continue;
        const Vector3 to = drone.goal - craft;
        const float length = std::sqrt(LengthSquared(to));
        const bool whole = std::fabs(length - std::sqrt(LengthSquared(drone.position - craft))) <
                               1e-2f ||
                           std::fabs(length - 200) < 1e-2f;
        if (whole) {
            EXPECT_LT(drone.goal.x, 0) << seed;
            continue;
        }
        ++clipped;
        // Undo the pull: the hit on the wall.
        const Vector3 hit = craft + to * (1 / 0.9f);
        EXPECT_NEAR(hit.x, 0, 1.0f) << seed;
    }
    EXPECT_GT(clipped, 0);
}

}  // namespace

namespace {

// World data beyond the usual ranges: the countdowns hold at the int32 limits and a give-up
// divisor of 0 never gives up.
TEST_F(DroneTest, CountdownsSaturateAndAZeroGiveUpDivisorNeverGivesUp) {
    CDrone& drone = Drone();
    drone.iq = -100000000;  // (180 - iq) x 40 is far beyond int32
    drone.thinkCountdown = 0;
    CraftOffAxis(0, 500);
    drone.NoticePlayer();
    EXPECT_EQ(drone.thinkCountdown, INT32_MAX);
    drone.Repath();
    EXPECT_EQ(drone.thinkCountdown, INT32_MAX);
    drone.thinkCountdown = INT32_MIN;
    drone.NoticePlayer();  // the step down holds at the floor, then the reset
    EXPECT_EQ(drone.thinkCountdown, INT32_MAX);

    // trunc(brave x 800) + 8 iq + 900 = 0.
    drone.iq = 0;
    drone.brave = -1.125f;
    drone.alerted = 0;
    for (uint32_t seed = 1; seed < 40; ++seed) {
        SeedRandom(seed);
        drone.SetState(&CFlyer::HuntState, "hunt");
        CraftOffAxis(0, 400);
        drone.HuntState();
        EXPECT_TRUE(In("charge")) << seed;
    }
}

}  // namespace
