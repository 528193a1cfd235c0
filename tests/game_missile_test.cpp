// Missiles: the flight in sub-steps, the range, the aim point and homing on a player, the smoke
// ring and the model's first placement, the seeking missiles' search, and peers' copies.
#include <cmath>
#include <limits>
#include <set>

#include "engine/light.h"
#include "engine/object_instance.h"
#include "engine/polygon.h"
#include "engine/scene_node.h"
#include "engine/texture.h"
#include "engine/texture_mapping.h"
#include "engine/world_model.h"
#include "game/direct_player.h"
#include "game/object_data.h"
#include "game/object_manager.h"
#include "game/projectile_kind.h"
#include "game_weapon_fixture.h"

namespace {

float Distance(Vec3 a, Vec3 b) {
    const Vec3 d = a - b;
    return std::sqrt(Dot(d, d));
}

float Speed(const CMissileObject* missile) {
    const Vec3 v = missile->Velocity();
    return std::sqrt(Dot(v, v));
}

// A homing missile that writes down where it reached its aim.
class WatchedMissile : public HMissile {
  public:
    WatchedMissile(std::vector<Vec3>& reached, uint32_t objectId, TargetKey target, Vec3 start,
                   Vec3 velocity)
        : HMissile(0, objectId, target, start, velocity), reached_(reached) {}
    // Notes the aim point first and then lets HMissile handle the hit, so the explosion is still
    // made and a test can check both.
    void OnHitTarget(float x, float y, float z) override {
        reached_.push_back({x, y, z});
        HMissile::OnHitTarget(x, y, z);
    }

