// The demo world's behaviours: crates a missile breaks, flashing beacons, the lava and the
// screens, and the three doors.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <string>

#include "engine/collision.h"
#include "engine/engine_data.h"
#include "engine/fragment.h"
#include "engine/matrix.h"
#include "engine/memory_pool.h"
#include "engine/polygon.h"
#include "engine/random.h"
#include "engine/scene_node.h"
#include "engine/texture.h"
#include "engine/texture_mapping.h"
#include "engine/world_model.h"
#include "game/direct_player.h"
#include "game/door_manager.h"
#include "game/falling_part.h"
#include "game/game_document.h"
#include "game/missile_object.h"
#include "game/object_manager.h"
#include "game/projectile_kind.h"
#include "demo_game_fixture.h"
#include "platform/clock.h"
#include "render/render_view.h"

namespace {

// Lookups by name and type into the loaded demo world. They read the live lists at every call, so
// the same question can be asked before and after an update.
class DemoWorldObjectsTest : public DemoGameTest {
  protected:
    // A missing name is recorded as a failure without ending the test, and null is returned.
    SceneNode* Node(const char* name) const {
        SceneNode* node = FindSceneNode(document_->World(), name);
        EXPECT_NE(node, nullptr) << name;
        return node;
    }
    int Count(uint16_t type) const {
        const auto& objects = TheObjectManager->Objects();
        return int(std::count_if(objects.begin(), objects.end(),
                                 [type](const CGameObject* o) { return o->TypeId() == type; }));
    }
    bool HasDamageable(const char* name) const {
        const auto& list = document_->Damageables();
        return std::any_of(list.begin(), list.end(), [name](const DamageableEntry& e) {
            return std::string(e.node->name) == name;
        });
    }
};

TEST_F(DemoWorldObjectsTest, TheCratesAreListedNewestFirstAtTheirPlacesWithTheirWrecksHidden) {
    const auto& list = document_->Damageables();
    ASSERT_EQ(list.size(), 4u);
    // The list runs from the newest entry to the oldest, so the last crate listed is the first one
    // registered.
    EXPECT_STREQ(list.front().node->name, "crate_e1");
    EXPECT_STREQ(list.back().node->name, "crate_h1");
    const DamageableEntry& h1 = list.back();
    // A placed node: its 40-unit cube stands at (150, 40, -100).
    EXPECT_NEAR(h1.centreX, 150.0f, 0.01f);
    EXPECT_NEAR(h1.centreZ, -100.0f, 0.01f);
    // With y pointing down, minY is the top: the centre at 40 less half the cube's 40 units gives
    // 20, and the bottom is at 60.
    EXPECT_NEAR(h1.minY, 20.0f, 0.01f);
    EXPECT_NEAR(h1.maxY, 60.0f, 0.01f);
    EXPECT_NEAR(h1.referenceHeight, 30.0f, 0.01f);
    for (const char* name : {"crate_h1", "crate_a1", "crate_a2", "crate_e1"}) {
        EXPECT_TRUE(IsNodeVisible(Node(name))) << name;
        EXPECT_FALSE(IsNodeVisible(Node((std::string(name) + "_wreck").c_str()))) << name;
    }
}

TEST_F(DemoWorldObjectsTest, AMissileDestroysTheCrateOnceWithBlastAndDebrisAtItsPlace) {
    SceneNode* crate = Node("crate_h1");
    SceneNode* wreck = Node("crate_h1_wreck");
    // The craft beside the crate, out of the missile's way.
    PlaceCraft({210, 30, -100});
    const float before = Shields();
    // The missile starts 200 units from the crate's centre along z and flies straight at it. The
    // craft stands 60 units to the side, near enough to lose shields to the blast checked below.
    const CMissileObject* missile = document_->CreateMissile(0, {150, 30, 100}, {0, 0, -350});
    ASSERT_NE(missile, nullptr);
    const auto& objects = TheObjectManager->Objects();
    bool sawParts = false;
    // Stops at the first pass that shows debris, because the position check below needs the parts
    // still where they were created. The bound of 200 passes is 4000 ms.
    for (int pass = 0; pass < 200 && !sawParts; ++pass) {
        clock_.Advance(20);
        TheObjectManager->UpdateAll(20);
        sawParts = Count(ID_FALLINGPART) > 0;
    }
    ASSERT_TRUE(sawParts);
    EXPECT_FALSE(IsNodeVisible(crate));
    EXPECT_TRUE(IsNodeVisible(wreck));
    EXPECT_EQ(Count(ID_FALLINGPART), 30);
    for (const CGameObject* object : objects) {
        if (object->TypeId() != ID_FALLINGPART) continue;
        Vec3 at;
        object->GetPosition(&at.x, &at.y, &at.z);
        EXPECT_LT(Distance(at, {150, 30, -100}), 0.01f);
        const auto* part = static_cast<const FallingPart*>(object);
        EXPECT_GE(part->Life(), 1200u);
        EXPECT_LE(part->Life(), 1500u);
        EXPECT_GE(part->Speed(), 200.0f);
        EXPECT_LE(part->Speed(), 300.0f);
    }
    EXPECT_LT(Shields(), before);
    // The destroyed crate leaves the list, which is what keeps a later hit in the same place from
    // breaking it again.
    EXPECT_EQ(document_->Damageables().size(), 3u);
    EXPECT_FALSE(HasDamageable("crate_h1"));
    // A second missile into the wreck's place breaks nothing more.
    const CMissileObject* second = document_->CreateMissile(0, {150, 30, 100}, {0, 0, -350});
    RunUntilGone(second);
    EXPECT_EQ(document_->Damageables().size(), 3u);
    EXPECT_TRUE(IsNodeVisible(wreck));
}

TEST_F(DemoWorldObjectsTest, DebrisAndTheCraftTouchingACrateDestroyNothing) {
    SceneNode* crate = Node("crate_h1");
    // Debris dropped onto the crate's top.
    const CGameObject* part =
        document_->CreateFallingPart(0, 150, 0, -100, document_->DebrisModel(0), false);
    ASSERT_NE(part, nullptr);
    // The part starts at y = 0, which is 20 units above the crate's top at 20, so it falls onto
    // the crate before it goes.
    RunUntilGone(part);
    // The craft pushed against its side as its motion does.
    WorldModel* world = document_->World();
    // The crate's side is at x = 150 + 20 = 170, so this point is 5 units away from it, within the
    // craft's collision radius.
    float x = 175, y = 40, z = -100;
    EXPECT_NE(SlideCollide(world, x, y, z, CKelDoc::kShipCollisionRadius), 0);
    // Hits are gathered during collision and carried out by this call, so it has to run before the
    // checks can show that nothing was destroyed.
    DestroyHitDamageables();
    EXPECT_TRUE(IsNodeVisible(crate));
    EXPECT_EQ(document_->Damageables().size(), 4u);
    EXPECT_EQ(Count(ID_FALLINGPART), 0);
}

TEST_F(DemoWorldObjectsTest, OnlyAMissilesSlideDestroys) {
    // Kind 0 destroys nothing even on a slide, and kind 1 destroys nothing on a trigger touch.
    // Kinds 1 and 2 destroy on a slide.
    const struct {
        int32_t kind;
        int32_t code;
        bool destroys;
    } cases[] = {{0, kNodeSlidAgainst, false},
                 {1, kNodeTriggerTouched, false},
                 {1, kNodeSlidAgainst, true},
                 {2, kNodeSlidAgainst, true}};
    size_t left = document_->Damageables().size();
    for (const auto& c : cases) {
        // Taken afresh for each case, since a destroyed crate has left the list and the next one
        // is then at the front.
        SceneNode* crate = document_->Damageables().front().node;
        ProjectileKind = c.kind;
        // The hit is reported twice to show that a duplicate before the crate is destroyed neither
        // removes a second entry nor adds debris.
        OnDamagedHit(crate, c.code);
        OnDamagedHit(crate, c.code);
        // The kind is cleared before the destruction runs, so it must have been judged when the
        // hit was reported.
        ProjectileKind = 0;
        DestroyHitDamageables();
        if (c.destroys) --left;
        EXPECT_EQ(IsNodeVisible(crate) == 0, c.destroys) << c.kind << " " << c.code;
        EXPECT_EQ(document_->Damageables().size(), left) << c.kind << " " << c.code;
    }
    // Two of the four cases destroy a crate, at 30 parts each.
    EXPECT_EQ(Count(ID_FALLINGPART), 60);
}

TEST_F(DemoWorldObjectsTest, TheBeaconsAndTheCorePulseWithinTheirBounds) {
    const auto& flashes = document_->Flashes();
    ASSERT_EQ(flashes.size(), 3u);
    // A reference into the document's own entry, so the later updates show through it.
    const FlashEntry& ne = flashes.at(Node("beacon_ne"));
    EXPECT_EQ(ne.min, 0.1f);
    EXPECT_EQ(ne.max, 1.0f);
    EXPECT_EQ(flashes.at(Node("beacon_sw")).min, 0.0f);
    EXPECT_EQ(flashes.at(Node("reactor_core")).min, 0.3f);
    // The first update counts 1 ms: over the top, so the level turns down.
    document_->UpdateFlashes();
    EXPECT_EQ(ne.intensity, 1.0f);
    EXPECT_LT(ne.speed, 0.0f);
    clock_.Advance(100);
    document_->UpdateFlashes();
    // The fall is rate times milliseconds times the range between the bounds, over 1000: 1.5 * 100
    // * 0.9 * 0.001 = 0.135, leaving 0.865.
    EXPECT_NEAR(ne.intensity, 1.0f - 1.5f * 100 * 0.9f * 0.001f, 1e-4f);
    WorldPolygon* polygon = FirstNodePolygon(Node("beacon_ne"));
    ASSERT_NE(polygon, nullptr);
    ASSERT_NE(polygon->firstFragment, nullptr);
    // The level must also reach the light of the polygon's corners, because changing the entry
    // alone would not alter the drawn node.
    EXPECT_EQ(polygon->firstFragment->corners[0].light, ne.intensity);
    // Down to the bottom and up again, never outside.
    for (int i = 0; i < 200; ++i) {
        clock_.Advance(37);
        document_->UpdateFlashes();
        for (const auto& [node, flash] : flashes) {
            EXPECT_GE(flash.intensity, flash.min);
            EXPECT_LE(flash.intensity, flash.max);
        }
    }
}

// The lava's polygon and the screens', by their stems.
const TextureAnimation* AnimationOf(const CKelDoc& document, const char* stem) {
    // Only the first frame of each animation is compared with the stem. The result points into the
    // document's list and is null when no animation matches.
    for (const TextureAnimation& a : document.Animations()) {
        if (FindAnimationFrames(stem, a.frames.front()) >= 0) return &a;
    }
    return nullptr;
}

TEST_F(DemoWorldObjectsTest, TheLavaCyclesAtSixFramesASecondKeepingTheFraction) {
    const TextureAnimation* lava = AnimationOf(*document_, "lava");
    ASSERT_NE(lava, nullptr);
    ASSERT_EQ(lava->frames.size(), 4u);
    EXPECT_EQ(lava->framesPerSecond, 6.0f);
    document_->UpdateAnimations();  // 1 ms
    EXPECT_STREQ(lava->mapping->texture->name, "lava0");
    // 501 ms at 0.006 frames a millisecond is 3.006, so frame 3 shows.
    clock_.Advance(500);
    document_->UpdateAnimations();
    EXPECT_STREQ(lava->mapping->texture->name, "lava3");
    // 667 ms gives 4.002, which wraps past the four frames to 0.002. The remainder is kept rather
    // than reset to zero, so the rate doesn't drift.
    clock_.Advance(166);
    document_->UpdateAnimations();
    EXPECT_STREQ(lava->mapping->texture->name, "lava0");
    EXPECT_NEAR(lava->time, 667 * 0.006f - 4.0f, 1e-3f);
}

TEST_F(DemoWorldObjectsTest, TheScreensShowRandomFramesDrawnInOrder) {
    const TextureAnimation* screen = AnimationOf(*document_, "screen");
    ASSERT_NE(screen, nullptr);
    ASSERT_EQ(screen->frames.size(), 4u);
    // A negative rate marks an animation that picks its frames at random.
    EXPECT_LT(screen->framesPerSecond, 0.0f);
    for (int i = 0; i < 20; ++i) {
        // Seeding twice with the same value lets the test make the very draw that the update is
        // about to make. A draw of 20000 gives 20000 * 4 / 32768 = 2, which is "screen3" because
        // these names count from 1. It holds only while this animation takes the first draw of the
        // update.
        SeedRandom(100 + i);
        const int expected = Rand() * 4 / 32768;
        SeedRandom(100 + i);
        clock_.Advance(16);
        document_->UpdateAnimations();
        EXPECT_EQ(screen->mapping->texture->name, "screen" + std::to_string(expected + 1));
    }
}

TEST_F(DemoWorldObjectsTest, TheThreeDoorsArePreparedClosedWithTheirRadii) {
    ASSERT_NE(TheDoorManager, nullptr);
    ASSERT_EQ(TheDoorManager->Count(), 3);
    struct Expected {
        const char* name;
        int32_t kind;
        float radius;
    };
    // A prepared door that hasn't been set moving has the negative of its motion kind.
    for (const Expected& e :
         {Expected{"door_north", -kMotionSlide, 400}, Expected{"moving_east", -kMotionSwing, 200},
          Expected{"door_west", -kMotionSlide, 4 * 110 + 10}}) {
        SceneNode* node = Node(e.name);
        const DoorRecord* record = nullptr;
        // Looks the record up by node, so the test doesn't depend on the order in which the doors
        // were registered.
        for (int32_t i = 0; i < TheDoorManager->Count(); ++i) {
            if (TheDoorManager->Record(i).node == node) record = &TheDoorManager->Record(i);
        }
        ASSERT_NE(record, nullptr) << e.name;
        EXPECT_EQ(node->motionKind, e.kind) << e.name;
        EXPECT_EQ(record->radius, e.radius) << e.name;
        EXPECT_EQ(node->parameter, 0.0f) << e.name;
        // The marker line is a polygon of two vertices, and preparing the door must have removed
        // it.
        for (WorldPolygon* p = FirstNodePolygon(node); p; p = NextNodePolygon(p))
            EXPECT_NE(p->vertexCount, 2) << e.name;
    }
    EXPECT_EQ(Node("door_west")->parent, Node("frame_west"));
}

TEST_F(DemoWorldObjectsTest, AnEnemyNearTheNorthDoorOpensItInTenSecondsAndTheOthersClose) {
    WorldModel* world = document_->World();
    const float enemy[3] = {0, 0, 300};  // 180 from the marker's first vertex
    // The three calls belong together in this order: the old requests are dropped, doors near the
    // enemy are requested, then every door is sent opening or closing. An enemy that stays near
    // must be reported again at each pass.
    auto pass = [&] {
        TheDoorManager->ResetDoors();
        TheDoorManager->OpenDoorsNear(enemy[0], enemy[1], enemy[2], 20);
        TheDoorManager->ApplyDoors();
    };
    pass();
    SceneNode* north = Node("door_north");
    EXPECT_GT(north->motionKind, 0);
    // 2000 and 3000 ms make half of the ten seconds. The pass between them must not restart a door
    // that is already opening.
    AdvanceWorld(world, 2000);
    pass();
    AdvanceWorld(world, 3000);
    EXPECT_NEAR(north->parameter, 0.5f, 1e-3f);
    // Brings the total to 11 seconds, one more than needed, so the parameter has to stop at
    // exactly 1.
    for (int i = 0; i < 6; ++i) {
        AdvanceWorld(world, 1000);
        pass();
    }
    EXPECT_EQ(north->parameter, 1.0f);
    for (const char* name : {"moving_east", "door_west"})
        EXPECT_EQ(Node(name)->parameter, 0.0f) << name;
    // The enemy gone: every door is sent closing.
    TheDoorManager->ResetDoors();
    TheDoorManager->ApplyDoors();
    EXPECT_LT(north->speed, 0.0f);
    AdvanceWorld(world, 10000);
    EXPECT_EQ(north->parameter, 0.0f);
}

}  // namespace
