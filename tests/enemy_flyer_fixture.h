// The flyers in small worlds: the closed room with drone and ship models and the game's maker,
// and the globals a tick's prologue sets placed by hand.
#pragma once

#include <vector>

#include "enemies/drone.h"
#include "enemies/ship.h"
#include "enemy_fixture.h"
#include "game/sound_events.h"

class GunShots : public SoundEvents {
  public:
    void PlayGunsAt(float x, float y, float z) override { shots.push_back({x, y, z}); }
    std::vector<Vector3> shots;
};

class FlyerTest : public EnemyGameTest {
  protected:
    void SetUp() override;
    void TearDown() override;
    GameWorld MakeWorld() const override;

    // The first listed alien of the class.
    template <class Flyer>
    Flyer& First() {
        for (CAlien* alien = Manager().head; alien; alien = alien->next) {
            if (auto* flyer = dynamic_cast<Flyer*>(alien)) return *flyer;
        }
        ADD_FAILURE() << "no such flyer";
        return *static_cast<Flyer*>(Manager().head);
    }
    // The craft at the point, seen or hidden, as the prologue of the flyer's tick finds it.
    void Craft(const CFlyer& flyer, Vector3 at, bool visible = true);
    void CraftVelocity(Vector3 v);

    std::vector<InstanceSpec> flyers_;  // added to the room
    bool walled_ = false;
    GunShots sounds_;
};

InstanceSpec DroneAt(Vec3 at, std::vector<NamedProperty> properties = {});
InstanceSpec ShipAt(Vec3 at, std::vector<NamedProperty> properties = {});
