// The demo world's men with the craft placed by hand: the patrol along the path "man", the bursts
// and their timing, the attack after a hit, the watchman's range, the flight, the pain sound,
// the walk cycle, the deaths and the extra men dropped onto the floor.
#include <gtest/gtest.h>

#include <climits>
#include <cmath>
#include <filesystem>
#include <string>
#include <vector>

#include "enemies/alien_math.h"
#include "enemies/enemy_maker.h"
#include "enemies/man.h"
#include "enemy_fixture.h"
#include "engine/matrix.h"
#include "engine/object_instance.h"
#include "engine/random.h"
#include "game/alien_death.h"
#include "game/direct_player.h"
#include "game/object_manager.h"
#include "game/sound_events.h"

namespace {

// Tests recognise a shot by its sound: when `shots` has grown after a tick, the man fired in it.
class ManSounds : public SoundEvents {
  public:
    void PlayChaingunAt(float x, float y, float z) override { shots.push_back({x, y, z}); }
    void PlayScreamAt(float, float, float) override { ++screams; }
    void PlayOwAt(float, float, float) override { ++ows; }
    std::vector<Vector3> shots;
    int screams = 0;
    int ows = 0;
};

// Counts every object of the type in the manager, whoever made it, so tests compare with a count
// taken beforehand.
int ObjectsOfType(int32_t type) {
    int n = 0;
    for (const CGameObject* object : TheObjectManager->Objects())
        n += object->TypeId() == type;
    return n;
}

class DemoManTest : public DemoEnemyTest {
  protected:
    // Set in the constructor because SetUp, which runs after it, installs the listener.
    DemoManTest() { listener_ = &sounds_; }

    CMan& Man(const char* instanceName) {
        for (CAlien* alien = Manager().head; alien; alien = alien->next) {
            auto* man = dynamic_cast<CMan*>(alien);
            if (man && std::string(man->instance->name) == instanceName) return *man;
        }
        ADD_FAILURE() << instanceName;
        return *static_cast<CMan*>(Manager().head);
    }
    // Only the named man shoots; the other enemies stay where they are.
    CMan& Only(const char* instanceName) {
        CMan& chosen = Man(instanceName);
        for (CAlien* alien = Manager().head; alien;) {
            CAlien* following = alien->next;
            // Only a mark: the manager unlists the marked aliens in its next update. Going around
            // Damage keeps them from screaming or leaving a death object, which the counts in the
            // tests rely on.
            if (alien != &chosen) alien->dead = 1;
            alien = following;
        }
        return chosen;
    }
    // The craft's matrix and the global position are written together, so code that reads either
    // one finds the same place even before the next tick.
    void PlaceCraft(Vector3 at) {
        SetMatrixRow(document_->LocalPlayer()->State().matrix, 3, at);
        PlayerPosition = at;
    }
    // The sum over all shields, so a hit shows whichever shield takes it.
    float Shields() {
        float sum = 0;
        for (float s : document_->LocalPlayer()->Shields())
            sum += s;
        return sum;
    }
    void FillShields() {
        for (float& s : document_->LocalPlayer()->Shields())
            s = 1000;
    }
    void Tick() { Manager().UpdateAliens(kTickMs); }
    // The craft kept 50 units ahead of the man and a little above, seen from the next tick.
    void CraftAhead(CMan& man) {
        // Row 2 of the frame is the man's forward direction. Height grows downward, so -10 lifts
        // the craft.
        PlaceCraft(man.position + MatrixRow(man.frame, 2) * 50 + Vector3{0, -10, 0});
        man.sightCountdown = 0;
    }

