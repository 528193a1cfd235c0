// The spawn: on the demo world every enemy object becomes the kind its type or model names, in
// front of the list, after it the extra ships and men; no edges or no template, no extras; an
// alien that could not be placed is not listed. And the same seed gives the same game.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <filesystem>
#include <map>

#include "enemies/state_hash.h"
#include "enemy_fixture.h"
#include "engine/engine_data.h"
#include "engine/memory_pool.h"
#include "engine/name_hash.h"
#include "engine/object_definition.h"
#include "engine/object_instance.h"
#include "engine/random.h"

namespace {

const char* KindName(AlienKind kind) {
    switch (kind) {
        case AlienKind::Man:
            return "man";
        case AlienKind::Drone:
            return "drone";
        case AlienKind::Truck:
            return "truck";
        case AlienKind::Ship:
            return "ship";
        case AlienKind::Turret:
            return "turret";
    }
    return "?";
}

// The demo world itself instead of the closed room, spawning test aliens.
class DemoSpawnTest : public DemoEnemyTest {
  protected:
    DemoSpawnTest() { maker_ = &MakeTestAlien; }
};

TEST_F(DemoSpawnTest, EveryEnemyObjectBecomesItsKindAndTheExtrasComeFirst) {
    std::vector<std::string> listed;
    for (const TestAlien* alien : Aliens()) {
        std::string entry = KindName(alien->kind);
        if (alien->instance->name[0]) entry += std::string(" ") + alien->instance->name;
        if (alien->latSpeed == 0 && alien->rotSpeed == 0) entry += " parked";
        listed.push_back(entry);
    }
    const std::vector<std::string> expected = {"man",
                                               "man",
                                               "man",
                                               "man",
                                               "man",
                                               "man",
                                               "man",
                                               "ship",
                                               "ship",
                                               "ship",
                                               "drone drone2",
                                               "drone drone1",
                                               "man patrol2",
                                               "man patrol1",
                                               "man watchman",
                                               "truck hauler2",
                                               "truck hauler",
                                               "drone guard",
                                               "turret turret_e",
                                               "turret turret_w",
                                               "ship ready",
                                               "ship alpha_wing",
                                               "ship alpha",
                                               "truck parked parked"};
    EXPECT_EQ(listed, expected);
    // The extras made their instances from the templates.
    EXPECT_EQ(Aliens()[0]->instance->definition, ManTemplate);
    EXPECT_EQ(Aliens()[7]->instance->definition, ShipTemplate);
    EXPECT_NE(ReadyTemplate, nullptr);
    EXPECT_EQ(HMissileTemplate, FindDefinition("HMissile.3ds"));
    EXPECT_GT(HmiFrames.count, 0);
}

// The doors' marker lines went when the document found the doors, before the new game.
TEST_F(DemoSpawnTest, ThePathsAreTheDemosPathLinesWithoutTheDoorMarkers) {
    const PathGraph& g = Manager().graph;
    std::map<int32_t, int> names;
    for (int32_t e = 0; e < g.edgeCount; ++e)
        ++names[g.edgeName[size_t(e)]];
    EXPECT_EQ(names[int32_t(HashName("ship"))], 5);
    EXPECT_EQ(names[int32_t(HashName("truck"))], 4);
    EXPECT_EQ(names[int32_t(HashName("man"))], 6);
    EXPECT_EQ(names[int32_t(HashName("turret"))], 1);
    EXPECT_EQ(names[-1], 0);
    EXPECT_EQ(g.edgeCount, 16);
    // The ship loop's four corners and the middle line's two ends.
    EXPECT_EQ(g.nodeCount, 6 + 4 + 6 + 2);
}

TEST_F(DemoSpawnTest, TheDemoTicksWithEveryEnemyAlerted) {
    for (TestAlien* alien : Aliens()) {
        alien->alerted = 1;
        alien->moving = true;
        alien->falling = true;
    }
    document_->UpdateObjects();  // the first update sees 1 ms
    for (int i = 0; i < 50; ++i) {
        clock_.Advance(400);
        document_->UpdateObjects();
    }
    for (const TestAlien* alien : Aliens()) {
        EXPECT_EQ(alien->ticks, 500);
        EXPECT_TRUE(std::isfinite(alien->position.x + alien->position.y + alien->position.z));
    }
}

// One line, and only the models every world has: ship.3ds and ready.3ds, no man.
class LinedWorldTest : public EnemyGameTest {
  protected:
    GameWorld MakeWorld() const override {
        GameWorld world = GamePlayerTest::MakeWorld();
        PolygonSpec line;
        line.vertices = {{-50, 0, 50, 0.5f}, {50, 0, 50, 0.5f}};
        world.level.polygons.push_back(line);
        return world;
    }
};

TEST_F(LinedWorldTest, WithoutTheMansTemplateOnlyTheExtraShipsCome) {
    ASSERT_EQ(Aliens().size(), 3u);
    for (const TestAlien* alien : Aliens()) {
        EXPECT_EQ(alien->kind, AlienKind::Ship);
        EXPECT_FLOAT_EQ(alien->position.x, 0);  // the test aliens stand in the first edge's middle
        EXPECT_FLOAT_EQ(alien->position.z, 50);
    }
}

// Every alien placed on the path graph is a turret, whose template this world lacks.
class UnplacedAlienTest : public LinedWorldTest {
  protected:
    void SetUp() override {
        maker_ = [](AlienKind, ObjectInstance* instance) -> CAlien* {
            return new TestAlien(instance ? AlienKind::Man : AlienKind::Turret, instance);
        };
        LinedWorldTest::SetUp();
    }
};

TEST_F(UnplacedAlienTest, AnAlienThatCouldNotBePlacedIsNotListed) {
    EXPECT_TRUE(Aliens().empty());
    EXPECT_EQ(AlienEvents.size(), 3u);
    for (const std::string& event : AlienEvents)
        EXPECT_EQ(event.rfind("delete", 0), 0u) << event;
}

TEST_F(EnemyGameTest, WithoutEdgesNoExtrasCome) {
    EXPECT_TRUE(Aliens().empty());
    EXPECT_EQ(Manager().graph.edgeCount, 0);
}

// Men spread through the room: they wander, see the craft at their own phases and move.
class SeededGameTest : public EnemyGameTest {
  protected:
    GameWorld MakeWorld() const override {
        GameWorld world = EnemyGameTest::MakeWorld();
        for (int i = 0; i < 6; ++i)
            world.level.instances.push_back(EnemyAt("drugie.3ds", {-300.0f + 100 * i, 50, 200}));
        return world;
    }
    uint64_t RunSeeded(uint32_t seed, int ticks) {
        document_.reset();
        FreeEngineData();
        PoolShutdown();
        ResetEnemyRunState();
        SeedRandom(seed);
        document_ = std::make_unique<CKelDoc>();
        document_->AddView(&switched_);
        EXPECT_TRUE(document_->OnNewDocument());
        for (TestAlien* alien : Aliens()) {
            alien->moving = true;
            alien->falling = true;
        }
        for (int i = 0; i < ticks; ++i)
            Manager().UpdateAliens(kTickMs);
        StateHash hash;
        HashAliens(hash, Manager());
        return hash.Value();
    }
};

TEST_F(SeededGameTest, TheSameSeedGivesTheSameGameAndAnotherSeedAnother) {
    const uint64_t first = RunSeeded(11, 60);
    EXPECT_EQ(RunSeeded(11, 60), first);
    EXPECT_NE(RunSeeded(12, 60), first);
    EXPECT_NE(RunSeeded(11, 61), first);
}

}  // namespace
