// World behaviours on small worlds: frame numbering, flash bounds, animation rates, the door
// rules, debris, the parts of a dead enemy and the bomb's fire.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <numbers>
#include <string>

#include "engine/engine_data.h"
#include "engine/light.h"
#include "engine/matrix.h"
#include "engine/memory_pool.h"
#include "engine/object_definition.h"
#include "engine/polygon.h"
#include "engine/random.h"
#include "engine/scene_node.h"
#include "engine/texture.h"
#include "engine/texture_mapping.h"
#include "engine/world_model.h"
#include "game/alien_debris.h"
#include "game/direct_player.h"
#include "game/door_manager.h"
#include "game/falling_part.h"
#include "game/fire_objects.h"
#include "game/game_document.h"
#include "game/object_manager.h"
#include "game/sound_events.h"
#include "game_player_fixture.h"
#include "platform/clock.h"
#include "render_golden_frames.h"

namespace {

// Runs during static initialisation, before any test can start SDL's video. setenv returns 0 on
// success, and Load refuses to go on without it.
const bool headless = setenv("SDL_VIDEODRIVER", "dummy", 1) == 0;

constexpr float kHalf = 400.0f;  // the closed room; its floor is at y = +400

PolygonVertexSpec V(float x, float y, float z) {
    return {x, y, z, 0.5f};
}

// A door at the offset: a square owned by the node and the node's marker line, both in the
// node's own coordinates.
void AddDoor(WorldSpec& w, const std::string& name, const std::string& type, Vec3 at,
             std::vector<NamedProperty> extra = {}) {
    SceneNodeSpec node;
    node.name = name;
    node.properties = {{"type", type}};
    // Extra properties follow the type, so a door can be given a radius, an angle or a parent.
    node.properties.insert(node.properties.end(), extra.begin(), extra.end());
    w.nodes.push_back(node);
    // Polygons name their owner by its index in the node list, which is that of the node just
    // added.
    const int owner = int(w.nodes.size()) - 1;
    PolygonSpec face;
    face.vertices = {V(at.x - 10, -10, at.z), V(at.x + 10, -10, at.z), V(at.x + 10, 10, at.z),
                     V(at.x - 10, 10, at.z)};
    face.owner = owner;
    face.colour = 50;
    w.polygons.push_back(face);
    // The first vertex is the point from which an enemy's distance is measured, and the second
    // becomes a swinging door's pivot. The line is 5 units long, which also sets the default
    // radius.
    PolygonSpec line;
    line.vertices = {V(at.x, 0, at.z), V(at.x, -5, at.z)};
    line.owner = owner;
    line.colour = 200;
    w.polygons.push_back(line);
}

// Builds a small world for each test, loads it through the real document and drives it with a
// manual clock, so times and random draws repeat exactly.
class WorldObjectsTest : public ::testing::Test {
  protected:
    // The clock and the seed are set before the document exists, so that loading already uses
    // them. The sound counter is installed last, which leaves sounds during loading uncounted.
    void Load(const GameWorld& world) {
        ASSERT_TRUE(headless);
        platform::SetTimeSource(&clock_);
        SeedRandom(11);
        WriteGameWorld("WORLD.VLT", world);
        document_ = std::make_unique<CKelDoc>();
        ASSERT_TRUE(document_->OnNewDocument());
        SetSoundEvents(&sounds_);
    }
    static GameWorld Room() {
        GameWorld world;
        world.level = ClosedRoom(kHalf);
        return world;
    }
    // A wall of the room mapped with the first extra texture and given the properties.
    static GameWorld Animated(std::vector<std::string> textures,
                              std::vector<NamedProperty> properties) {
        GameWorld world = Room();
        world.extraTextures = std::move(textures);
        MappingSpec mapping;
        mapping.texture = world.extraTextures.front();
        // Index 0 below means this mapping, which holds as long as the closed room comes without
        // mappings of its own. The texture list must not be empty, since its first entry is used.
        world.level.mappings.push_back(mapping);
        world.level.polygons.front().mapping = 0;
        world.level.polygons.front().properties = std::move(properties);
        return world;
    }
    // The document goes while the engine's data and the memory pool still exist, and those are
    // released afterwards. One test calls this itself between loads and the framework calls it
    // once more at the end, so a second run with no document has to work.
    void TearDown() override {
        SetSoundEvents(nullptr);
        document_.reset();
        platform::SetTimeSource(nullptr);
        FreeEngineData();
        PoolShutdown();
    }
    SceneNode* Node(const char* name) const { return FindSceneNode(document_->World(), name); }
    static std::vector<std::string> FrameNames(const TextureAnimation& a) {
        std::vector<std::string> names;
        for (const Texture* t : a.frames)
            names.push_back(t->name);
        return names;
    }
    // Passes of the step until the object is gone; the milliseconds it lived.
    uint32_t RunUntilGone(const CGameObject* object, uint32_t step, uint32_t limit = 20000) {
        // The pointer is only compared with the list and not followed, because the object may
        // already have been deleted.
        const auto& objects = TheObjectManager->Objects();
        for (uint32_t t = 0; t < limit; t += step) {
            // Looked up before each step, so the time returned includes the pass in which the
            // object went. Reaching the limit is recorded as a failure instead of looping on.
            if (std::find(objects.begin(), objects.end(), object) == objects.end()) return t;
            clock_.Advance(step);
            TheObjectManager->UpdateAll(step);
        }
        ADD_FAILURE() << "the object lives on";
        return limit;
    }