    ManSounds sounds_;
};

TEST_F(DemoManTest, TheManagerMakesTheMenWithTheirDefaultsAndTheExtraMenOnTheFloor) {
    const CMan& patrol = Man("patrol1");
    EXPECT_EQ(patrol.health, 40.0f);
    EXPECT_EQ(patrol.latSpeed, 2.25f);
    // Compared exactly: this literal and 0.39375f are neighbouring but different floats, so a
    // change in how the acceleration is computed shows up here.
    EXPECT_EQ(patrol.latAccel, 0.39374998f);
    EXPECT_NE(patrol.latAccel, 0.39375f);
    EXPECT_EQ(patrol.mass, 7.0f);
    EXPECT_EQ(patrol.bounce, 0.2f);
    // -1 means never hit; the first hit makes it 0, as the attack test shows.
    EXPECT_EQ(patrol.provoked, -1);
    EXPECT_EQ(std::string(patrol.stateName), "patrol");
    EXPECT_EQ(std::string(Man("watchman").stateName), "wait");
    EXPECT_EQ(Man("patrol2").health, 15.0f);  // made by its model alone
    int extra = 0;
    const int32_t manPath = KeywordId("man");
    for (CAlien* alien = Manager().head; alien; alien = alien->next) {
        auto* man = dynamic_cast<CMan*>(alien);
        // Extra men have no properties in the world. The same is true of patrol2, which therefore
        // has to be left out by its name.
        if (!man || man->instance->properties || std::string(man->instance->name) == "patrol2")
            continue;
        ++extra;
        EXPECT_EQ(Manager().graph.edgeName[size_t(man->edgeIndex)], manPath);
        // The path lines run at y 40 over the hall's floor at 60.
        EXPECT_EQ(man->position.y, 60 - 32.0f);
    }
    EXPECT_EQ(extra, kExtraMen);
}

TEST_F(DemoManTest, APatrolWalksItsPathFromEdgeToTouchingEdge) {
    CMan& man = Only("patrol1");
    man.alerted = 1;  // the craft stays far off and unseen
    PlaceCraft({0, -150, 1100});
    const PathGraph& graph = Manager().graph;
    const int32_t manPath = KeywordId("man");
    int32_t edge = man.edgeIndex;
    float t = man.edgeT;
    int changes = 0;
    const Vector3 start = man.position;
    float farthest = 0;
    for (int i = 0; i < 1500; ++i) {
        Tick();
        // Height grows downward, so anything below 60 is above the floor.
        ASSERT_LT(man.position.y, 60.0f) << i;  // on the floor
        ASSERT_EQ(std::string(man.stateName), "patrol");
        farthest = std::max(farthest, std::sqrt(LengthSquared(man.position - start)));
        if (man.edgeIndex != edge) {
            const size_t a = size_t(edge), b = size_t(man.edgeIndex);
            // An edge can be walked from either end, so all four pairings of end points count as
            // touching.
            const bool touching = graph.edgeStart[a] == graph.edgeStart[b] ||
                                  graph.edgeStart[a] == graph.edgeEnd[b] ||
                                  graph.edgeEnd[a] == graph.edgeStart[b] ||
                                  graph.edgeEnd[a] == graph.edgeEnd[b];
            EXPECT_TRUE(touching) << i;
            EXPECT_EQ(graph.edgeName[b], manPath);
            ++changes;
        } else if (man.edgeT != t) {
            // The goal the man had before this tick, built from the old edge and t. Its height is
            // replaced by his own because the path lines run above his feet; only the distance
            // along the floor matters.
            Vector3 point;
            graph.PointOnEdge(&point, edge, t);
            point.y = man.position.y;
            // Advanced only from near the point it was walking to (measured before the move).
            EXPECT_LE(std::sqrt(LengthSquared(point - man.position)), 5 * man.radius + 10) << i;
        }
        // Kept until after the checks, which need the values from before the tick.
        edge = man.edgeIndex;
        t = man.edgeT;
        EXPECT_GE(man.animTime, 1.0f);
        EXPECT_LT(man.animTime, 20.0f);
    }
    EXPECT_GE(changes, 2);
    EXPECT_GT(farthest, 150.0f);
    EXPECT_TRUE(sounds_.shots.empty());
}

TEST_F(DemoManTest, BurstsOfOneFiveOrNineShotsEveryFourthTickAndTheNextOnThe251stTick) {
    CMan& man = Only("patrol1");
    FillShields();
    std::vector<int> shotTicks;
    float shields = Shields();
    // Marks may exist already, so the count starts from here; each shot must add exactly one.
    const size_t marks = size_t(ObjectsOfType(ID_GUNFIREMARK));
    for (int i = 0; i < 800; ++i) {
        // Repeated every tick because the man keeps walking his patrol; otherwise the craft would
        // drift out of his line of fire.
        CraftAhead(man);
        const size_t before = sounds_.shots.size();
        Tick();
        if (sounds_.shots.size() == before) continue;
        ASSERT_EQ(sounds_.shots.size(), before + 1);
        shotTicks.push_back(i);
        EXPECT_LT(Shields(), shields);
        shields = Shields();
        EXPECT_EQ(size_t(ObjectsOfType(ID_GUNFIREMARK)), marks + shotTicks.size());
        EXPECT_EQ(std::string(man.stateName), "patrol");
    }
    ASSERT_GE(shotTicks.size(), 3u);
    // The first shot opens the first burst. After that a gap of 4 ticks extends the burst, and any
    // other gap has to be the long pause and opens a new one.
    std::vector<size_t> bursts{1};
    for (size_t i = 1; i < shotTicks.size(); ++i) {
        const int gap = shotTicks[i] - shotTicks[i - 1];
        if (gap == 4) {
            ++bursts.back();
        } else {
            // Of the numbers up to 9, only 1, 5 and 9 leave 1 when divided by 4. The last burst is
            // not checked, since the end of the loop may cut it short.
            EXPECT_EQ(bursts.back() % 4, 1u);
            EXPECT_LE(bursts.back(), 9u);
            EXPECT_EQ(gap, 251);
            bursts.push_back(1);
        }
    }
    // The longest burst lasts 8 * 4 = 32 ticks and the pause 251, so a third burst starts at most
    // 566 ticks after the first shot, well inside the 800.
    EXPECT_GE(bursts.size(), 3u);
}

TEST_F(DemoManTest, AHitManAttacksHoldsItsRingKeepsTheStateUnseenAndFiresTwiceAsOften) {
    CMan& man = Only("patrol1");
    FillShields();
    man.Damage(1, 0);
    EXPECT_EQ(man.provoked, 0);
    // About 150 away, in the middle of the ring from 70 to 210, so the man has no reason to come
    // closer or back off.
    const Vector3 craft = man.position + Vector3{150, -10, 0};
    PlaceCraft(craft);
    man.sightCountdown = 0;
    Tick();
    ASSERT_EQ(std::string(man.stateName), "attack");
    for (int i = 0; i < 100; ++i) {
        Tick();
        EXPECT_EQ(std::string(man.stateName), "attack");
    }
    // Between 70 and 210 the goal stays where it was; it has turned toward the craft.
    const float distance = std::sqrt(LengthSquared(craft - man.position));
    EXPECT_GT(distance, 70.0f);
    EXPECT_LT(distance, 210.0f);
    // A product above 0.9 lets him be about 26 degrees off the exact direction.
    EXPECT_GT(Dot(MatrixRow(man.frame, 2), FlatDirection(craft - man.position)), 0.9f);
    ASSERT_FALSE(sounds_.shots.empty());

    // Behind the reactor core the craft is out of sight: the man keeps the state, rejoining the
    // graph every tick, and does not fire.
    PlaceCraft({-975, 0, 300});
    man.position = {-975, 28, -300};
    // Forces a fresh sight check in the next tick; with an old countdown still running he could go
    // on believing that he sees the craft.
    man.sightCountdown = 0;
    const size_t shots = sounds_.shots.size();
    for (int i = 0; i < 60; ++i) {
        Tick();
        ASSERT_EQ(std::string(man.stateName), "attack");
        ASSERT_EQ(man.playerVisible, 0);
    }
    EXPECT_EQ(sounds_.shots.size(), shots);

    // Clears what is left of the earlier burst, so the wait for the next shot does not include an
    // old pause.
    man.shotCooldown = 0;
    man.burstShots = 0;
    int fired = -1;
    for (int i = 0; i < 300 && fired < 0; ++i) {
        // Keeps the craft 100 ahead of him wherever he walks or turns, so he needs only sight of
        // it to fire.
        PlaceCraft(man.position + Vector3{0, -10, 0} +
                   FlatDirection(MatrixRow(man.frame, 2)) * 100);
        man.sightCountdown = 0;
        Tick();
        if (sounds_.shots.size() > shots) fired = i;
    }
    EXPECT_GE(fired, 0);
    // Runs the burst out. The pause is read right after the tick that set it, before any of it is
    // counted down, and 5000 is half of what an unprovoked man with a reload of 1 waits.
    while (man.burstShots != 0)
        Tick();
    EXPECT_EQ(man.shotCooldown, 5000);
}

TEST_F(DemoManTest, TheWatchmanAttacksACraftInSightNearerThan75) {
    for (float distance : {70.0f, 80.0f}) {
        SCOPED_TRACE(distance);
        CMan& man = Man("watchman");
        // Both distances use the same man, who is left attacking by the first one, so he is put
        // back to waiting. The craft is placed from where he stands now.
        man.SetState(&CMan::WaitState, "wait");
        PlaceCraft(man.position + Vector3{-distance, 0, 0});
        man.sightCountdown = 0;
        for (int i = 0; i < 30; ++i)
            Tick();
        EXPECT_EQ(man.playerVisible, 1);
        EXPECT_EQ(std::string(man.stateName), distance < 75 ? "attack" : "wait");
    }
}

TEST_F(DemoManTest, ABadlyHurtManFleesAndComesBackWithItsSpeedsOnce) {
    struct Case {
        float brave;
        int32_t iq;
        float hit;
        bool flees;
    };
    // All cases start from 15 health. With no bravery and iq 100, a hit of 6 leaves 9 and he
    // flees, while a hit of 5 leaves 10 and he stays. At 1 health left, iq 119 still flees and 120
    // does not. Full bravery keeps him there even with 0.1 left.
    for (const Case& c : {Case{0, 100, 6, true}, Case{0, 119, 14, true}, Case{0, 120, 14, false},
                          Case{0, 100, 5, false}, Case{1, 0, 14.9f, false}}) {
        SCOPED_TRACE(testing::Message() << c.brave << " " << c.iq << " " << c.hit);
        CMan& man = Man("patrol2");
        // One man serves all the cases, so everything an earlier case may have changed is put
        // back, the speeds above all, as their boost would otherwise carry over.
        man.SetState(&CMan::PatrolState, "patrol");
        man.health = 15;
        man.latSpeed = 2;
        man.latAccel = 0.5f;
        man.brave = c.brave;
        man.iq = c.iq;
        man.Damage(c.hit, 0);
        ASSERT_EQ(man.dead, 0);
        // Damage itself changes the state; no tick has run yet.
        EXPECT_EQ(std::string(man.stateName), c.flees ? "flee" : "patrol");
        EXPECT_EQ(man.latSpeed, c.flees ? 2 * 1.15f : 2.0f);
        EXPECT_EQ(man.latAccel, c.flees ? 0.5f * 1.05f : 0.5f);
        if (!c.flees) continue;
        man.Damage(0.5f, 0);  // no second boost
        EXPECT_EQ(man.latSpeed, 2 * 1.15f);
        // Far off and unseen: the flight ends, the speeds undone once.
        PlaceCraft({0, -150, 1100});
        man.sightCountdown = 0;
        Tick();
        EXPECT_EQ(std::string(man.stateName), "patrol");
        // 0.8695652 is about 1 / 1.15 and 0.952381 about 1 / 1.05, so 2.3 returns to 2 apart from
        // rounding. The exact comparison wants the speed multiplied back once, not twice and not
        // restored from a saved value.
        EXPECT_EQ(man.latSpeed, 2 * 1.15f * 0.8695652f);
        EXPECT_EQ(man.latAccel, 0.5f * 1.05f * 0.952381f);
    }
}

TEST_F(DemoManTest, ABlockedFlightPointEndsTheFlight) {
    CMan& man = Only("patrol1");
    man.brave = 0;
    // Takes 35 of his 40 health, which with no bravery puts him to flight at once.
    man.Damage(man.health - 5, 0);
    ASSERT_EQ(std::string(man.stateName), "flee");
    const float speed = man.latSpeed;
    // The hall's west wall is at x -1200: a craft to the east drives the flight into it.
    man.position = {-1195, 28, 0};
    PlaceCraft(man.position + Vector3{40, 0, 0});
    man.sightCountdown = 0;
    // One tick must do it all: find the way blocked, leave the flight and take the speed boost
    // back.
    Tick();
    EXPECT_EQ(std::string(man.stateName), "patrol");
    EXPECT_EQ(man.latSpeed, speed * 0.8695652f);
}

TEST_F(DemoManTest, OnlyAHitAbove1Point1CriesOneTimeInThree) {
    CMan& man = Only("patrol1");
    man.brave = 1;
    // Enough health for all 900 hits, which add up to 1530, and full bravery keeps him from
    // fleeing meanwhile.
    man.health = 1e6f;
    SeedRandom(7);
    // Exactly the limit, which must stay silent: the comparison is strict.
    for (int i = 0; i < 300; ++i)
        man.Damage(1.1f, 0);
    EXPECT_EQ(sounds_.ows, 0);
    for (int i = 0; i < 300; ++i)
        man.Damage(2, 0);
    // One in three of 300 is 100; the bounds leave room for the spread of the draws.
    EXPECT_GT(sounds_.ows, 70);
    EXPECT_LT(sounds_.ows, 130);
    const int ows = sounds_.ows;
    SeedRandom(7);
    for (int i = 0; i < 300; ++i)
        man.Damage(2, 0);
    // Starting again from seed 7 gives the same number of cries as the run before, although that
    // one came after 300 hits of 1.1. So hits at or under the limit must not draw a random number.
    EXPECT_EQ(sounds_.ows, 2 * ows);
}

TEST_F(DemoManTest, TheWalkCycleStandsStillAdvancesAtSpeedAndWraps) {
    CMan& man = Man("patrol1");
    const Vector3 forward = MatrixRow(man.frame, 2);
    man.animTime = 5;
    man.velocity = {0, 0, 0};
    man.AdvanceWalkCycle();
    EXPECT_EQ(man.animTime, 5.0f);
    man.velocity = forward * man.latSpeed;
    man.AdvanceWalkCycle();
    // A tick at full speed advances the cycle by 3.5.
    EXPECT_NEAR(man.animTime, 8.5f, 1e-4f);
    // 18 + 3.5 = 21.5 is past the end at 20. The cycle runs from 1 up to 20 and is 19 long, so it
    // wraps to 2.5, not to 1.5.
    man.animTime = 18;
    man.AdvanceWalkCycle();
    EXPECT_NEAR(man.animTime, 2.5f, 1e-4f);
    // The velocity is still the old one, so a speed measured against this zero has no finite
    // ratio. The time must stay finite and in the cycle all the same, even when it starts at 0,
    // below the range.
    man.latSpeed = 0;
    for (float time : {0.0f, 7.0f}) {
        man.animTime = time;
        man.AdvanceWalkCycle();
        EXPECT_TRUE(std::isfinite(man.animTime));
        EXPECT_GE(man.animTime, 1.0f);
        EXPECT_LT(man.animTime, 20.0f);
    }
}

TEST_F(DemoManTest, DeathsScreamLeaveDebrisAndOnlyThePlainOneBleeds) {
    for (int blast : {0, 1}) {
        SCOPED_TRACE(blast);
        CMan& man = Man(blast ? "patrol2" : "patrol1");
        // Saved now because the man himself is gone after the tick below.
        ObjectInstance* instance = man.instance;
        const int screams = sounds_.screams;
        const int blood = ObjectsOfType(ID_BLOODMARK);
        // Damage equal to his health brings it to exactly 0 and he lives; only the next hit, which
        // takes it under 0, kills him.
        man.Damage(man.health, blast);
        EXPECT_EQ(man.dead, 0);
        EXPECT_EQ(man.health, 0.0f);
        man.Damage(0.01f, blast);
        ASSERT_EQ(man.dead, 1);
        // A hit on a dead man must change nothing: no further scream, blood or death object.
        man.Damage(100, blast);
        EXPECT_EQ(sounds_.screams, screams + 1);
        EXPECT_EQ(ObjectsOfType(ID_BLOODMARK), blood + (blast ? 0 : 1));
        ASSERT_EQ(ObjectsOfType(ID_ALIENDEATH), 1);
        const AlienDeath* death = nullptr;
        for (const CGameObject* object : TheObjectManager->Objects()) {
            if (object->TypeId() == ID_ALIENDEATH) death = static_cast<const AlienDeath*>(object);
        }
        EXPECT_EQ(death->Prefix(), "drugie-");
        EXPECT_EQ(death->Kind(), blast);
        Tick();
        bool listed = false;
        // Compares addresses only and never reads through the saved pointer, as the instance is no
        // longer the world's.
        for (ObjectInstance* i = FirstInstance(document_->World()); i; i = i->next)
            listed |= i == instance;
        EXPECT_FALSE(listed);
        // Lets the death object run out, since the second pass expects to find exactly one again.
        TheObjectManager->UpdateAll(10);
    }
}

TEST_F(DemoManTest, AManBlastedInMidAirDiesOnce) {
    CMan& man = Only("patrol1");
    // Lifts him 200 above his place, as height grows downward.
    man.position.y -= 200;
    man.velocity = {0, 100, 0};  // falling fast enough for fall damage
    Manager().ApplyBlastToAliens(man.position.x, man.position.y, man.position.z - 5, 40);
    // More than his 40 health, so he is dead whatever the blast has already taken. If the blast
    // killed him, this hit must not count as a second death.
    man.Damage(100, 1);
    ASSERT_EQ(man.dead, 1);
    Tick();
    EXPECT_EQ(sounds_.screams, 1);
    EXPECT_EQ(ObjectsOfType(ID_ALIENDEATH), 1);
    // Empty because Only marked all the others dead and this tick took them off the list together
    // with him.
    EXPECT_EQ(Manager().head, nullptr);
}

}  // namespace

