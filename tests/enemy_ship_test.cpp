// Ships in the closed room with the craft placed by hand: the first states, the choice between
// missile and gun by range and by the craft's speed, the homing missile that finds the craft,
// the missile pause, and the break-off of a badly hurt ship of little courage.
#include <gtest/gtest.h>

#include <cmath>

#include "enemies/alien_math.h"
#include "enemy_flyer_fixture.h"
#include "engine/matrix.h"
#include "engine/random.h"
#include "game/direct_player.h"
#include "game/missile_object.h"
#include "game/object_manager.h"
#include "game/target_key.h"

namespace {

// Drives one ship by hand, calling its weapon and state functions directly, and checks the state
// name, the cooldowns and what was fired. Two ships share the room and the sign of z tells them
// apart: the tested one is at z = -250, the other at z = 300. Shots are read from two places, the
// object list for missiles and the recorded sounds for the gun. Where a choice is random, the test
// seeds the generator just before it.
constexpr Vector3 kShipAt{0, 0, -250};

class ShipTest : public FlyerTest {
  protected:
    void SetUp() override {
        // Courage 0 is what lets the damage tests see a break-off, and iq 100 sets the view cone
        // checked below.
        flyers_.push_back(ShipAt({kShipAt.x, kShipAt.y, kShipAt.z},
                                 {{"function", "wait"}, {"iq", "100"}, {"brave", "0"}}));
        flyers_.push_back(ShipAt({0, 0, 300}, {{"function", "escort"}, {"escortobj", "nobody"}}));
        FlyerTest::SetUp();
    }
    CShip& Ship() {
        // The search goes by negative z, so it holds only while the other ship stays at positive
        // z.
        for (CAlien* alien = Manager().head; alien; alien = alien->next) {
            if (alien->position.z < 0) return *static_cast<CShip*>(alien);
        }
        ADD_FAILURE() << "no ship";
        return *static_cast<CShip*>(Manager().head);
    }
    int Missiles() {
        int n = 0;
        for (const CGameObject* object : TheObjectManager->Objects())
            n += object->TypeId() == ID_HMISSILE;
        return n;
    }
    // The craft ahead at the distance; the weapon chosen from a ready gun: 'm', 'g' or '-'.
    char Choice(float distance) {
        CShip& ship = Ship();
        Craft(ship, kShipAt + Vector3{0, 0, distance});
        // Both are cleared so that a pause or burst left by an earlier choice cannot hold this one
        // back.
        ship.shotCooldown = 0;
        ship.burstShots = 0;
        const int missiles = Missiles();
        sounds_.shots.clear();
        ship.ChooseWeapon();
        // Missiles of earlier calls may still be in the list, so only a rise in the count means a
        // new one.
        if (Missiles() > missiles) return 'm';
        return sounds_.shots.empty() ? '-' : 'g';
    }
    bool In(const char* state) { return std::string(Ship().stateName) == state; }
};

TEST_F(ShipTest, TheShipIsMadeWithItsTuningAndItsFirstStates) {
    CShip& ship = Ship();
    EXPECT_EQ(ship.health, 80.0f);
    EXPECT_EQ(ship.latAccel, 0.77f);
    // For iq 100 this is 0.95 - 0.667 = 0.283, about 73.5 degrees to either side.
    EXPECT_FLOAT_EQ(ship.viewConeCos, 0.95f - 100 / 150.0f);
    EXPECT_TRUE(In("wait"));
    EXPECT_EQ(ship.thinkCountdown, 0);
    // "escort" without its leader keeps the patrol of the constructor: one Repath there, one
    // Setup has not run.
    const CAlien* escort = Manager().head == &ship ? ship.next : Manager().head;
    EXPECT_STREQ(escort->stateName, "patrol");
    EXPECT_EQ(static_cast<const CShip*>(escort)->thinkCountdown, 20000);
}

TEST_F(ShipTest, AtRangeAStillCraftDrawsAMissileOneTimeInThreeAndNearItAlwaysTheGun) {
    CraftVelocity({0, 0, 0});
    int missiles = 0;
    for (uint32_t seed = 1; seed <= 60; ++seed) {
        SeedRandom(seed);
        // The test draws first and then seeds again, so ChooseWeapon meets the same number. This
        // works only while the missile draw is the first one made inside Choice().
        const bool expected = Rand() % 3 == 0;
        SeedRandom(seed);
        const char choice = Choice(176);
        EXPECT_EQ(choice, expected ? 'm' : 'g') << seed;
        missiles += choice == 'm';
        // 175 itself still counts as near. No new seed is needed, as the gun is expected whatever
        // is drawn.
        EXPECT_EQ(Choice(175), 'g') << seed;
    }
    // One in three of 60 seeds is about 20; the bounds leave room for chance around that.
    EXPECT_GT(missiles, 10);
    EXPECT_LT(missiles, 30);
}

TEST_F(ShipTest, AMovingCraftAtRangeAlwaysDrawsAMissileThatFindsIt) {
    CraftVelocity({2, 1, 0.5f});  // 5.25 squared
    for (uint32_t seed = 1; seed <= 10; ++seed) {
        SeedRandom(seed);
        EXPECT_EQ(Choice(176), 'm');
    }
    const CMissileObject* missile = nullptr;
    for (const CGameObject* object : TheObjectManager->Objects()) {
        if (object->TypeId() == ID_HMISSILE) missile = static_cast<const CMissileObject*>(object);
    }
    ASSERT_NE(missile, nullptr);
    EXPECT_EQ(missile->Target(), PlayerTargetKey(document_->LocalPlayer()->Id()));
    // The pause holds both weapons.
    CShip& ship = Ship();
    // Choice() clears the cooldown before it fires, so this value comes from the last missile
    // alone.
    EXPECT_GE(ship.shotCooldown, 5334);
    EXPECT_LE(ship.shotCooldown, 10666);
    const int before = Missiles();
    sounds_.shots.clear();
    // Called directly, because Choice() would clear the very pause being checked.
    ship.ChooseWeapon();
    EXPECT_EQ(Missiles(), before);
    EXPECT_TRUE(sounds_.shots.empty());

    CraftVelocity({0, 0, 0});
    const auto shields = document_->LocalPlayer()->Shields();
    // The loop ends at the first change in the shields, or after 100 updates without a hit, and
    // then the check below fails.
    for (int i = 0; i < 100 && document_->LocalPlayer()->Shields() == shields; ++i)
        TheObjectManager->UpdateAll(20);
    EXPECT_NE(document_->LocalPlayer()->Shields(), shields);
}

TEST_F(ShipTest, AHurtShipWithoutCourageBreaksOffForFiveMinutesAndAgainWhenHitAgain) {
    CShip& ship = Ship();
    Craft(ship, kShipAt + Vector3{0, 0, 100});
    ship.Damage(50, 0);  // 30 left: hunts
    EXPECT_TRUE(In("hunt"));
    ship.Damage(10, 0);  // 20 left
    EXPECT_TRUE(In("break-off"));
    ship.BreakOffState();
    EXPECT_TRUE(In("patrol"));
    EXPECT_EQ(ship.thinkCountdown, 320000);
    // The long countdown does not hold off a new hit: at 19 health the ship breaks off again and
    // the countdown starts over in full.
    ship.Damage(1, 0);
    EXPECT_TRUE(In("break-off"));
    ship.BreakOffState();
    EXPECT_EQ(ship.thinkCountdown, 320000);
    // Patrolling it ignores a craft in view.
    ship.PatrolState();
    EXPECT_TRUE(In("patrol"));

    ship.brave = 1;
    ship.Damage(1, 0);
    EXPECT_TRUE(In("hunt"));
}

TEST_F(ShipTest, AHurtSmartShipHuntsInstead) {
    CShip& ship = Ship();
    ship.iq = 120;
    Craft(ship, kShipAt + Vector3{0, 0, 100});
    // This leaves 10 health, half of what made the iq 100 ship break off, with courage still 0, so
    // the higher iq decides.
    ship.Damage(70, 0);
    EXPECT_TRUE(In("hunt"));
}

TEST_F(ShipTest, AnEscortPointOver64RadiiAwaySendsItBackToItsLeader) {
    CShip& ship = Ship();
    auto* leader = static_cast<CShip*>(Manager().head == &ship ? ship.next : Manager().head);
    ship.leader = leader;
    // With a zero offset the escort point is the leader's own position, so the distance is simply
    // the radii chosen below.
    ship.escortOffset = {0, 0, 0};
    for (float radii : {63.0f, 65.0f}) {
        // This gives the leader a negative z too, so Ship() could now return either one; the test
        // keeps to the reference it took at the start.
        leader->position = ship.position + Vector3{radii * ship.radius, 0, 0};
        ship.SetState(&CFlyer::HuntState, "hunt");
        Craft(ship, kShipAt + Vector3{0, 0, 100});
        SeedRandom(5);
        ship.HuntState();
        EXPECT_EQ(std::string(ship.stateName) == "escort", radii > 64) << radii;
    }
    ship.leader = nullptr;
}

}  // namespace
