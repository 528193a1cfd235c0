// The demo world's two turrets with the craft placed by hand: turning within the rate limit and
// firing only when aimed, the reload, the damage of a shot, the elevation limit, losing and
// regaining the craft, the turret's hit points and its death.
#include <gtest/gtest.h>

#include <climits>
#include <cmath>
#include <filesystem>
#include <vector>

#include "enemies/alien_math.h"
#include "enemies/enemy_maker.h"
#include "enemies/turret.h"
#include "enemy_fixture.h"
#include "engine/matrix.h"
#include "engine/object_instance.h"
#include "game/alien_death.h"
#include "game/direct_player.h"
#include "game/object_manager.h"
#include "game/sound_events.h"

namespace {

constexpr Vector3 kEastTurret{200, 60, 1500};
constexpr Vector3 kWestTurret{-200, 60, 1500};

// The listener that tells a test whether a turret fired: the tests compare the length of shots
// before and after a tick.
class GunShots : public SoundEvents {
  public:
    void PlayGunsAt(float x, float y, float z) override { shots.push_back({x, y, z}); }
    std::vector<Vector3> shots;
};

// The game's turrets alone: the demo world's flyers would shoot at the craft too.
CAlien* MakeTurretsOnly(AlienKind kind, ObjectInstance* instance) {
    // A null result leaves an instance without an alien, so the manager's list holds CTurret
    // objects only and the casts below are valid.
    return kind == AlienKind::Turret ? MakeEnemy(kind, instance) : nullptr;
}

class DemoTurretTest : public DemoEnemyTest {
  protected:
    // The maker and listener are chosen in the constructor because gtest calls SetUp after it, and
    // the enemies must be made with this maker.
    DemoTurretTest() {
        maker_ = &MakeTurretsOnly;
        listener_ = &sounds_;
    }

    CTurret& Turret(const char* instanceName) {
        for (CAlien* alien = Manager().head; alien; alien = alien->next) {
            if (std::string(alien->instance->name) == instanceName)
                return *static_cast<CTurret*>(alien);
        }
        // ADD_FAILURE records the failure without leaving the function, so a reference still has
        // to be returned.
        ADD_FAILURE() << instanceName;
        return *static_cast<CTurret*>(Manager().head);
    }
    // Only the named turret shoots.
    CTurret& Only(const char* instanceName) {
        for (CAlien* alien = Manager().head; alien; alien = alien->next)
            static_cast<CTurret*>(alien)->reloadCountdown = INT_MAX;
        // The loop has silenced the named turret as well, so its countdown is cleared afterwards.
        // Calling this again for another turret silences the earlier one.
        CTurret& turret = Turret(instanceName);
        turret.reloadCountdown = 0;
        return turret;
    }
    // Row 3 of the matrix holds the position; the craft's orientation stays as it was.
    void PlaceCraft(Vector3 at) { SetMatrixRow(document_->LocalPlayer()->State().matrix, 3, at); }
    float Shields() {
        float sum = 0;
        // Summing all the shields makes a hit count whichever of them it drains.
        for (float s : document_->LocalPlayer()->Shields())
            sum += s;
        return sum;
    }
    void Tick() { Manager().UpdateAliens(kTickMs); }

