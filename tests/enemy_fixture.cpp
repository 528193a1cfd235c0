/*
 * Runs the alien base class inside a real game document, with a small alien that logs its life as
 * text and counts its blocks and deaths. SetUp resets the global run state and installs the roster
 * factory, the alien maker and the door pass before the base fixture starts the game. RunTicks
 * then drives the manager, which ticks the aliens. The globals outlive a test, so TearDown must
 * take the hooks out again.
 */
#include "enemy_fixture.h"

#include <algorithm>
#include <cstdio>
#include <filesystem>

#include "engine/matrix.h"
#include "engine/object_instance.h"
#include "game/alien_roster.h"
#include "game/direct_player.h"
#include "game/game_document.h"

std::vector<std::string> AlienEvents;

namespace {

std::string Id(const CAlien* alien) {
    // Only the low 16 bits are printed, so an id of 0x10005 appears as 5.
    return std::to_string(alien->objectId & 0xFFFF);
}

ObjectDefinition* TemplateOf(AlienKind kind) {
    switch (kind) {
        case AlienKind::Man:
            return ManTemplate;
        case AlienKind::Drone:
            return DroneTemplate;
        case AlienKind::Truck:
            return TruckTemplate;
        case AlienKind::Ship:
            // Ships fall back to ReadyTemplate while ShipTemplate is null.
            return ShipTemplate ? ShipTemplate : ReadyTemplate;
        case AlienKind::Turret:
            return TurretTemplate;
    }
    return nullptr;
}

}  // namespace

TestAlien::TestAlien(AlienKind alienKind, ObjectInstance* alienInstance)
    : CAlien(alienInstance), kind(alienKind) {
    // The id is taken first, so events recorded from here on carry it. An alien without a world
    // object also needs the manager to exist already, since its place comes from there.
    objectId = int32_t(TheDocument->NextObjectId());
    if (!instance) AlienManager()->PointOnEdge(&position, 0, 0.5f);
    Spawn(TemplateOf(kind));
}

TestAlien::~TestAlien() {
    // The leader pointer must still be valid here, which OnAlienRemoved ensures by clearing it
    // when the leader goes.
    if (leader) --leader->followerCount;
    AlienEvents.push_back("delete " + Id(this));
}

void TestAlien::Setup() {
    AlienEvents.push_back("setup " + Id(this));
}

void TestAlien::Tick() {
    ++ticks;
    AlienEvents.push_back("tick " + Id(this) + (leader ? " following" : ""));
    // Followers add themselves to the tally during their own ticks, and the leader turns it into
    // the count once per tick. Two followers ticking after their leader are thus counted on its
    // next tick.
    followerCount = followerTally;
    followerTally = 0;
    if (leader) ++leader->followerTally;
    // A false prologue skips the state, the move and the display, but the event and the tally are
    // already recorded.
    if (!TickPrologue()) return;
    (this->*stateHandler)();
    if (falling) {
        // Positive y is down. For a radius of 2.2, a fall faster than 26.4 costs half a point of
        // health per tick.
        velocity.y += gravity * 0.66f;
        if (velocity.y > 12 * radius) Damage(0.5f, 0);
    }
    if (moving) MoveWithCollision();
    ShowFrame();
}

void TestAlien::OnAlienRemoved(CAlien* removed) {
    removedHeard.push_back(removed);
    if (removed == leader) leader = nullptr;
}

void TestAlien::OnBlocked() {
    ++blocked;
    CAlien::OnBlocked();
}

void TestAlien::TakeDamage(float amount, int32_t blast) {
    alerted = 1;
    health -= amount;
    // Health of exactly 0 is death too.
    if (health > 0) return;
    if (blast) {
        DieByBlast();
    } else {
        Die();
    }
}

void TestAlien::Die() {
    ++deaths;
    TheDocument->CreateAlienDeath(0, this, 0);
    dead = 1;
}

void TestAlien::DieByBlast() {
    ++deaths;
    TheDocument->CreateAlienDeath(0, this, 1);
    dead = 1;
}

CAlien* MakeTestAlien(AlienKind kind, ObjectInstance* instance) {
    return new TestAlien(kind, instance);
}

