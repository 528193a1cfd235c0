/*
 * Prepares a weapon test: sounds are recorded, the random sequence starts from a fixed seed, and
 * the level is one closed room. A peer is entered in the player map and its ship placed without a
 * rendered frame, so a shot fired straight away can hit it. Passes of the manager can then be run
 * until a given object is gone.
 */
#include "game_weapon_fixture.h"

#include <algorithm>

#include "engine/matrix.h"
#include "engine/object_instance.h"
#include "engine/random.h"
#include "game/direct_player.h"
#include "game/object_manager.h"

void WeaponTest::SetUp() {
    GameObjectTest::SetUp();
    SetSoundEvents(&sounds_);
    SeedRandom(1);
    craft_ = document_->LocalPlayer();
    ASSERT_NE(craft_, nullptr);
}

void WeaponTest::TearDown() {
    // Tests point this at a FakeAliens on their own stack, which is gone by now, so it is cleared
    // before the base tears down the rest.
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
    // The object is looked up by address and not dereferenced, so the pointer may outlive it. A
    // result equal to limit can mean that it is still there.
    while (passes < limit && std::find(objects.begin(), objects.end(), object) != objects.end()) {
        TheObjectManager->UpdateAll(ms);
        ++passes;
    }
    return passes;
}