namespace {

TEST_F(DemoManTest, TheWatchmanShootsACraftStandingInFrontOfHim) {
    CMan& man = Man("watchman");
    // Unlike in the range test, the craft is placed once and no countdown is touched: the watchman
    // has to notice it, attack and hit it by himself within 120 ticks.
    PlaceCraft({1000, 20, 60});
    FillShields();
    const float shields = Shields();
    for (int i = 0; i < 120; ++i)
        Tick();
    EXPECT_EQ(std::string(man.stateName), "attack");
    EXPECT_FALSE(sounds_.shots.empty());
    EXPECT_LT(Shields(), shields);
}

}  // namespace

namespace {

TEST_F(DemoManTest, ThePauseAfterABurstComesFromTheReloadHeldToAnInt) {
    CMan& man = Only("patrol1");
    Tick();  // the manager names the local craft
    struct Case {
        float reload;
        int32_t provoked;
        int32_t pause;
    };
    // The pause is the reload times 10000, cut to a whole number: 0.00019 gives 1.9 and so 1. A
    // provoked man waits half. With 1e9 the product does not fit and is held to INT32_MAX, and the
    // last case shows that the halving comes after that limit.
    for (const Case& c : {Case{1, -1, 10000}, Case{1, 0, 5000}, Case{0.00019f, -1, 1},
                          Case{1e9f, -1, INT32_MAX}, Case{1e9f, 0, INT32_MAX >> 1}}) {
        SCOPED_TRACE(c.reload);
        man.reload = c.reload;
        man.provoked = c.provoked;
        // With no shots left in the burst FireAtPlayer sets the long pause; with 2, as below, it
        // sets the short gap between shots.
        man.burstShots = 0;
        man.FireAtPlayer();
        EXPECT_EQ(man.shotCooldown, c.pause);
    }
    man.burstShots = 2;
    man.FireAtPlayer();
    EXPECT_EQ(man.shotCooldown, CMan::kBurstGapMs);
    // Less than one step takes off, so the countdown has to stop at 0 and not go negative.
    man.shotCooldown = 30;
    man.FireControl();
    EXPECT_EQ(man.shotCooldown, 0);
}

}  // namespace
