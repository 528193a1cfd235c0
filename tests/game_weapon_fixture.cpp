#include "game_weapon_fixture.h"

#include <algorithm>

#include "engine/matrix.h"
#include "engine/object_instance.h"
#include "engine/random.h"
#include "game/direct_player.h"
#include "game/object_manager.h"

namespace {

AlienBody Body(const LiveAlien& alien) {
    AlienBody body;
    body.objectId = int32_t(alien.objectId);
    body.position = alien.position;
    body.dead = 0;
    return body;
}

}  // namespace

AlienBody* FakeAliens::FindAlienByTargetKey(uint32_t low, uint32_t high) {
    const auto found = std::find_if(aliens.begin(), aliens.end(),
                                    [&](const LiveAlien& a) { return a.objectId == low; });
    if (high != 0 || found == aliens.end()) return nullptr;
    bodies_ = {Body(*found)};
    return &bodies_.front();
}

AlienBody* FakeAliens::FirstLiveAlien() {
    bodies_.clear();
    for (const LiveAlien& alien : aliens)
        bodies_.push_back(Body(alien));
    return bodies_.empty() ? nullptr : bodies_.data();
}

AlienBody* FakeAliens::NextLiveAlien(AlienBody*& cursor) {
    AlienBody* alien = cursor;
    if (alien) cursor = alien + 1 == bodies_.data() + bodies_.size() ? nullptr : alien + 1;
    return alien;
}

int32_t FakeAliens::DamageAlienByInstance(ObjectInstance* instance, float amount) {
    hits.push_back({instance, amount});
    return 1;
}

void WeaponTest::SetUp() {
    GameObjectTest::SetUp();
    SetSoundEvents(&sounds_);
    SeedRandom(1);
    craft_ = document_->LocalPlayer();
    ASSERT_NE(craft_, nullptr);
}

void WeaponTest::TearDown() {
    TheAlienManager = nullptr;
    GameObjectTest::TearDown();
}

GameWorld WeaponTest::MakeWorld() const {
    GameWorld world = GameObjectTest::MakeWorld();
    world.level = ClosedRoom(kWeaponRoomHalf);
    return world;
}

CDirectPlayer* WeaponTest::AddPeer(uint32_t id, Vec3 position) {
    CDirectPlayer* peer = CDirectPlayer::AttachPlayerObject("peer", "", id);
    if (!peer) return nullptr;
    SetMatrixRow(peer->State().matrix, 3, position);
    document_->RegisterPlayer(peer);
    // Its ship to the point and into the tree, as a frame would put it there for the rays.
    peer->UpdatePlayer();
    if (ObjectInstance* ship = peer->ShipInstance()) {
        UpdateInstanceMatrix(ship);
        for (MeshInstance* mesh = ship->firstMesh; mesh; mesh = mesh->ownerNext) {
            if (!mesh->parent) UpdateMeshInstance(mesh, ship->time);
        }
    }
    return peer;
}

void WeaponTest::MoveCraft(Vec3 position) {
    SetMatrixRow(craft_->State().matrix, 3, position);
}

int WeaponTest::RunUntilGone(const CGameObject* object, uint32_t ms, int limit) {
    const auto& objects = TheObjectManager->Objects();
    int passes = 0;
    while (passes < limit && std::find(objects.begin(), objects.end(), object) != objects.end()) {
        TheObjectManager->UpdateAll(ms);
        ++passes;
    }
    return passes;
}