    GunShots sounds_;
};

// Zero along +z and growing toward +x, so {1, 0, 0} gives a quarter turn.
float Yaw(const Vector3& v) {
    return std::atan2(v.x, v.z);
}

TEST_F(DemoTurretTest, TheManagerMakesTheTwoTurretsOnTheirMounts) {
    ASSERT_EQ(Manager().head->next->next, nullptr);
    const CTurret& east = Turret("turret_e");
    EXPECT_EQ(east.position.x, kEastTurret.x);
    EXPECT_EQ(east.position.z, kEastTurret.z);
    EXPECT_EQ(east.hitPoints, 65.0f);
    EXPECT_EQ(east.health, 80.0f);  // read, and of no use to a turret
    EXPECT_EQ(east.rotSpeed, 0.075f);
    EXPECT_EQ(east.mass, 9.0e9f);
    EXPECT_EQ(east.gravity, 0.0f);
    EXPECT_EQ(east.baseUp.y, 1.0f);
    EXPECT_EQ(east.edgeIndex >= 0, true);
    const CTurret& west = Turret("turret_w");
    EXPECT_EQ(west.rotSpeed, 0.5f);
    EXPECT_EQ(west.rotAccel, 0.4f);
    EXPECT_EQ(west.damage, 1.5f);
}

TEST_F(DemoTurretTest, SeenSixtyDegreesOffTheGunTurnsAtItsRateAndFiresOnlyWhenAimed) {
    const float off = DegreesToRadians(60);
    // Smaller y is higher here, so the craft hangs 30 above the mount and 80 away level, at about
    // {269.3, 30, 1540}.
    const Vector3 craft = kEastTurret + Vector3{80 * std::sin(off), -30, 80 * std::cos(off)};
    PlaceCraft(craft);
    CTurret& east = Only("turret_e");
    // Stays -1 if the gun never fires, which then fails the lower bound below.
    int firstShot = -1;
    for (int i = 0; i < 100; ++i) {
        const Vector3 before = MatrixRow(east.frame, 2);
        const size_t shots = sounds_.shots.size();
        Tick();
        const Vector3 after = MatrixRow(east.frame, 2);
        // Wrapping keeps a step across the half-turn mark from reading as nearly a full circle;
        // the small margin covers float rounding.
        EXPECT_LE(std::fabs(WrapAngle(Yaw(after) - Yaw(before))), east.rotSpeed + 1e-4f) << i;
        if (sounds_.shots.size() > shots) {
            // The shot is judged by where the gun pointed before this tick's turn: 0.97 allows
            // about 14 degrees off the craft.
            EXPECT_GT(Dot(before, Normalize(craft - east.position)), 0.97f) << i;
            if (firstShot < 0) firstShot = i;
        }
    }
    // A right turn of 60 degrees at 0.075 a tick at most: no sooner than the 11th tick.
    EXPECT_GE(firstShot, 10);
    EXPECT_LT(firstShot, 60);
    EXPECT_GT(Dot(MatrixRow(east.frame, 2), Normalize(craft - east.position)), 0.99f);
}

TEST_F(DemoTurretTest, ShotsComeEvery1160MsWithTenTimesTheDamage) {
    struct Case {
        const char* turret;
        Vector3 at;
        float hit;
    };
    // The west turret first, while it still faces north: its coarse rates leave it a dead band
    // of 0.8 either way, within which it does not turn.
    for (const Case& c : {Case{"turret_w", kWestTurret, 15}, Case{"turret_e", kEastTurret, 10}}) {
        SCOPED_TRACE(c.turret);
        sounds_.shots.clear();
        // Deep enough for the whole run: at most six shots fit into 150 ticks, draining 90 at 15
        // each.
        for (float& s : document_->LocalPlayer()->Shields())
            s = 1000;
        // Straight ahead along +z and slightly above, so a turret facing north needs almost no
        // turn.
        PlaceCraft(c.at + Vector3{0, -5, 40});
        CTurret& turret = Only(c.turret);
        std::vector<int> shotTicks;
        float shields = Shields();
        for (int i = 0; i < 150; ++i) {
            const size_t shots = sounds_.shots.size();
            Tick();
            // Only ticks with a shot are checked. The shield sum is taken anew after each one, so
            // the difference is the damage of a single shot; the west turret's damage of 1.5 gives
            // 15.
            if (sounds_.shots.size() == shots) continue;
            shotTicks.push_back(i);
            EXPECT_FLOAT_EQ(shields - Shields(), c.hit);
            EXPECT_EQ(sounds_.shots.back().x, c.at.x);
            EXPECT_EQ(turret.recoilTarget, 5.0f);
            shields = Shields();
        }
        ASSERT_GE(shotTicks.size(), 4u);
        // At 40 ms a tick, 29 ticks make the 1160 ms.
        for (size_t i = 1; i < shotTicks.size(); ++i)
            EXPECT_EQ(shotTicks[i] - shotTicks[i - 1], 29);
    }
}

TEST_F(DemoTurretTest, TheRecoilRunsOutAndBackAndRestsBetweenZeroAndMinusOne) {
    PlaceCraft(kEastTurret + Vector3{0, -20, 40});
    CTurret& east = Only("turret_e");
    std::vector<float> times;
    // Samples every tick up to and including the one that fires; the assertion ends the wait if no
    // shot comes.
    while (sounds_.shots.empty()) {
        Tick();
        ASSERT_LT(times.size(), 100u);
        times.push_back(east.animTime);
    }
    for (int i = 0; i < 8; ++i) {
        Tick();
        times.push_back(east.animTime);
    }
    // Eight samples follow the shot, so the last ten start one tick before it: tail[0] is the rest
    // value and tail[1] the shot's tick.
    const std::vector<float> tail(times.end() - 10, times.end());
    const float rest = tail[0];
    EXPECT_TRUE(rest == 0 || rest == -1);
    EXPECT_EQ(tail[1], rest + 1);  // the shot's own tick
    // The time climbs by one a tick to 5. From rest 0, tail[1] is 1 and the peak is tail[5]; from
    // rest -1, tail[1] is 0 and the peak is tail[6].
    const size_t peak = 1 + size_t(5 - tail[1]);
    EXPECT_EQ(tail[peak], 5.0f);
    EXPECT_EQ(tail[peak + 1], 4.0f);
    EXPECT_EQ(tail[peak + 2], 3.0f);
}

TEST_F(DemoTurretTest, ACraftStraightAboveStopsTheElevationAtAFifthOfPi) {
    // With no horizontal offset the direction to the craft has no yaw, which is where a division
    // by zero would put NaN into the frame.
    PlaceCraft(kEastTurret + Vector3{0, -300, 0});
    CTurret& east = Only("turret_e");
    for (int i = 0; i < 200; ++i) {
        Tick();
        const Vector3 forward = MatrixRow(east.frame, 2);
        ASSERT_TRUE(std::isfinite(forward.x + forward.y + forward.z)) << i;
    }
    // Negative pitch raises the barrel. It may stop short of or past the limit by one step of
    // rotAccel.
    EXPECT_NEAR(east.angles.x, -CTurret::kMaxElevation, east.rotAccel);
    // The barrel points up, away from the floor.
    EXPECT_NEAR(-MatrixRow(east.frame, 2).y, std::sin(CTurret::kMaxElevation), 0.01f);
    // The craft is 90 degrees up and the barrel stops at 36, so the gun is never aimed.
    EXPECT_TRUE(sounds_.shots.empty());
}

TEST_F(DemoTurretTest, HiddenItStopsTrackingAndAHitTurnsItTowardTheCraft) {
    // In the north-east passage, behind the arena's east wall.
    PlaceCraft({960, 20, 1150});
    CTurret& east = Only("turret_e");
    for (int i = 0; i < 30; ++i)
        Tick();
    EXPECT_EQ(east.aimState, -1);
    EXPECT_EQ(east.playerVisible, 0);
    // A copy taken before the craft moves to a second hidden place; an unchanged heading then
    // shows that the turret is not following it.
    const Vector3 kept = east.heading;
    PlaceCraft({700, 20, 1160});
    for (int i = 0; i < 30; ++i)
        Tick();
    EXPECT_EQ(east.heading.x, kept.x);
    EXPECT_EQ(east.heading.z, kept.z);

    // One point of damage is far from fatal, but it alerts the turret and starts it aiming at a
    // craft it cannot see.
    east.Damage(1, 0);
    EXPECT_EQ(east.aimState, 0);
    EXPECT_EQ(east.alerted, 1);
    for (int i = 0; i < 60; ++i)
        Tick();
    const Vector3 toCraft = Normalize(Vector3{700, 20, 1160} - east.position);
    // The wanted heading must be within about 2.6 degrees of the craft, while the gun that follows
    // it gets about 8.
    EXPECT_GT(Dot(east.heading, toCraft), 0.999f);
    EXPECT_GT(Dot(MatrixRow(east.frame, 2), toCraft), 0.99f);
    // The next reload-free step that does not see the craft loses it again.
    EXPECT_EQ(east.aimState, -1);
    EXPECT_TRUE(sounds_.shots.empty());
}

int Objects(uint16_t typeId) {
    int n = 0;
    for (const CGameObject* object : TheObjectManager->Objects())
        n += object->TypeId() == typeId;
    return n;
}

int AlienDeaths() {
    return Objects(ID_ALIENDEATH);
}

TEST_F(DemoTurretTest, ExactlyZeroHitPointsSurviveAndADeathLeavesTurretDebris) {
    for (int blast : {0, 1}) {
        SCOPED_TRACE(blast);
        CTurret& turret = Turret(blast ? "turret_w" : "turret_e");
        // Kept because the turret leaves the manager during the tick below; afterwards the pointer
        // is only compared, never followed.
        ObjectInstance* instance = turret.instance;
        const int parts = Objects(ID_FALLINGPART);
        // Takes exactly the 65 hit points it starts with. Death needs a value below zero, so the
        // extra 0.01 is what kills.
        turret.Damage(65, blast);
        EXPECT_EQ(turret.dead, 0);
        EXPECT_EQ(turret.hitPoints, 0.0f);
        turret.Damage(0.01f, blast);
        EXPECT_EQ(turret.dead, 1);
        turret.Damage(100, blast);  // no second death
        ASSERT_EQ(AlienDeaths(), 1);
        // The cast relies on the death being the last object in the list, although a falling part
        // is added with it.
        const auto* death = static_cast<const AlienDeath*>(TheObjectManager->Objects().back());
        EXPECT_EQ(death->Prefix(), "turret-");
        EXPECT_EQ(death->Kind(), blast);
        // The demo's turret falls apart into its one piece, "turret-1.3ds".
        EXPECT_EQ(Objects(ID_FALLINGPART), parts + 1);
        Tick();
        bool listed = false;
        for (ObjectInstance* i = FirstInstance(document_->World()); i; i = i->next)
            listed |= i == instance;
        EXPECT_FALSE(listed);
        // Clears the finished death, or the second round would count two.
        TheObjectManager->UpdateAll(10);
    }
    EXPECT_EQ(Manager().head, nullptr);
}

TEST_F(DemoTurretTest, ATurretKilledByABlastBetweenTicksFiresInItsLastTick) {
    const Vector3 craft = kEastTurret + Vector3{0, -20, 40};
    PlaceCraft(craft);
    CTurret& east = Only("turret_e");
    for (int i = 0; i < 100 && sounds_.shots.empty(); ++i)
        Tick();
    ASSERT_FALSE(sounds_.shots.empty());
    sounds_.shots.clear();
    // One tick short of the 29 between shots, so the gun is loaded and would fire on the next.
    for (int i = 0; i < 28; ++i)
        Tick();
    ASSERT_TRUE(sounds_.shots.empty());
    ASSERT_EQ(east.reloadCountdown, 0);
    // Leaves 5 of 65 hit points, few enough for the blast to finish.
    east.Damage(60, 0);
    Manager().ApplyBlastToAliens(east.position.x, east.position.y - 5, east.position.z, 20);
    ASSERT_EQ(east.dead, 1);
    EXPECT_EQ(AlienDeaths(), 1);
    // The death object already exists, yet the dead turret gets one more update: it fires, makes
    // no second death and leaves the list to the west turret.
    Tick();
    EXPECT_EQ(sounds_.shots.size(), 1u);
    EXPECT_EQ(AlienDeaths(), 1);
    ASSERT_NE(Manager().head, nullptr);
    EXPECT_EQ(Manager().head->next, nullptr);
}

}  // namespace

