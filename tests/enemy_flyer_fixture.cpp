/*
 * Sets up the closed room for the flyer tests and writes by hand the globals a flyer reads during
 * a tick. MakeWorld reads flyers_ and walled_, so a test has to fill them before the world is
 * made; Craft then places the player for one flyer.
 */
#include "enemy_flyer_fixture.h"

#include <algorithm>
#include <cmath>

#include "enemies/alien_math.h"
#include "enemies/enemy_maker.h"
#include "engine/matrix.h"
#include "game/direct_player.h"

void FlyerTest::SetUp() {
    maker_ = &MakeEnemy;
    // Installed before the base set-up and removed after the base tear-down, so the listener
    // covers both.
    SetSoundEvents(&sounds_);
    EnemyGameTest::SetUp();
}

void FlyerTest::TearDown() {
    EnemyGameTest::TearDown();
    SetSoundEvents(nullptr);
}

GameWorld FlyerTest::MakeWorld() const {
    GameWorld world = EnemyGameTest::MakeWorld();
    world.extraTextures = FrameTextures();  // the gun's fire marks
    if (walled_) AddSightWall(world);
    for (const InstanceSpec& spec : flyers_)
        world.level.instances.push_back(spec);
    return world;
}

void FlyerTest::Craft(const CFlyer& flyer, Vector3 at, bool visible) {
    SetMatrixRow(document_->LocalPlayer()->State().matrix, 3, at);
    PlayerPosition = at;
    TickPlayer = document_->LocalPlayer();
    PlayerVisible = visible ? 1 : 0;
    // Never under 0.5, the root of 0.25, even with the craft exactly on the flyer.
    PlayerDistance = std::sqrt(std::max(LengthSquared(at - flyer.position), 0.25f));
}

void FlyerTest::CraftVelocity(Vector3 v) {
    float* velocity = document_->LocalPlayer()->State().velocity;
    velocity[0] = v.x;
    velocity[1] = v.y;
    velocity[2] = v.z;
}

InstanceSpec DroneAt(Vec3 at, std::vector<NamedProperty> properties) {
    properties.push_back({"type", "drone"});
    return EnemyAt("drone.3ds", at, std::move(properties));
}

InstanceSpec ShipAt(Vec3 at, std::vector<NamedProperty> properties) {
    properties.push_back({"type", "ship"});
    return EnemyAt("ship.3ds", at, std::move(properties));
}
