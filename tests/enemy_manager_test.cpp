// The alien manager: its fixed tick with the time it carries and drops, the door pass, pause and
// the enemies switch, deaths in and outside a tick, the lookups, the gun's hits and the blasts.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <new>

#include "enemy_fixture.h"
#include "engine/object_instance.h"
#include "game/alien_death.h"
#include "game/direct_player.h"
#include "game/object_manager.h"

namespace {

// Set by a test: the next nothrow allocation of at least this many bytes fails.
size_t failNothrowFrom = 0;

}  // namespace

void* operator new(std::size_t size, const std::nothrow_t&) noexcept {
    if (failNothrowFrom != 0 && size >= failNothrowFrom) {
        failNothrowFrom = 0;
        return nullptr;
    }
    try {
        return ::operator new(size);
    } catch (...) {
        return nullptr;
    }
}

namespace {

int AlienDeaths() {
    return int(
        std::count_if(TheObjectManager->Objects().begin(), TheObjectManager->Objects().end(),
                      [](const CGameObject* object) { return object->TypeId() == ID_ALIENDEATH; }));
}

// Three men near the craft, listed in the reverse of the world's order: c, b, a.
class ThreeAliensTest : public EnemyGameTest {
  protected:
    GameWorld MakeWorld() const override {
        GameWorld world = EnemyGameTest::MakeWorld();
        world.level.instances = {EnemyAt("bit.3ds", {0, 0, 100}),
                                 EnemyAt("drugie.3ds", {-40, 0, 60}, {{"name", "a"}}),
                                 EnemyAt("drugie.3ds", {0, 0, 60}, {{"name", "b"}}),
                                 EnemyAt("drugie.3ds", {40, 0, 60}, {{"name", "c"}})};
        return world;
    }
    void SetUp() override {
        EnemyGameTest::SetUp();
        if (HasFatalFailure()) return;
        const auto aliens = Aliens();
        ASSERT_EQ(aliens.size(), 3u);
        c_ = aliens[0];
        b_ = aliens[1];
        a_ = aliens[2];
        ASSERT_STREQ(a_->name, "a");
        a_id_ = Id(a_);
        b_id_ = Id(b_);
        c_id_ = Id(c_);
        loadEvents_ = AlienEvents;
        AlienEvents.clear();
    }
    // By the ids taken in SetUp: the aliens may be gone when the events are compared.
    static std::string Tick(const std::string& id) { return "tick " + id; }
    static std::string Delete(const std::string& id) { return "delete " + id; }
    static std::string Id(const TestAlien* alien) {
        return std::to_string(alien->objectId & 0xFFFF);
    }
    int TotalTicks() { return a_->ticks + b_->ticks + c_->ticks; }