namespace {

// A turret in the closed room, which has no path lines.
class LinelessTurretTest : public EnemyGameTest {
  protected:
    void SetUp() override {
        // Set before the base SetUp, which builds the game with it.
        maker_ = &MakeEnemy;
        EnemyGameTest::SetUp();
    }
    GameWorld MakeWorld() const override {
        GameWorld world = EnemyGameTest::MakeWorld();
        InstanceSpec turret = EnemyAt("turret.3ds", {100, 390, 100}, {{"type", "turret"}});
        // Half a turn about x takes up from y 1 to y -1, the baseUp checked below.
        turret.angleX = 3.14159265f;  // hanging from the ceiling turns its up axis over
        world.level.instances.push_back(turret);
        return world;
    }
};

TEST_F(LinelessTurretTest, ItKeepsItsPlaceAndStaysFinite) {
    ASSERT_NE(Manager().head, nullptr);
    auto& turret = *static_cast<CTurret*>(Manager().head);
    EXPECT_EQ(turret.edgeIndex, -1);
    EXPECT_NEAR(turret.baseUp.y, -1, 1e-6f);
    // Two craft positions in line with the mount and one exactly on it, where the direction to the
    // craft has zero length.
    for (Vector3 craft : {Vector3{100, 0, 100}, Vector3{100, -390, 100}, Vector3{100, 390, 100}}) {
        SetMatrixRow(document_->LocalPlayer()->State().matrix, 3, craft);
        for (int i = 0; i < 50; ++i)
            Manager().UpdateAliens(kTickMs);
        float sum = 0;
        // A NaN or infinity in any element carries into the sum, so one check covers the whole
        // frame.
        for (float f : turret.frame)
            sum += f;
        EXPECT_TRUE(std::isfinite(sum));
        EXPECT_EQ(turret.position.x, 100);
        EXPECT_EQ(turret.position.y, 390);
    }
}

}  // namespace