    // Counts explosion sounds and ignores where they are played.
    struct ExplosionSounds : SoundEvents {
        void PlayMissileExplosionAt(float, float, float, float) override { ++count; }
        int count = 0;
    } sounds_;
    // Makes the scratch directory current before Load writes its relative "WORLD.VLT", so tests
    // don't share a world file.
    ScratchDirectory directory_;
    platform::ManualClock clock_{100000};
    std::unique_ptr<CKelDoc> document_;
};

TEST(AnimationFrameTest, NumbersFollowTheStemInAnyCaseAndStayWithinTheFrames) {
    // Spaces may stand before the number and text may follow it. A name with nothing after the
    // stem has no frame, but one with only spaces after it reads as 0. Numbers above 255 and a
    // minus sign give -1.
    const struct {
        const char* name;
        int32_t frame;
    } cases[] = {
        {"water1", 1},    {"WATER2", 2},         {"water 3", 3},  {"water12x", 12},
        {"water", -1},    {"waterx1", -1},       {"wat", -1},     {"water255", 255},
        {"water256", -1}, {"water99999999", -1}, {"water-1", -1}, {"water  ", 0},
    };
    for (const auto& c : cases) {
        Texture texture{};
        // The texture only points at the characters, so the string has to live until the lookup is
        // done.
        std::string name = c.name;
        texture.name = name.data();
        EXPECT_EQ(FindAnimationFrames("water", &texture), c.frame) << c.name;
    }
}

TEST_F(WorldObjectsTest, FramesNumberedFromOneOrWithGapsFillUpwards) {
    // The list begins at the lowest number present, here 1, with no filler for 0. The last two
    // names are above 255 and add no frames, so they can't stretch the list either.
    Load(Animated({"water1", "water2", "water3", "water99999999", "water300"},
                  {{"animated", "water"}}));
    ASSERT_EQ(document_->Animations().size(), 1u);
    EXPECT_EQ(FrameNames(document_->Animations()[0]),
              (std::vector<std::string>{"water1", "water2", "water3"}));
}

TEST_F(WorldObjectsTest, AGapTakesTheNextFrameUp) {
    Load(Animated({"water0", "water2"}, {{"animated", "water"}, {"fps", "10"}}));
    ASSERT_EQ(document_->Animations().size(), 1u);
    const TextureAnimation& a = document_->Animations()[0];
    // Frames 0 to 2 are needed and 1 is missing, so it borrows from frame 2 and not from frame 0.
    EXPECT_EQ(FrameNames(a), (std::vector<std::string>{"water0", "water2", "water2"}));
    EXPECT_EQ(a.framesPerSecond, 10.0f);
}

TEST_F(WorldObjectsTest, TenFramesASecondOverFourFramesShowFrameZeroAfter400Ms) {
    Load(Animated({"wave0", "wave1", "wave2", "wave3"}, {{"animated", "wave"}, {"fps", "10"}}));
    const TextureAnimation& a = document_->Animations().at(0);
    document_->UpdateAnimations();  // 1 ms
    // 399 ms in all at 0.01 frames a millisecond is 3.99, still the last frame. The next 2 ms make
    // 4.01, which wraps to 0.01.
    clock_.Advance(398);
    document_->UpdateAnimations();
    EXPECT_STREQ(a.mapping->texture->name, "wave3");
    clock_.Advance(2);
    document_->UpdateAnimations();
    EXPECT_STREQ(a.mapping->texture->name, "wave0");
    EXPECT_NEAR(a.time, 0.01f, 1e-4f);
    // A step of days wraps in floating point and stays within the frames.
    clock_.Advance(3'000'000'000u);
    document_->UpdateAnimations();
    // Three thousand million milliseconds at this rate are 30 million frames, more than the
    // 16777216 up to which a float holds every whole number. The fraction is lost, so only the
    // range is checked.
    EXPECT_GE(a.time, 0.0f);
    EXPECT_LT(a.time, 4.0f);
}

TEST_F(WorldObjectsTest, ANonFiniteRateIsAbsentAndGivesRandomFrames) {
    // "1e999" is too large for a floating-point number and counts as infinite like the others.
    for (const char* fps : {"inf", "nan", "1e999", "-inf"}) {
        Load(Animated({"wave1", "wave2"}, {{"animated", "wave"}, {"fps", fps}}));
        const TextureAnimation& a = document_->Animations().at(0);
        // -1 stands for a missing rate, which selects random frames. The time then stays at zero,
        // however far the clock moves.
        EXPECT_EQ(a.framesPerSecond, -1.0f) << fps;
        for (int i = 0; i < 10; ++i) {
            clock_.Advance(16);
            document_->UpdateAnimations();
            EXPECT_EQ(a.time, 0.0f) << fps;
        }
        // Each turn loads a whole new world, so the previous document and the engine's data have
        // to be released first.
        TearDown();
    }
}

TEST_F(WorldObjectsTest, FlashBoundsAreLimitedSwappedAndNonFiniteValuesAbsent) {
    GameWorld world = Room();
    const struct {
        const char* name;
        std::vector<NamedProperty> properties;
    } nodes[] = {
        {"swapped", {{"flash", "2"}, {"flash min", "0.8"}, {"flash max", "0.2"}}},
        {"limited", {{"flash", "1"}, {"flash min", "-3"}, {"flash max", "7"}}},
        {"nan bounds", {{"flash", "1"}, {"flash min", "nan"}, {"flash max", "inf"}}},
        {"still", {{"flash", "1e30"}, {"flash min", "0.5"}, {"flash max", "0.5"}}},
        {"zero", {{"flash", "0"}}},
        {"negative", {{"flash", "-1"}}},
        {"infinite", {{"flash", "inf"}}},
        {"not a number", {{"flash", "nan"}}},
        {"too large", {{"flash", "1e999"}}},
    };
    // Gives every node a square of its own, so that the flash has something to light. The owner is
    // the index of the node just added.
    for (const auto& n : nodes) {
        SceneNodeSpec node;
        node.name = n.name;
        node.properties = n.properties;
        world.level.nodes.push_back(node);
        PolygonSpec face;
        face.vertices = {V(-10, -10, 0), V(10, -10, 0), V(10, 10, 0), V(-10, 10, 0)};
        face.owner = int(world.level.nodes.size()) - 1;
        world.level.polygons.push_back(face);
    }
    Load(world);
    const auto& flashes = document_->Flashes();
    // The first four nodes flash. The other five have a rate that is zero, negative or not finite,
    // and get no entry.
    EXPECT_EQ(flashes.size(), 4u);
    const FlashEntry& swapped = flashes.at(Node("swapped"));
    EXPECT_EQ(swapped.min, 0.2f);
    EXPECT_EQ(swapped.max, 0.8f);
    // Bounds outside 0 to 1 are brought inside: -3 becomes 0 and 7 becomes 1.
    EXPECT_EQ(flashes.at(Node("limited")).min, 0.0f);
    EXPECT_EQ(flashes.at(Node("limited")).max, 1.0f);
    // Bounds that are not finite count as not given, which leaves the defaults 0 and 1.
    EXPECT_EQ(flashes.at(Node("nan bounds")).min, 0.0f);
    EXPECT_EQ(flashes.at(Node("nan bounds")).max, 1.0f);
    for (int i = 0; i < 100; ++i) {
        clock_.Advance(23);
        document_->UpdateFlashes();
        EXPECT_GE(swapped.intensity, 0.2f);
        EXPECT_LE(swapped.intensity, 0.8f);
        // Equal bounds leave no range to move in, so the level stays put even at a rate of 1e30.
        EXPECT_EQ(flashes.at(Node("still")).intensity, 0.5f);
    }
}

TEST_F(WorldObjectsTest, AFlashingWallIsDrawnDarkerAsItsLightFalls) {
    GameWorld world = Room();
    SceneNodeSpec lamp;
    lamp.name = "lamp";
    lamp.properties = {{"flash", "1"}, {"flash min", "0.2"}};
    world.level.nodes.push_back(lamp);
    MappingSpec mapping;
    mapping.texture = "wall";
    world.level.mappings.push_back(mapping);
    PolygonSpec face;
    face.vertices = {V(-50, 50, 100), V(50, 50, 100), V(50, -50, 100), V(-50, -50, 100)};
    // Index 0 here, and for the mapping below, means the lamp and the mapping just added. That
    // needs a room without nodes or mappings of its own.
    face.owner = 0;
    face.mapping = 0;
    world.level.polygons.push_back(face);
    Load(world);
    const GoldenPose pose{"lamp", {0, 0, 0}, 0, 0};
    // The first update puts the level at its top of 1, so the bright frame is taken at full light.
    document_->UpdateFlashes();
    const GoldenFrame bright = RenderGoldenFrame(document_->World(), pose);
    clock_.Advance(500);
    document_->UpdateFlashes();
    // The upper bound is not given and is 1, so the range is 0.8 and the fall is 1 * 500 * 0.8 *
    // 0.001 = 0.4.
    EXPECT_NEAR(document_->Flashes().at(Node("lamp")).intensity, 0.6f, 1e-4f);
    const GoldenFrame dim = RenderGoldenFrame(document_->World(), pose);
    // Counts the pixels that differ between the two frames, in whichever direction. More than a
    // quarter of the 320 by 240 frame, 19200 pixels, must change.
    int darker = 0;
    for (size_t i = 0; i < bright.pixels.size(); ++i)
        darker += bright.pixels[i] != dim.pixels[i];
    // The wall covers the middle of the frame; the pair is recorded.
    EXPECT_GT(darker, 320 * 240 / 4);
    // Both values depend on how the frame is drawn, so an intended change to the drawing needs the
    // pair recorded again.
    EXPECT_EQ(bright.hash, 0x0f90f619deb0b383ull);
    EXPECT_EQ(dim.hash, 0x424c205776ab1383ull);
}

TEST_F(WorldObjectsTest, DoorsFollowTheirTypeRadiusAngleAndTheLimitOfFifty) {
    GameWorld world = Room();
    AddDoor(world.level, "door_capital", "Sliding", {0, 0, 0});
    AddDoor(world.level, "door_plain", "sliding", {0, 0, 100});
    AddDoor(world.level, "moving_swing", "swinging", {0, 0, 200}, {{"angle", "45"}});
    // Placed by the frame it hangs on.
    SceneNodeSpec frame;
    frame.name = "frame";
    // Element 12 begins the matrix's fourth row, which holds the position, so the frame stands at
    // x = 200.
    frame.placement[12] = 200;
    world.level.nodes.push_back(frame);
    AddDoor(world.level, "door_placed", "sliding", {0, 0, 0},
            {{"radius", "7"}, {"parent", "frame"}});
    // Three valid doors come before these 48, which makes 51, one more than the manager keeps.
    // "door_47" is the one left over.
    for (int i = 0; i < 48; ++i)
        AddDoor(world.level, "door_" + std::to_string(i), "sliding", {-300, 0, float(i * 10)});
    Load(world);
    ASSERT_EQ(TheDoorManager->Count(), 50);
    // Written with a capital, not a door.
    SceneNode* capital = Node("door_capital");
    ASSERT_NE(capital, nullptr);
    EXPECT_EQ(capital->motionKind, kMotionNone);
    // Of its square and its marker line one polygon remains, so the line goes even though the node
    // isn't a door.
    EXPECT_EQ(capital->polygonCount, 1);
    EXPECT_EQ(Node("door_plain")->polygonCount, 1);
    const DoorRecord& plain = TheDoorManager->Record(0);
    EXPECT_EQ(plain.node, Node("door_plain"));
    // No radius was given, so it comes from the marker line: 4 * 5 + 10 = 30, the same form as the
    // demo's west door.
    EXPECT_EQ(plain.radius, 30.0f);
    const DoorRecord& swing = TheDoorManager->Record(1);
    EXPECT_EQ(swing.node->motionKind, -kMotionSwing);
    EXPECT_NEAR(swing.node->angle, std::numbers::pi_v<float> / 4, 1e-6f);
    // The pivot is the marker line's second vertex, at y = -5.
    EXPECT_EQ(swing.node->pivot.y, -5.0f);
    // A placed door triggers where it stands in the world.
    const DoorRecord& placed = TheDoorManager->Record(2);
    EXPECT_EQ(placed.node->parent, Node("frame"));
    // The marker's own x is 0, and the frame adds 200.
    EXPECT_EQ(placed.point.x, 200.0f);
    EXPECT_EQ(placed.radius, 7.0f);
    // The 51st door is prepared, its line gone, but never moves.
    SceneNode* last = Node("door_47");
    EXPECT_EQ(last->motionKind, -kMotionSlide);
    for (WorldPolygon* p = FirstNodePolygon(last); p; p = NextNodePolygon(p))
        EXPECT_NE(p->vertexCount, 2);
    // Reach: the radius plus the enemy's, bound included.
    const struct {
        float distance;
        bool opens;
    } reach[] = {{30 + 15, true}, {30 + 15.01f, false}};
    for (const auto& r : reach) {
        // The marker stands at z = 100, so the first enemy is at z = 55, exactly 30 + 15 away, and
        // opens the door. A hundredth further and the door is sent closing.
        const float enemy[3] = {0, 0, 100 - r.distance};
        TheDoorManager->ResetDoors();
        TheDoorManager->OpenDoorsNear(enemy[0], enemy[1], enemy[2], 15);
        TheDoorManager->ApplyDoors();
        EXPECT_EQ(plain.node->speed > 0, r.opens) << r.distance;
    }
    // The first point is 3 units from the placed door's position in the world, within its radius
    // of 7. The second is 3 units from "door_capital", which must stay still because it isn't a
    // door.
    const float atPlaced[3] = {203, 0, 0};
    const float atLocal[3] = {3, 0, 0};
    TheDoorManager->ResetDoors();
    // Requests add up between a reset and an apply, so the second call doesn't cancel the door
    // found by the first.
    TheDoorManager->OpenDoorsNear(atPlaced[0], atPlaced[1], atPlaced[2], 1);
    TheDoorManager->OpenDoorsNear(atLocal[0], atLocal[1], atLocal[2], 1);
    TheDoorManager->ApplyDoors();
    EXPECT_GT(placed.node->speed, 0.0f);
    EXPECT_LT(Node("door_capital")->speed, 0.1f);
    EXPECT_LT(last->motionKind, 0);
    // Ten seconds take a door from closed to fully open, while the one beyond the limit stays at
    // 0.
    AdvanceWorld(document_->World(), 10000);
    EXPECT_EQ(placed.node->parameter, 1.0f);
    EXPECT_EQ(last->parameter, 0.0f);
}

// The floor's height for a part's centre: the floor less the part's radius.
constexpr float kRestingY = kHalf - 8.0f;

// A seed whose draws give a slow part flying straight down: its first turn (the third draw of
// CreateFallingPart: speed, life, then the turn) is next to nothing.
uint32_t SeedForAStraightFall() {
    // Tries seeds until the third draw lies within two of either end of its range, since both ends
    // of a full turn point the same way. The generator is left three draws on, so the caller must
    // seed it again with the result.
    for (uint32_t seed = 1;; ++seed) {
        SeedRandom(seed);
        Rand();
        Rand();
        const int32_t turn = Rand();
        if (turn < 2 || turn > kRandMax - 2) return seed;
    }
}

struct Flight {
    uint32_t lived = 0;
    float lowest = 0;  // the largest y: y points down
    bool bounced = false;
};

TEST_F(WorldObjectsTest, PartsLandAndLiveAlikeAtOneAndAtFiftyMillisecondSteps) {
    Load(Room());
    // Throws one part from y = 300, 92 units above its resting height, and follows it until it
    // disappears or 20 seconds have passed.
    auto fly = [this](uint32_t step) {
        const auto* part = static_cast<const FallingPart*>(
            document_->CreateFallingPart(0, 0, 300, 0, document_->DebrisModel(0), false));
        Flight f;
        const auto& objects = TheObjectManager->Objects();
        auto alive = [&] {
            // Removal from the manager's list is the only sign that the part is gone, and the
            // pointer must not be used after that.
            return std::find(objects.begin(), objects.end(), part) != objects.end();
        };
        for (; f.lived < 20000 && alive(); f.lived += step) {
            // Read before the step, so that a change from falling (positive y) to rising (negative
            // y) within it counts as a bounce.
            const Vec3 before = part->Velocity();
            clock_.Advance(step);
            TheObjectManager->UpdateAll(step);
            // The step may have deleted the part, so this has to come before its position is read.
            // The pass in which it went is not added to its time.
            if (!alive()) break;
            float x, y, z;
            part->GetPosition(&x, &y, &z);
            f.lowest = std::max(f.lowest, y);
            f.bounced = f.bounced || (before.y > 0 && part->Velocity().y < 0);
        }
        return f;
    };
    // Thrown in a random direction: it bounces about the room for seconds.
    for (const uint32_t step : {1u, 50u}) {
        // The same seed for both step sizes gives both flights the same throw.
        SeedRandom(3);
        const Flight f = fly(step);
        EXPECT_TRUE(f.bounced) << step;
        EXPECT_NEAR(f.lowest, kRestingY, 2.0f) << step;
        EXPECT_GT(f.lived, 2000u) << step;
    }
    // Straight down onto the floor, where it stays and goes.
    const uint32_t seed = SeedForAStraightFall();
    std::vector<uint32_t> lives;
    for (const uint32_t step : {1u, 50u}) {
        SeedRandom(seed);
        const Flight f = fly(step);
        EXPECT_NEAR(f.lowest, kRestingY, 2.0f) << step;
        // Shorter than the least life the truck's parts get in a later test, 7500 ms, so the part
        // goes because it has landed.
        EXPECT_LT(f.lived, 7500u) << step;
        lives.push_back(f.lived);
    }
    // The fall to the floor takes as long at either step.
    EXPECT_GT(lives[0], 400u);
    // The tolerance of 100 ms is two of the longer steps.
    EXPECT_NEAR(double(lives[0]), double(lives[1]), 100.0);
}

TEST_F(WorldObjectsTest, ABounceTurnsAwayFromTheFloorAndAHeadOnHitKeepsItsVelocity) {
    Load(Room());
    const struct {
        float vx;
        bool bounces;
    } cases[] = {{0, false}, {1e-4f, false}, {0.5f, true}, {150, true}};
    for (const auto& c : cases) {
        // The part starts one unit below its resting height and moves down, so this single step
        // must meet the floor.
        Vec3 position{0, kRestingY + 1, 0}, velocity{c.vx, 300, 0}, spin{1, 1, 1};
        FallAndBounce(position, velocity, spin, 16);
        EXPECT_TRUE(std::isfinite(velocity.x) && std::isfinite(velocity.y)) << c.vx;
        EXPECT_LE(position.y, kRestingY + 0.01f) << c.vx;
        // Touching the floor cuts the spin to 0.7 of what it was, with or without a bounce.
        EXPECT_NEAR(spin.x, 0.7f, 1e-6f) << c.vx;
        EXPECT_EQ(velocity.y < 0, c.bounces) << c.vx;
        // The speed survives the contact; only its direction may change. 302.4 is the initial 300
        // plus 2.4 gained in 16 ms, a pull of 150 units a second squared.
        EXPECT_NEAR(std::hypot(velocity.x, velocity.y), std::hypot(c.vx, 302.4f), 0.01f) << c.vx;
    }
}

TEST_F(WorldObjectsTest, ADeadModelFallsIntoItsNamedPartsSlowOrFast) {
    GameWorld world = Room();
    world.models.insert(world.models.end(), {"truck.3ds", "truck-cab.3ds", "TRUCK-wheel.3ds",
                                             "truck-bed.3ds", "trucker.3ds"});
    Load(world);
    // The prefix is the model's name with the extension replaced by a hyphen. It matches in any
    // case, so "TRUCK-wheel.3ds" is a part, while "trucker.3ds" lacks the hyphen and is not.
    EXPECT_EQ(FallingPartPrefix("truck.3ds"), "truck-");
    for (const int32_t kind : {0, 1}) {
        EXPECT_EQ(CreateFallingParts("truck.3ds", {0, 0, 0}, kind), 3);
        for (CGameObject* object : TheObjectManager->Objects()) {
            const auto* part = static_cast<const FallingPart*>(object);
            EXPECT_EQ(object->TypeId(), ID_FALLINGPART);
            EXPECT_GE(part->Life(), 7500u);
            EXPECT_LE(part->Life(), 10000u);
            // Kind 0 throws the parts slowly and kind 1 fast, and the two ranges don't overlap.
            if (kind == 0) {
                EXPECT_GE(part->Speed(), 60.0f);
                EXPECT_LE(part->Speed(), 97.5f);
            } else {
                EXPECT_GE(part->Speed(), 200.0f);
                EXPECT_LE(part->Speed(), 300.0f);
            }
            // Removing changes the list being walked, so the loop ends here after checking one
            // part.
            TheObjectManager->Remove(object);
            break;
        }
        // Clears the remaining parts, so the next kind starts from an empty list and its first
        // object is one of its own.
        while (!TheObjectManager->Objects().empty())
            TheObjectManager->Remove(TheObjectManager->Objects().front());
    }
    // The ship has no models named after it, so nothing is created. A null model likewise gives no
    // part.
    EXPECT_EQ(CreateFallingParts("ship.3ds", {0, 0, 0}, 0), 0);
    EXPECT_EQ(document_->CreateFallingPart(0, 0, 0, 0, nullptr, false), nullptr);
}

// Walks the world's whole polygon list, so a polygon that was added and not taken out again shows
// in the count.
int CountPolygons(const WorldModel* world) {
    int n = 0;
    for (WorldPolygon* p = FirstPolygon(world); p; p = NextPolygon(p))
        ++n;
    return n;
}

int CountLights(const WorldModel* world) {
    int n = 0;
    for (PointLight* l = world->firstLight; l; l = l->next)
        ++n;
    return n;
}

TEST_F(WorldObjectsTest, ABombBecomesAFireThatSpreadsAndLeavesTheWorldAsItWas) {
    GameWorld world = Room();
    world.extraTextures = {"fire"};
    Load(world);
    // The debris model serves as the bomb, since the room has no model set for it.
    document_->SetBombModel(document_->DebrisModel(0));
    Texture* fire = nullptr;
    // The fire texture is found by name among those loaded and handed to the document before the
    // bomb is dropped.
    for (Texture* t = TextureList.first; t; t = t->next) {
        if (std::string(t->name) == "fire") fire = t;
    }
    ASSERT_NE(fire, nullptr);
    document_->SetFireTexture(fire);
    WorldModel* w = document_->World();
    const int polygons = CountPolygons(w), lights = CountLights(w);
    float launcher[16];
    SetIdentity(launcher);
    SetMatrixRow(launcher, 3, {0, 0, 0});
    const CGameObject* bomb = document_->DropBomb(0, launcher, true);
    ASSERT_NE(bomb, nullptr);
    // 151 passes of 20 ms: the bomb was still there at 3000 ms and went in the next pass.
    EXPECT_EQ(RunUntilGone(bomb, 20), 3020u);
    float x, y, z;
    // It fell and came to the floor.
    int flames = 0, waves = 0;
    // The bomb leaves one flame, whose type is 0, and four waves in its place. The flame's
    // position is kept to check that it lies inside the room.
    for (const CGameObject* o : TheObjectManager->Objects()) {
        flames += o->TypeId() == 0;
        waves += o->TypeId() == ID_FIREWAVE;
        if (o->TypeId() == 0) o->GetPosition(&x, &y, &z);
    }
    EXPECT_EQ(flames, 1);
    EXPECT_EQ(waves, 4);
    EXPECT_LT(std::fabs(y), kHalf);
    EXPECT_LT(std::fabs(z), kHalf);
    // One sound as the fire starts. Three more follow as its light fades, which makes the 4
    // expected at the end.
    EXPECT_EQ(sounds_.count, 1);
    int mostWaves = 0;
    // At most 1000 passes of 16 ms, or 16 seconds, for the fire to burn out by itself.
    for (int pass = 0; pass < 1000 && !TheObjectManager->Objects().empty(); ++pass) {
        clock_.Advance(16);
        TheObjectManager->UpdateAll(16);
        mostWaves = std::max(mostWaves, CObjectManager::LiveFireWaves());
        EXPECT_LE(CObjectManager::LiveFireWaves(), 1001);
    }
    EXPECT_TRUE(TheObjectManager->Objects().empty());
    // More waves than the first four means that the fire spread.
    EXPECT_GT(mostWaves, 4);
    EXPECT_EQ(sounds_.count, 4);
    EXPECT_EQ(CObjectManager::LiveFireWaves(), 0);
    // The fire adds polygons and lights to the world while it burns, and both counts must be back
    // where they started once the last object is gone.
    EXPECT_EQ(CountPolygons(w), polygons);
    EXPECT_EQ(CountLights(w), lights);
}

TEST_F(WorldObjectsTest, TheFlameLightSoundsAtItsThresholds) {
    Load(Room());
    // The constructor already plays the first sound, at the full intensity of 4.
    FlameLight light(0, 1, 0, 0, 0, 4.0f);
    EXPECT_EQ(sounds_.count, 1);
    std::vector<float> heard;
    // Steps of 1 ms keep the intensity read after a sound close to the threshold that set it off.
    while (light.Update(1)) {
        // The extra 1 is the constructor's sound, so an intensity is noted when a new sound is
        // heard.
        if (sounds_.count > int(heard.size()) + 1) heard.push_back(light.Intensity());
    }
    ASSERT_EQ(heard.size(), 3u);
    // The sounds come at 92, 84 and 76 percent of the initial 4: 3.68, 3.36 and 3.04.
    EXPECT_NEAR(heard[0], 3.68f, 0.005f);
    EXPECT_NEAR(heard[1], 3.36f, 0.005f);
    EXPECT_NEAR(heard[2], 3.04f, 0.005f);
}

TEST_F(WorldObjectsTest, ACollapsedFireWaveBurnsInBoundedSteps) {
    Load(Room());
    const Vec3 point{0, 0, 50};
    // Three equal corners have no area, the case that would break a computation needing the
    // triangle's normal. The wave must still exist and burn.
    CGameObject* wave = document_->CreateFireWave(0, point, point, point, {0, 0, 0}, 100);
    ASSERT_NE(wave, nullptr);
    EXPECT_EQ(static_cast<FireWave*>(wave)->Polygon(), nullptr);  // no triangle to draw
    EXPECT_EQ(wave->Update(16), 1);
    // The corner moves from 50 to 51.6, which is 100 units a second over 16 ms.
    EXPECT_NEAR(static_cast<FireWave*>(wave)->Corners()[0].z, 51.6f, 0.01f);
    TheObjectManager->Remove(wave);
    EXPECT_EQ(CObjectManager::LiveFireWaves(), 0);
}

TEST_F(WorldObjectsTest, AFireWaveLimitDropsRequestsBeyondAThousand) {
    Load(Room());
    // Raises the count directly, which reaches the limit without creating a thousand waves. At
    // 1001 a request is refused with null, and at 1000 one more is accepted.
    CObjectManager::CountFireWave(1001);
    EXPECT_EQ(document_->CreateFireWave(0, {0, 0, 0}, {1, 0, 0}, {0, 1, 0}, {0, 0, -5}, 100),
              nullptr);
    CObjectManager::CountFireWave(-1);
    EXPECT_NE(document_->CreateFireWave(0, {0, 0, 0}, {1, 0, 0}, {0, 1, 0}, {0, 0, -5}, 100),
              nullptr);
    // The count is static and outlives the test, so the amount still added by hand is taken back.
    // What remains is the wave that was really created.
    CObjectManager::CountFireWave(-1000);
}

}  // namespace