    TestAlien* a_ = nullptr;
    TestAlien* b_ = nullptr;
    TestAlien* c_ = nullptr;
    std::string a_id_, b_id_, c_id_;
    std::vector<std::string> loadEvents_;
};

TEST_F(ThreeAliensTest, EveryAlienIsSetUpOnceInListOrderAfterAllExist) {
    EXPECT_EQ(loadEvents_,
              (std::vector<std::string>{"setup " + c_id_, "setup " + b_id_, "setup " + a_id_}));
}

TEST_F(ThreeAliensTest, TicksRunEvery40MsCarryingTheRestAndDroppingTimeBeyond400Ms) {
    PlayerPosition = {0, 0, 0};
    document_->LocalPlayer()->State().matrix[14] = 25;
    Manager().UpdateAliens(30);
    EXPECT_EQ(TotalTicks(), 0);
    EXPECT_EQ(TickPlayer, document_->LocalPlayer());
    EXPECT_EQ(PlayerPosition.z, 25);
    EXPECT_EQ(TickRemainder, 30);
    Manager().UpdateAliens(15);
    EXPECT_EQ(a_->ticks, 1);
    EXPECT_EQ(TotalTicks(), 3);
    EXPECT_EQ(TickRemainder, 5);

    TickRemainder = 0;
    Manager().UpdateAliens(1000);
    EXPECT_EQ(a_->ticks, 11);
    EXPECT_EQ(TickRemainder, 0);
    Manager().UpdateAliens(39);
    EXPECT_EQ(a_->ticks, 11);
    // Each tick walks the list from its head.
    EXPECT_EQ(std::vector<std::string>(AlienEvents.begin(), AlienEvents.begin() + 3),
              (std::vector<std::string>{Tick(c_id_), Tick(b_id_), Tick(a_id_)}));
}

TEST_F(ThreeAliensTest, DoorsOpenEvery2000MsNearTheLivingOnly) {
    b_->objectId = 0;  // not listed: it opens no doors
    Manager().UpdateAliens(1999);
    EXPECT_TRUE(doors_.calls.empty());
    c_->dead = 1;  // still listed until its tick, but not living
    Manager().UpdateAliens(1);
    EXPECT_EQ(doors_.calls, (std::vector<std::string>{"reset", "open -40 0 60 2.2", "apply"}));
    EXPECT_EQ(Aliens().size(), 3u);

    doors_.calls.clear();
    for (int ms = 0; ms < 6000; ms += 40)
        Manager().UpdateAliens(40);
    EXPECT_EQ(std::count(doors_.calls.begin(), doors_.calls.end(), "reset"), 3);
    EXPECT_EQ(DoorCountdown, 2000);
    EXPECT_EQ(Aliens().size(), 2u);
}

TEST_F(ThreeAliensTest, PauseAndTheEnemiesSwitchRunNothing) {
    document_->UpdateObjects();
    const int before = TotalTicks();
    switched_.enemies = false;
    clock_.Advance(400);
    document_->UpdateObjects();
    EXPECT_EQ(TotalTicks(), before);
    switched_.enemies = true;
    document_->TogglePaused();
    clock_.Advance(400);
    document_->UpdateObjects();
    EXPECT_EQ(TotalTicks(), before);
    EXPECT_TRUE(doors_.calls.empty());
    document_->TogglePaused();
    clock_.Advance(80);
    document_->UpdateObjects();
    EXPECT_EQ(TotalTicks(), before + 3 * 2);
}

TEST_F(ThreeAliensTest, AnAlienThatDiesInItsTickIsGoneBeforeTheNextRuns) {
    b_->SetState(&TestAlien::Perish, "perish");
    RunTicks(1);
    EXPECT_EQ(AlienEvents,
              (std::vector<std::string>{Tick(c_id_), Tick(b_id_), Delete(b_id_), Tick(a_id_)}));
    EXPECT_EQ(Aliens(), (std::vector<TestAlien*>{c_, a_}));
    // The others heard of it before it went; it was not told of itself.
    EXPECT_EQ(a_->removedHeard.size(), 1u);
    EXPECT_EQ(c_->removedHeard.size(), 1u);
    EXPECT_EQ(AlienDeaths(), 1);
}

TEST_F(ThreeAliensTest, LeaderAndFollowerKilledByOneBlastTickOnceMoreAndDieOnce) {
    // The follower comes after its leader in the list, so it ticks after the leader is gone.
    b_->leader = c_;
    for (TestAlien* alien : {a_, b_, c_}) {
        alien->health = 1;
        alien->falling = true;
        alien->velocity = {0, 100, 0};  // falling fast enough to hurt
    }
    TheAlienManager->ApplyBlastToAliens(0, 0, 60, 50);
    EXPECT_TRUE(b_->dead && c_->dead && a_->dead);
    EXPECT_EQ(AlienDeaths(), 3);
    RunTicks(1);
    // Each ticked once more; the follower's tick found its leader forgotten.
    EXPECT_EQ(AlienEvents, (std::vector<std::string>{Tick(c_id_), Delete(c_id_), Tick(b_id_),
                                                     Delete(b_id_), Tick(a_id_), Delete(a_id_)}));
    EXPECT_TRUE(Aliens().empty());
    EXPECT_EQ(AlienDeaths(), 3);
}

TEST_F(ThreeAliensTest, DeleteAllAliensTellsTheDeadToo) {
    b_->leader = c_;
    c_->dead = 1;
    b_->dead = 1;
    Manager().DeleteAllAliens();
    EXPECT_EQ(AlienEvents, (std::vector<std::string>{Delete(c_id_), Delete(b_id_), Delete(a_id_)}));
    EXPECT_EQ(Manager().head, nullptr);
}

TEST_F(ThreeAliensTest, LookupsFindOnlyLiveAliens) {
    CAlienManager& m = Manager();
    const uint32_t id = uint32_t(b_->objectId);
    EXPECT_EQ(m.FindAlienByTargetKey(id, 0), b_);
    EXPECT_EQ(m.FindAlienByTargetKey(0, 0), nullptr);
    EXPECT_EQ(m.FindAlienByTargetKey(id, 7), nullptr);  // a player's key
    EXPECT_EQ(m.FindAlienByTargetKey(id + 100, 0), nullptr);

    EXPECT_EQ(m.DamageAlienByInstance(nullptr, 5), 0);
    EXPECT_EQ(m.DamageAlienByInstance(FirstInstance(document_->World()), 5), 0);
    EXPECT_EQ(m.DamageAlienByInstance(b_->instance, 5), 1);
    EXPECT_FLOAT_EQ(b_->health, 45);

    c_->objectId = 0;
    EXPECT_EQ(m.DamageAlienByInstance(c_->instance, 5), 0);
    EXPECT_EQ(m.FirstLiveAlien(), b_);
    b_->dead = 1;
    EXPECT_EQ(m.FindAlienByTargetKey(id, 0), nullptr);
    EXPECT_EQ(m.DamageAlienByInstance(b_->instance, 5), 0);
    EXPECT_FLOAT_EQ(b_->health, 45);

    b_->dead = 0;
    std::vector<AlienBody*> live;
    for (AlienBody* cursor = m.FirstLiveAlien(); cursor;)
        live.push_back(m.NextLiveAlien(cursor));
    EXPECT_EQ(live, (std::vector<AlienBody*>{b_, a_}));
    a_->dead = 1;
    b_->dead = 1;
    EXPECT_EQ(m.FirstLiveAlien(), nullptr);
}

struct BlastCase {
    float distance;  // from the blast, along x; the alien's radius is 2.2
    float damage;
    float push;
};

TEST_F(ThreeAliensTest, BlastsFallOffWithDistanceAndPushAway) {
    // Radius 10: q = 12.2^2 - d^2, at most 10; damage q / 2, push 3 q / mass 3.
    ASSERT_FLOAT_EQ(a_->radius, 2.2f);
    const BlastCase cases[] = {{5, 5, 10}, {11.7f, 5, 10}, {12, 2.42f, 4.84f}, {12.5f, 0, 0}};
    for (const BlastCase& c : cases) {
        SCOPED_TRACE(c.distance);
        a_->health = 50;
        a_->velocity = {0, 0, 0};
        TheAlienManager->ApplyBlastToAliens(a_->position.x - c.distance, a_->position.y,
                                            a_->position.z, 10);
        EXPECT_NEAR(50 - a_->health, c.damage, 1e-3);
        EXPECT_NEAR(a_->velocity.x, c.push, 1e-3);
        EXPECT_EQ(a_->velocity.y, 0);
    }
    EXPECT_EQ(b_->health, 50);  // 40 units away
}

TEST_F(ThreeAliensTest, TheManagersAllocationFailureIsFatal) {
    EXPECT_EXIT(
        {
            document_.reset();
            CKelDoc document;
            document.AddView(&switched_);
            failNothrowFrom = sizeof(CAlienManager);
            document.OnNewDocument();
        },
        ::testing::ExitedWithCode(1), "Kel \\(stop\\): FATAL: Error initializing Alien Manager");
}

TEST_F(ThreeAliensTest, ADyingAlienLeavesAnAlienDeathNamedAfterItsModel) {
    const uint32_t next = document_->NextObjectId() + 1;
    document_->CreateAlienDeath(0, nullptr, 0);
    EXPECT_EQ(document_->NextObjectId(), next);  // a null alien takes no id
    a_->Die();
    b_->DieByBlast();
    ASSERT_EQ(AlienDeaths(), 2);
    const auto* plain = static_cast<const AlienDeath*>(TheObjectManager->Objects()[0]);
    const auto* blasted = static_cast<const AlienDeath*>(TheObjectManager->Objects()[1]);
    EXPECT_EQ(plain->Prefix(), "drugie-");
    EXPECT_EQ(plain->Kind(), 0);
    EXPECT_EQ(blasted->Kind(), 1);
    EXPECT_EQ(plain->ObjectId(), next + 1);
    float x, y, z;
    plain->GetPosition(&x, &y, &z);
    EXPECT_EQ(x, -40);
    EXPECT_EQ(z, 60);
    // One pass of the object manager.
    TheObjectManager->UpdateAll(10);
    EXPECT_EQ(AlienDeaths(), 0);

    // Out of memory: a box, no object, no id, and the game goes on.
    testing::internal::CaptureStderr();
    failNothrowFrom = sizeof(AlienDeath);
    c_->Die();
    EXPECT_EQ(testing::internal::GetCapturedStderr(),
              "Kel (stop): FATAL: Error creating new object (AlienDeath). Possibly not enough "
              "memory for that. [OK]\n");
    EXPECT_EQ(AlienDeaths(), 0);
    EXPECT_EQ(document_->NextObjectId(), next + 3);
}

// A wall between the alien and the blast, facing the alien.
class WalledBlastTest : public EnemyGameTest {
  protected:
    GameWorld MakeWorld() const override {
        GameWorld world = EnemyGameTest::MakeWorld();
        PolygonSpec wall;
        for (const Vec3 q :
             {Vec3{-50, 50, 50}, Vec3{50, 50, 50}, Vec3{50, -50, 50}, Vec3{-50, -50, 50}}) {
            wall.vertices.push_back({q.x, q.y, q.z, 0.5f});
        }
        wall.colour = 100;
        world.level.polygons.push_back(wall);
        world.level.instances = {EnemyAt("drugie.3ds", {0, 0, 40})};
        return world;
    }
};

TEST_F(WalledBlastTest, AWallBlocksTheBlast) {
    TestAlien* alien = Aliens().at(0);
    TheAlienManager->ApplyBlastToAliens(0, 0, 55, 20);
    EXPECT_EQ(alien->health, 50);
    TheAlienManager->ApplyBlastToAliens(0, 0, 45, 20);
    EXPECT_LT(alien->health, 50);
}

}  // namespace