void RecordingDoors::OpenDoorsNear(float x, float y, float z, float radius) {
    char text[96];
    std::snprintf(text, sizeof text, "open %g %g %g %g", double(x), double(y), double(z),
                  double(radius));
    calls.push_back(text);
}

void ResetEnemyRunState() {
    // These are globals, so values from an earlier test in the same process would shift the door
    // and tick timing and keep its wander step.
    DoorCountdown = kDoorPassMs;
    TickRemainder = 0;
    WanderStep = 0;
    WanderStepSet = false;
}

void EnemyGameTest::SetUp() {
    ResetEnemyRunState();
    AlienEvents.clear();
    SetAlienRosterFactory(&CreateAlienManager);
    SetAlienMaker(maker_);
    SetDoorPass(&doors_);
    GamePlayerTest::SetUp();
    // A fatal assertion in the base SetUp returns only from that function, so it has to be checked
    // before document_ is used.
    if (HasFatalFailure()) return;
    document_->RemoveView(&view_);
    document_->AddView(&switched_);
    document_->SetActiveView(&switched_, &renderView_);
    ASSERT_NE(AlienManager(), nullptr);
    // As the manager's update sets it before the ticks.
    PlayerPosition = MatrixRow(document_->LocalPlayer()->State().matrix, 3);
}

void EnemyGameTest::TearDown() {
    // The base teardown comes first, while the hooks are still installed; the door pointer must be
    // gone before the fixture is.
    GamePlayerTest::TearDown();
    SetAlienRosterFactory(nullptr);
    SetAlienMaker(nullptr);
    SetDoorPass(nullptr);
}

GameWorld EnemyGameTest::MakeWorld() const {
    GameWorld world = GamePlayerTest::MakeWorld();
    for (const char* model : {"turret.3ds", "drugie.3ds", "truck.3ds", "drone.3ds"})
        world.models.push_back(model);
    return world;
}

std::vector<TestAlien*> EnemyGameTest::Aliens() {
    std::vector<TestAlien*> aliens;
    // The cast holds only while the installed maker builds TestAlien objects.
    for (CAlien* alien = Manager().head; alien; alien = alien->next)
        aliens.push_back(static_cast<TestAlien*>(alien));
    return aliens;
}

void EnemyGameTest::RunTicks(int n) {
    for (int i = 0; i < n; ++i)
        Manager().UpdateAliens(kTickMs);
}

void AddSightWall(GameWorld& world) {
    // A polygon blocks only the sight from the side it faces.
    std::vector<Vec3> corners{{0, -kRoomHalf, -kRoomHalf},
                              {0, kRoomHalf, -kRoomHalf},
                              {0, kRoomHalf, kRoomHalf},
                              {0, -kRoomHalf, kRoomHalf}};
    for (int side = 0; side < 2; ++side) {
        PolygonSpec wall;
        for (const Vec3& q : corners)
            wall.vertices.push_back({q.x, q.y, q.z, 0.5f});
        wall.colour = 100;
        world.level.polygons.push_back(wall);
        // Reversing the corners flips the winding, so the second polygon faces the other way and
        // the wall blocks sight from both sides.
        std::reverse(corners.begin(), corners.end());
    }
}

InstanceSpec EnemyAt(const std::string& model, Vec3 at, std::vector<NamedProperty> properties) {
    InstanceSpec spec;
    spec.definition = model;
    spec.x = at.x;
    spec.y = at.y;
    spec.z = at.z;
    spec.properties = std::move(properties);
    return spec;
}

void DemoEnemyTest::SetUp() {
    // Set before the game starts, so sounds made during startup reach the listener too.
    if (listener_) SetSoundEvents(listener_);
    EnemyGameTest::SetUp();
}

void DemoEnemyTest::TearDown() {
    EnemyGameTest::TearDown();
    SetSoundEvents(nullptr);
}

void DemoEnemyTest::WriteWorld() {
    // copy_file throws if WORLD.VLT already exists in the working directory.
    std::filesystem::copy_file(QUELLMARK_DEMO_WORLD, "WORLD.VLT");
}