  private:
    // Held by reference because the manager deletes the missile once it has hit. The test's vector
    // must outlive the missile, and it is what remains to be read afterwards.
    std::vector<Vec3>& reached_;
};

using MissileTest = WeaponTest;

TEST_F(MissileTest, AnUpdateRunsSubStepsOfAtMost33Ms) {
    struct Case {
        uint32_t elapsed;
        int32_t steps;
        float step;
    };
    // The count is elapsed / 33 + 1 in whole numbers: 100 gives 3 + 1 = 4 steps of 25 ms. An exact
    // multiple takes one step more, so 66 gives 3 steps of 22 ms rather than 2 of 33, and an
    // update of 0 ms still runs one step of length 0.
    for (const Case& c : {Case{100, 4, 25.0f}, Case{32, 1, 32.0f}, Case{33, 2, 16.5f},
                          Case{66, 3, 22.0f}, Case{0, 1, 0.0f}}) {
        SCOPED_TRACE(c.elapsed);
        Missile missile(0, 1, {0, -100, -2000}, {0, 0, 350});
        // Update returns 1 while the missile goes on and 0 once it has ended. This missile lives
        // on the stack and is driven directly, without the object manager.
        ASSERT_EQ(missile.Update(c.elapsed), 1);
        EXPECT_EQ(missile.LastSubSteps(), c.steps);
        EXPECT_FLOAT_EQ(missile.LastSubStep(), c.step);
    }
}

TEST_F(MissileTest, AMissileExplodesWhereItsRangeEnds) {
    // From here the 5000 units end near z = 2100, inside the room, so it is the range that ends
    // the flight and not a wall.
    const Vec3 start{0, -100, -2900};
    CMissileObject* missile = document_->CreateMissile(0, start, {0, 0, 350});
    ASSERT_NE(missile, nullptr);
    EXPECT_EQ(missile->TypeId(), ID_HMISSILE);
    EXPECT_EQ(missile->MaximumSpeed(), 720.0f);
    EXPECT_TRUE(missile->IsUnguided());
    Vec3 last{};
    float flown = 0;
    int passes = 0;
    const auto& objects = TheObjectManager->Objects();
    // The manager deletes the missile when it ends, so the pointer is only compared with the list
    // here. Position and distance are copied before each pass because they can't be read after the
    // last one.
    while (passes < 1000 && std::find(objects.begin(), objects.end(), missile) != objects.end()) {
        last = missile->Position();
        flown = missile->DistanceFlown();
        EXPECT_LE(Speed(missile), 720.0f * 1.0001f);
        TheObjectManager->UpdateAll(50);
        ++passes;
    }
    ASSERT_LT(passes, 1000);
    // It reached its top speed and flew its 5000 units, nearly straight on.
    EXPECT_GT(flown, 5000.0f - 720.0f * 0.05f);
    // The distance was read before the pass that ended the flight. That pass covers at most 720 x
    // 0.05 = 36 units, so the reading lies between 4964 and 5000.
    EXPECT_LT(flown, 5000.0f);
    const auto explosions = Held<CSpriteObject>(ID_HMEXPLOSION);
    ASSERT_EQ(explosions.size(), 1u);
    // The last position noted is likewise up to one pass behind the explosion, hence the margin.
    EXPECT_LT(Distance(explosions[0]->Position(), last), 60.0f);
    EXPECT_NEAR(last.z - start.z, 5000.0f, 100.0f);
    EXPECT_EQ(sounds_.Take(), std::vector<std::string>{"explosion 1.000000"});
}

TEST_F(MissileTest, AHomingMissileSteersToItsPlayerAndExplodesWithinFourHitRadii) {
    // Off to the side: the missile has to turn.
    const Vec3 target{600, -100, 800};
    ASSERT_NE(AddPeer(0x2222, target), nullptr);
    std::vector<Vec3> reached;
    auto* missile = new WatchedMissile(reached, document_->NextObjectId(), PlayerTargetKey(0x2222),
                                       {0, -100, 0}, {0, 0, 350});
    // The manager owns the missile from here on. The pointer is good only until the pass that
    // fills the vector.
    TheObjectManager->Add(missile);
    EXPECT_EQ(missile->MaximumSpeed(), 400.0f);
    EXPECT_FALSE(missile->IsUnguided());
    for (int pass = 0; pass < 400 && reached.empty(); ++pass)
        TheObjectManager->UpdateAll(20);
    ASSERT_EQ(reached.size(), 1u);
    // OnHitTarget is given the aim point itself, not the place where the missile stopped, so the
    // distance is exactly 0. The explosion is only somewhere near it.
    EXPECT_EQ(Distance(reached[0], target), 0.0f);
    // The manager has deleted it.
    EXPECT_TRUE(Held<CMissileObject>(ID_HMISSILE).empty());
    const auto explosions = Held<CSpriteObject>(ID_HMEXPLOSION);
    ASSERT_EQ(explosions.size(), 1u);
    EXPECT_LT(Distance(explosions[0]->Position(), target), 100.0f);
}

TEST_F(MissileTest, AStepThatEndsNearTheAimPointExplodesThereOnlyWhenItIsSampled) {
    // Short steps are always sampled, and a sample within four hit radii of the aim explodes at
    // once; a long step is not, so the missile explodes at the start of the next update.
    struct Case {
        uint32_t step;
        bool explodedInTheStepThatArrived;
    };
    const Vec3 target{3, -100, 60};
    ASSERT_NE(AddPeer(0x3333, target), nullptr);
    // The start is about 60.07 units from the aim and four hit radii are 48. At 400 units a second
    // a 5 ms step covers 2 units: six steps leave about 48.07, and the seventh arrives inside and
    // explodes. A 32 ms step covers 12.8 units, so the first one already ends about 47.3 away, but
    // the explosion waits for the second update.
    for (const Case& c : {Case{5, true}, Case{32, false}}) {
        SCOPED_TRACE(c.step);
        std::vector<Vec3> reached;
        WatchedMissile missile(reached, 9, PlayerTargetKey(0x3333), {0, -100, 0}, {0, 0, 400});
        float before = 0;
        int32_t result = 1;
        for (int i = 0; i < 100 && result; ++i) {
            // Taken before each update, so that after the loop it tells where the final update
            // began.
            before = Distance(missile.Position(), target);
            result = missile.Update(c.step);
        }
        ASSERT_EQ(result, 0);
        ASSERT_EQ(reached.size(), 1u);
        EXPECT_EQ(Distance(reached[0], target), 0.0f);
        const float after = Distance(missile.Position(), target);
        EXPECT_LT(after, 48.0f);
        EXPECT_GT(after, 30.0f);
        if (c.explodedInTheStepThatArrived) {
            // The final step itself crossed the limit: it began outside and ended inside.
            EXPECT_GE(before, 48.0f);
        } else {
            // The final update exploded before moving, so both distances are the same and the step
            // before had already arrived.
            EXPECT_EQ(before, after);
        }
    }
}

TEST_F(MissileTest, AnUnknownKeyWandersStraightOnAndIsKept) {
    CMissileObject* missile =
        document_->CreateHMissile(0, PlayerTargetKey(0x7777), {0, -100, -2000}, {0, 0, 350});
    ASSERT_NE(missile, nullptr);
    // Creating a missile with a key nobody answers to makes no sound.
    EXPECT_TRUE(sounds_.Take().empty());
    for (int pass = 0; pass < 50; ++pass)
        TheObjectManager->UpdateAll(20);
    const Vec3 p = missile->Position();
    EXPECT_GT(p.z, -2000.0f + 300.0f);
    // The missile may wander, but its sideways drift from the line x = 0, y = -100 must stay under
    // a tenth of the way flown.
    EXPECT_LT(std::hypot(p.x, p.y + 100.0f), 0.1f * (p.z + 2000.0f));
    EXPECT_EQ(missile->Target(), PlayerTargetKey(0x7777));
}

TEST_F(MissileTest, TheFirstPuffComesAfterTheSpacingAndTheRingHoldsOnePuffPerFrame) {
    struct Case {
        bool seeking;
        float spacing;
    };
    for (const Case& c : {Case{false, 40.0f}, Case{true, 20.0f}}) {
        SCOPED_TRACE(c.seeking);
        std::unique_ptr<CMissileObject> missile;
        if (c.seeking) {
            missile = std::make_unique<SeekMissile>(0, 1, Vec3{0, -100, -2000}, Vec3{0, 0, 350});
        } else {
            missile = std::make_unique<Missile>(0, 1, Vec3{0, -100, -2000}, Vec3{0, 0, 350});
        }
        ASSERT_EQ(missile->SmokeFrameCount(), kSmokeFrames);
        ASSERT_NE(missile->Instance(), nullptr);
        EXPECT_EQ(missile->Instance()->collisionRadius, 0.0f);
        float before = 0;
        // A slot of the ring is null until its puff is laid. The loop keeps the distance from
        // before the last update, so the two checks below show that the spacing was crossed in the
        // very step that laid the puff.
        while (!missile->Puff(0)) {
            before = missile->DistanceFlown();
            ASSERT_EQ(missile->Update(5), 1);
        }
        EXPECT_LE(before, c.spacing);
        EXPECT_GT(missile->DistanceFlown(), c.spacing);
        // The model is placed at the head of the first puff.
        const float* m = missile->Instance()->matrix;
        EXPECT_NEAR(m[12], missile->Position().x, 1e-3f);
        EXPECT_NEAR(m[14], missile->Position().z, 1e-3f);
        // The trail index is the slot the next puff will take, so it is 1 once slot 0 is filled.
        EXPECT_EQ(missile->TrailIndex(), 1);

        // Twice round the ring: never more puffs than frames, and each ages a frame a puff.
        for (int laid = 1; laid < 2 * kSmokeFrames + 1;) {
            // A 5 ms step covers at most 720 x 0.005 = 3.6 units, well under either spacing. No
            // update can lay two puffs, and a changed index counts as exactly one.
            const int index = missile->TrailIndex();
            ASSERT_EQ(missile->Update(5), 1);
            if (missile->TrailIndex() != index) ++laid;
        }
        // The newest puff is one slot before the next to be filled. Adding the frame count first
        // keeps the remainder from going negative when the index is 0.
        const int newest = (missile->TrailIndex() + kSmokeFrames - 1) % kSmokeFrames;
        for (int k = 0; k < kSmokeFrames; ++k) {
            const WorldPolygon* puff = missile->Puff((newest - k + kSmokeFrames) % kSmokeFrames);
            ASSERT_NE(puff, nullptr);
            // Going back from the newest puff, the one laid k puffs earlier shows smoke frame k,
            // so the oldest shows the last frame.
            EXPECT_EQ(puff->mapping->texture, missile->SmokeFrame(k));
            EXPECT_EQ(puff->flags & 0x74, 0x74);
        }
    }
}

TEST_F(MissileTest, AQuadMappingPutsTheTexelCentresOnTheCorners) {
    Missile missile(0, 1, {0, -100, -2000}, {0, 0, 350});
    Texture* frame = missile.SmokeFrame(0);
    ASSERT_EQ(frame->width, 32);
    ASSERT_EQ(frame->height, 32);
    const int32_t references = frame->references;
    // The corners make a quad 20 wide along x and 10 high along y. The reference added here
    // belongs to the mapping.
    TextureMapping* mapping = BuildQuadMapping(document_->World(), {0, 10, 0}, {0, 0, 0},
                                               {20, 0, 0}, AddTextureRef(frame));
    ASSERT_NE(mapping, nullptr);
    EXPECT_EQ(mapping->texture, frame);
    // Between the centres of 32 texels lie 31 gaps, so a texel is 20 / 31 wide and 10 / 31 high.
    // The origin sits half a texel outside the corner, at -10 / 31 and -5 / 31, and each axis is
    // 256 texels long.
    EXPECT_FLOAT_EQ(mapping->origin.x, -10.0f / 31.0f);
    EXPECT_FLOAT_EQ(mapping->origin.y, -5.0f / 31.0f);
    EXPECT_FLOAT_EQ(mapping->uAxis.x, 20.0f * 256.0f / 31.0f);
    EXPECT_FLOAT_EQ(mapping->vAxis.y, 10.0f * 256.0f / 31.0f);
    EXPECT_EQ(mapping->uOffset, 0);
    EXPECT_EQ(mapping->vOffset, 0);
    ReleaseMapping(mapping);
    // Releasing the mapping must give back the reference it was built with, or the texture's count
    // would grow with every puff.
    EXPECT_EQ(frame->references, references);
}

TEST_F(MissileTest, APuffFacesTheLocalCraftOrWithoutOneTheEye) {
    struct Case {
        const char* what;
        bool craft;
    };
    const Vec3 viewer{300, -100, -1500};
    // The order of the cases matters: the second deletes the local player, and nothing brings it
    // back.
    for (const Case& c : {Case{"the craft", true}, Case{"the eye", false}}) {
        SCOPED_TRACE(c.what);
        if (c.craft) {
            MoveCraft(viewer);
            // With a craft present the eye is put elsewhere, so a puff that faced the eye instead
            // would fail the checks below.
            PlaceEye({0, 0, 0});
        } else {
            document_->DeleteLocalPlayer();
            PlaceEye(viewer);
        }
        Missile missile(0, 1, {0, -100, -2000}, {0, 0, 350});
        while (!missile.Puff(0))
            ASSERT_EQ(missile.Update(10), 1);
        const PolygonVertex* v = missile.Puff(0)->vertices;
        ASSERT_EQ(missile.Puff(0)->vertexCount, 4);
        // Corners anchor + W and anchor - W: W is across both the flight and the way to the
        // viewer, half the trail's width long.
        const Vec3 w = (Vec3{v[0].x, v[0].y, v[0].z} - Vec3{v[1].x, v[1].y, v[1].z}) * 0.5f;
        // Half the sum of the two corners cancels W and leaves the anchor, as half their
        // difference above leaves W.
        const Vec3 anchor = (Vec3{v[0].x, v[0].y, v[0].z} + Vec3{v[1].x, v[1].y, v[1].z}) * 0.5f;
        EXPECT_NEAR(std::sqrt(Dot(w, w)), 1.6f, 1e-4f);
        EXPECT_NEAR(Dot(w, Normalized(viewer - anchor)), 0.0f, 1e-4f);
        // The way from the anchor to the missile serves as the direction of flight.
        EXPECT_NEAR(Dot(w, Normalized(missile.Position() - anchor)), 0.0f, 1e-3f);
    }
}

TEST_F(MissileTest, HidingTakesTheTrailModelAndLightOutOfTheWorld) {
    WorldModel* world = document_->World();
    const auto count = [&] {
        int n = 0;
        for (const WorldPolygon* p = FirstPolygon(world); p; p = NextPolygon(p))
            ++n;
        for (const PointLight* l = world->firstLight; l; l = l->next)
            ++n;
        for (const ObjectInstance* i = FirstInstance(world); i; i = i->next)
            ++n;
        return n;
    };
    // The room has polygons of its own, so only the difference from this count says anything about
    // the missile.
    const int before = count();
    {
        // The inner block ends the missile's life, and its destructor has to take out everything
        // it put into the world.
        Missile missile(0, 1, {0, -100, -2000}, {0, 0, 350});
        EXPECT_NE(missile.Light(), nullptr);
        for (int i = 0; i < 40; ++i)
            missile.Update(20);
        // One light, one model instance and a polygon for each slot of the full ring.
        EXPECT_EQ(count(), before + 2 + kSmokeFrames);
        // The light follows the middle of the last puff.
        EXPECT_GT(missile.Light()->position.z, -2000.0f + 200.0f);
    }
    EXPECT_EQ(count(), before);
}

TEST_F(MissileTest, AKeylessSeekingMissileFliesAtHalfItsTopSpeed) {
    SeekMissile missile(0, 1, {0, -100, -2000}, {0, 0, 350});
    EXPECT_EQ(missile.TypeId(), ID_SEEKMISSILE);
    EXPECT_TRUE(missile.IsSelfSeeking());
    EXPECT_FALSE(missile.IsUnguided());
    EXPECT_EQ(missile.HitRadius(), 6.0f);
    for (int i = 0; i < 50; ++i)
        ASSERT_EQ(missile.Update(20), 1);
    // Half of the 880 units a second that a seeking missile with a target may reach.
    EXPECT_NEAR(Speed(&missile), 440.0f, 0.01f);
    EXPECT_EQ(missile.Target(), 0u);
}

class SeekTest : public WeaponTest {
  protected:
    void SetUp() override {
        WeaponTest::SetUp();
        // The search looks for aliens through this global, so a test changes what the missiles
        // find by editing the list between passes.
        TheAlienManager = &aliens_;
    }
    // A seeking missile at the origin's level flying along +z, past its first search.
    SeekMissile* Launch() {
        // 440 is already the speed of a seeking missile without a key, so it covers 0.44 units a
        // millisecond until it locks on.
        auto* missile = new SeekMissile(0, document_->NextObjectId(), {0, -100, 0}, {0, 0, 440});
        TheObjectManager->Add(missile);
        return missile;
    }
    FakeAliens aliens_;
};

TEST_F(SeekTest, OnePassesMissilesChooseDifferentAliensAndALaterPassMayChooseAgain) {
    aliens_.aliens = {{0x4D000100, {0, -100, 600}}, {0x4D000101, {0, -100, 700}}};
    SeekMissile* first = Launch();
    SeekMissile* second = Launch();
    // The search waits for 250 ms of flight; the clock starts below 62.5 ms.
    TheObjectManager->UpdateAll(180);
    EXPECT_EQ(first->Target(), 0u);
    // 180 + 80 = 260 ms is past the 250 ms wait, so both missiles search in this one pass. The
    // first added takes the nearer alien, and the second must pass over it and take the one at
    // 700.
    TheObjectManager->UpdateAll(80);
    EXPECT_EQ(first->Target(), AlienTargetKey(0x4D000100));
    EXPECT_EQ(second->Target(), AlienTargetKey(0x4D000101));
    EXPECT_EQ(sounds_.Take(), (std::vector<std::string>{"lock", "lock"}));
    EXPECT_EQ(first->MaximumSpeed(), 880.0f);

    // The first alien is gone: its missile drops the key, then searches again and, with the
    // list emptied between passes, takes the alien the other missile holds.
    aliens_.aliens.erase(aliens_.aliens.begin());
    // This pass only finds that the alien is gone and clears the key; the new search comes in a
    // later one.
    TheObjectManager->UpdateAll(10);
    EXPECT_EQ(first->Target(), 0u);
    // Allows up to 300 ms more for the next search to come round.
    for (int i = 0; i < 30 && !first->Target(); ++i)
        TheObjectManager->UpdateAll(10);
    EXPECT_EQ(first->Target(), AlienTargetKey(0x4D000101));
}

TEST_F(SeekTest, TheNearestAlienAheadWinsAndOneBehindCountsOnlyFarAway) {
    struct Case {
        const char* what;
        float z;  // of the missile
        std::vector<LiveAlien> aliens;
        uint32_t chosen;  // 0 for none
    };
    // The missile moves on by up to 120 units before its search.
    const Case cases[] = {
        {"the nearer of two ahead", 0, {{1, {0, -100, 500}}, {2, {0, -100, 250}}}, 2},
        {"ahead before as near to the side", 0, {{1, {250, -100, 0}}, {2, {0, -100, 250}}}, 2},
        {"one behind, too near", 0, {{1, {0, -100, -400}}}, 0},
        {"one behind, far enough", 0, {{1, {0, -100, -700}}}, 1},
        {"beyond 800 units", 0, {{1, {0, -100, 1000}}}, 0},
        {"behind a wall", 2700, {{1, {0, -100, 3300}}}, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        aliens_.aliens = c.aliens;
        SeekMissile* missile = Launch();
        // Only the starting z differs between cases. By its search the missile has moved at most
        // 0.26 x 440 = 114 units: the alien at -400 is then at most 514 behind and refused, the
        // one at -700 at least 700 behind and taken, and the one at 1000 still at least 886 ahead
        // and out of reach.
        missile->SetState(0, -100, c.z, 0, 0, 440);
        // Past the search interval.
        TheObjectManager->UpdateAll(260);
        // The low part of the key is the alien's id. The ids in the cases start at 1, so 0 can
        // stand for no target.
        EXPECT_EQ(KeyLow(missile->Target()), c.chosen);
        // A missile left in the manager would search again in the next case and, updated before
        // the new one, could take the alien that one should choose.
        TheObjectManager->Remove(missile);
    }
}

TEST_F(MissileTest, AStateThatIsNotFiniteIsDropped) {
    Missile missile(0, 1, {0, -100, -2000}, {0, 0, 350});
    const float inf = std::numeric_limits<float>::infinity();
    const float nan = std::numeric_limits<float>::quiet_NaN();
    // One value that is not finite drops the whole state, including the position, which is sound
    // in this call.
    missile.SetState(1, 2, 3, 4, 5, inf);
    missile.SetState(nan, 2, 3, 4, 5, 6);
    EXPECT_EQ(missile.Position().z, -2000.0f);
    EXPECT_EQ(missile.Velocity().z, 350.0f);
    // A huge velocity is held to the top speed at once.
    missile.SetState(0, -100, -2000, 3e38f, 0, 3e38f);
    // The square of 3e38 overflows a float. Dividing by such a length would turn the velocity into
    // zero instead of 720 along the same direction.
    EXPECT_NEAR(Speed(&missile), 720.0f, 0.01f);
    EXPECT_EQ(missile.Update(33), 1);
    EXPECT_LE(Speed(&missile), 720.0f * 1.0001f);
    MissileDataMessage record;
    record.header.objectId = 77;
    record.position = {0, nan, 0};
    EXPECT_EQ(document_->CreateMissileCopy(0x5555, record), nullptr);
    record.position = {0, -100, 0};
    record.velocity = {inf, 0, 0};
    EXPECT_EQ(document_->CreateMissileCopy(0x5555, record), nullptr);
    // A refused record must leave nothing behind in the manager.
    EXPECT_TRUE(TheObjectManager->Objects().empty());
    record.velocity = {0, -3e38f, 0};
    const CMissileObject* copy = document_->CreateMissileCopy(0x5555, record);
    ASSERT_NE(copy, nullptr);
    EXPECT_NEAR(Speed(copy), 720.0f, 0.01f);
}

TEST_F(MissileTest, APeersCopyFliesUnderItsOwnersIdsAndMakesNoExplosion) {
    MissileDataMessage record;
    record.header = {ID_HMISSILE, 0, 0x4D000042, OBJECTDATA_CREATE};
    record.position = {0, -100, 2900};
    record.velocity = {0, 0, 350};
    // The copy takes its owner from the sender's id and its object id from the record, not from
    // this document's own numbering.
    CMissileObject* copy = document_->CreateMissileCopy(0x5555, record);
    ASSERT_NE(copy, nullptr);
    EXPECT_EQ(copy->Owner(), 0x5555u);
    EXPECT_EQ(copy->ObjectId(), 0x4D000042u);
    EXPECT_FALSE(copy->IsOwnedLocally());
    EXPECT_TRUE(copy->IsUnguided());
    EXPECT_EQ(copy->MaximumSpeed(), 720.0f);
    // 200 passes of 20 ms at 720 units a second cover at most 2880 units, short of the 5000 of the
    // range. Going sooner means that the wall ended the flight.
    EXPECT_LT(RunUntilGone(copy, 20, 200), 200);
    // No explosion sprite either: the manager would still hold it.
    EXPECT_TRUE(TheObjectManager->Objects().empty());
    EXPECT_TRUE(sounds_.Take().empty());
}

// The far wall belongs to a scene node whose callback writes down what touched it.
class ProjectileKindTest : public WeaponTest {
  protected:
    GameWorld MakeWorld() const override {
        GameWorld world = WeaponTest::MakeWorld();
        SceneNodeSpec wall;
        wall.name = "far wall";
        // The owner set below is this node's index, 0, which relies on the base world having no
        // nodes of its own. Polygon 5 is the wall at z = +half, the one the tests fly into.
        world.level.nodes.push_back(wall);
        // The rooms' walls: x, y and z at -half, then at +half.
        world.level.polygons.at(5).owner = 0;
        return world;
    }
    void SetUp() override {
        WeaponTest::SetUp();
        SceneNode* wall = FindSceneNode(document_->World(), "far wall");
        ASSERT_NE(wall, nullptr);
        // The list is static and would otherwise carry touches over from an earlier test.
        touches_.clear();
        SetNodeCallback(wall, [](SceneNode*, int32_t code) {
            // The global is read at the moment of the touch, since its value is different again
            // once the test that touched is over.
            if (code == 2) touches_.push_back(ProjectileKind);
        });
    }
    // Static because a callback without captures can reach nothing in the fixture object.
    static inline std::vector<int32_t> touches_;
};

TEST_F(ProjectileKindTest, OnlyAMissilesFineTestTouchesAsAProjectile) {
    const CMissileObject* missile =
        document_->CreateMissile(0, {0, -100, kWeaponRoomHalf - 100}, {0, 0, 350});
    ASSERT_NE(missile, nullptr);
    EXPECT_LT(RunUntilGone(missile, 20, 100), 100);
    // One touch of kind 1 is enough; touches of other kinds may be in the list as well.
    EXPECT_NE(std::find(touches_.begin(), touches_.end(), 1), touches_.end());
    // The kind must be back at 0 after the flight, or the next object to touch a node would pass
    // for a projectile.
    EXPECT_EQ(ProjectileKind, 0);

    // The craft's own motion against the same wall is no projectile, whatever came before.
    touches_.clear();
    MoveCraft({0, -100, kWeaponRoomHalf - 14});
    craft_->State().velocity[2] = 100;
    // Left at 1 on purpose: the craft's own motion has to clear it before it touches the wall.
    ProjectileKind = 1;
    UpdateAfter(20);
    // Without any touch the count below would be 0 and prove nothing.
    ASSERT_FALSE(touches_.empty());
    EXPECT_EQ(std::count(touches_.begin(), touches_.end(), 1), 0);
}

}  // namespace
