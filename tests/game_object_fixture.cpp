/*
 * Supplies the probe objects and world for object tests: each probe logs its updates and its
 * deletion into the test's shared log, whose order the tests then compare.
 */
#include "game_object_fixture.h"

#include "engine/matrix.h"

ProbeObject::ProbeObject(std::vector<std::string>& log, std::string name, uint32_t owner,
                         uint32_t objectId, uint32_t lifetime)
    : CGameObject(owner, objectId, 0), log_(log), name_(std::move(name)), lifetime_(lifetime) {}

ProbeObject::~ProbeObject() {
    log_.push_back(name_ + " deleted");
}

int32_t ProbeObject::Update(uint32_t elapsed) {
    lived += elapsed;
    log_.push_back(name_ + " " + std::to_string(elapsed));
    if (duringUpdate) duringUpdate();
    // Zero means finished: with a lifetime of 250, updates of 100 answer 1, 1, then 0 at 300.
    return lived < lifetime_ ? 1 : 0;
}

void ProbeObject::GetPosition(float* x, float* y, float* z) const {
    *x = *y = *z = 0;
}

void GameObjectTest::SetUp() {
    NetworkGameTest::SetUp();
    SetSoundEvents(&sounds_);
}

void GameObjectTest::TearDown() {
    SetSoundEvents(nullptr);
    NetworkGameTest::TearDown();
}

GameWorld GameObjectTest::MakeWorld() const {
    GameWorld world = NetworkGameTest::MakeWorld();
    world.extraTextures = FrameTextures();
    return world;
}

void GameObjectTest::PlaceEye(Vec3 eye) {
    SetIdentity(renderView_.CameraMatrix);
    // Row 3 holds the negated eye, so (0, -100, -500) is stored as (0, 100, 500).
    SetMatrixRow(renderView_.CameraMatrix, 3, {-eye.x, -eye.y, -eye.z});
}
