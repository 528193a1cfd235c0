// Sprites: their life through the frame sequence, the square facing the eye, the creation blast
// and the timed hits, their lights, and sprites that cannot be shown.
#include <cmath>
#include <limits>
#include <memory>

#include "engine/light.h"
#include "engine/polygon.h"
#include "engine/texture.h"
#include "engine/texture_mapping.h"
#include "engine/world_model.h"
#include "game/direct_player.h"
#include "game/object_manager.h"
#include "game/sprite_object.h"
#include "game_object_fixture.h"

namespace {

using Sectors = std::array<float, 4>;

// Tests compare this count before and after an action, so what the level itself holds does not
// matter.
int CountPolygons(const WorldModel* world) {
    int n = 0;
    for (const WorldPolygon* p = FirstPolygon(world); p; p = NextPolygon(p))
        ++n;
    return n;
}

int CountLights(const WorldModel* world) {
    int n = 0;
    for (const PointLight* l = world->firstLight; l; l = l->next)
        ++n;
    return n;
}

void ExpectNear(Vec3 a, Vec3 b) {
    EXPECT_NEAR(a.x, b.x, 1e-3f);
    EXPECT_NEAR(a.y, b.y, 1e-3f);
    EXPECT_NEAR(a.z, b.z, 1e-3f);
}

// A sprite of any size with the explosion's frames and its blast.
class SizedSprite : public CSpriteObject {
  public:
    SizedSprite(const SpriteKind& kind, float x, float y, float z)
        : CSpriteObject(kind, 0, 1, x, y, z) {}
};

// craft_ and world_ are borrowed from the document, so they are read after the base set-up and not
// deleted here. A null craft_ fails fatally in SetUp, and GoogleTest then skips the test body.
class SpriteTest : public GameObjectTest {
  protected:
    void SetUp() override {
        GameObjectTest::SetUp();
        craft_ = document_->LocalPlayer();
        ASSERT_NE(craft_, nullptr);
        world_ = document_->World();
    }
    CDirectPlayer* craft_ = nullptr;
    WorldModel* world_ = nullptr;
};

TEST_F(SpriteTest, TenFramesAtTenPerSecondEndInThePassThatReachesOneSecond) {
    PlaceEye({0, -100, 0});
    const int polygons = CountPolygons(world_);
    auto* sprite = new SmallExplosion(0, document_->NextObjectId(), 0, -100, 300);
    // The manager takes the sprite over: the test does not delete it, and the pointer must not be
    // used once a pass has ended it.
    TheObjectManager->Add(sprite);
    ASSERT_TRUE(sprite->IsActive());
    EXPECT_EQ(sprite->FrameCount(), 10);
    EXPECT_EQ(CountPolygons(world_), polygons + 1);
    // The mapping is fetched once and read again in each pass below, so the animation has to
    // change the texture inside this same mapping.
    const TextureMapping* mapping = sprite->Polygon()->mapping;
    EXPECT_STREQ(mapping->texture->name, "!exp_0");
    // Pass n brings the age to n * 100 ms, which at ten frames per second is frame n. Pass 9 shows
    // the last frame at 900 ms; the tenth pass reaches 1000 ms and takes the sprite and its
    // polygon away.
    for (int pass = 1; pass < 10; ++pass) {
        SCOPED_TRACE(pass);
        TheObjectManager->UpdateAll(100);
        ASSERT_EQ(TheObjectManager->Objects().size(), 1u);
        EXPECT_EQ(sprite->CurrentFrame(), pass);
        EXPECT_EQ(mapping->texture, sprite->Frame(pass));
        EXPECT_EQ(mapping->texture->name, "!exp_" + std::to_string(pass));
    }
    TheObjectManager->UpdateAll(100);
    EXPECT_TRUE(TheObjectManager->Objects().empty());
    EXPECT_EQ(CountPolygons(world_), polygons);
    EXPECT_EQ(craft_->Shields(), (Sectors{100, 100, 100, 100}));  // far from its blasts
}

TEST_F(SpriteTest, ASpriteTooNearTheEyeMovesAwayThenEverySquareComesHalfItsSizeTowardsIt) {
    struct Case {
        const char* what;
        std::function<CSpriteObject*()> make;
        float size;
        Vec3 shown;
    };
    // The eye is 20 units from both sprites.
    const Case cases[] = {
        {"size 30", [] { return new HMissileExplosion(0, 1, 100, -100, 20); }, 30, {100, -100, 45}},
        {"size 10", [] { return new SmallExplosion(0, 2, 100, -100, 20); }, 10, {100, -100, 15}},
    };
    // Size 30 at a distance of 20 is first pushed out to 60, then comes 15 back, giving 45. Size
    // 10 is not pushed and only comes 5 closer, from 20 to 15. These sprites are not given to the
    // manager, so the unique_ptr has to free them.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        PlaceEye({100, -100, 0});
        std::unique_ptr<CSpriteObject> sprite(c.make());
        ASSERT_TRUE(sprite->IsActive());
        ExpectNear(sprite->Position(), c.shown);
        // Facing the eye along -z: right is +x and the quad's up is -y.
        const float s = c.size;
        const WorldPolygon* polygon = sprite->Polygon();
        ASSERT_EQ(polygon->vertexCount, 4);
        const Vec3 p = c.shown;
        // The size is half the edge: at size 30 the square is 60 wide, with x from 70 to 130. The
        // vertices are compared one by one, so their order round the square matters too.
        const Vec3 corners[4] = {{p.x - s, p.y + s, p.z},
                                 {p.x + s, p.y + s, p.z},
                                 {p.x + s, p.y - s, p.z},
                                 {p.x - s, p.y - s, p.z}};
        for (int i = 0; i < 4; ++i) {
            const PolygonVertex& v = polygon->vertices[i];
            ExpectNear({v.x, v.y, v.z}, corners[i]);
            EXPECT_EQ(v.light, 1.0f);
        }
        EXPECT_EQ(polygon->flags, kPolygonSeeThrough | 0x74);
        EXPECT_EQ(polygon->colour, -1);
        ExpectNear(polygon->mapping->origin, p);
        ExpectNear(polygon->mapping->uAxis, {8 * s, 0, 0});
        ExpectNear(polygon->mapping->vAxis, {0, -8 * s, 0});
        EXPECT_EQ(polygon->mapping->uOffset, 0x200000);
        EXPECT_EQ(polygon->mapping->vOffset, 0x200000);
    }
}

TEST_F(SpriteTest, TheCreationBlastIsHalfTheSizeUpToFiveElseTwiceIt) {
    struct Case {
        const char* what;
        std::function<CSpriteObject*(float z)> make;
        float size;
        float blast;
    };
    // The returned lambda copies size, since it is called after sized itself has returned. 5.0 and
    // 5.5 lie on either side of the limit: half of 5.0 is 2.5, twice 5.5 is 11.
    const auto sized = [](float size) {
        return [size](float z) {
            const SpriteKind kind{ID_SMALLEXPLOSION, "!exp_", size, 10.0f, nullptr, true};
            return new SizedSprite(kind, 0, -100, z);
        };
    };
    const Case cases[] = {
        {"bullet mark", [](float z) { return new BulletMark(0, 1, 0, -100, z); }, 1.4f, 0.7f},
        {"size 5.0", sized(5.0f), 5.0f, 2.5f},
        {"size 5.5", sized(5.5f), 5.5f, 11.0f},
        {"small explosion", [](float z) { return new SmallExplosion(0, 1, 0, -100, z); }, 10, 20},
        {"missile explosion", [](float z) { return new HMissileExplosion(0, 1, 0, -100, z); }, 30,
         60},
        {"gun-fire mark", [](float z) { return new GunFireMark(0, 1, 0, -100, z); }, 1.4f, 0},
        {"blood mark", [](float z) { return new BloodMark(0, 1, 0, -100, z); }, 12, 0},
    };
    // With the eye far behind on the craft's axis, no sprite is near enough to be pushed away, and
    // the shift towards the eye runs along z only.
    PlaceEye({0, -100, -1000});
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // Blasts add up on the one craft, so each case starts from full shields.
        craft_->Shields() = {100, 100, 100, 100};
        // Shown 5 units ahead of the craft's centre, inside it: the blast's full strength.
        std::unique_ptr<CSpriteObject> sprite(c.make(5 + c.size * 0.5f));
        ASSERT_TRUE(sprite->IsActive());
        // Size 30, for example, is made at z = 20 and comes 15 closer, to 5.
        ExpectNear(sprite->Position(), {0, -100, 5});
        // The sprite is neither given to the manager nor updated, so this loss comes from its
        // creation alone.
        EXPECT_NEAR(craft_->Shields()[0], 100 - c.blast, 1e-4f);
    }
}

TEST_F(SpriteTest, AMissileExplosionBesideACraftBlastsOnceThenHitsOnEveryUpdate) {
    PlaceEye({0, -100, 0});
    const int lights = CountLights(world_);
    auto* explosion = new HMissileExplosion(0, document_->NextObjectId(), 0, -100, 60);
    TheObjectManager->Add(explosion);
    // Shown at 45: a gap of 30 from the craft, so the blast of 60 does 45.
    ExpectNear(explosion->Position(), {0, -100, 45});
    // Both damages in this test fit the strength less half the gap. 60 - 15 = 45 leaves 55 here;
    // 30 - 15 = 15, of which a fiftieth is 0.3, gives 54.7 and then 54.4 below.
    EXPECT_FLOAT_EQ(craft_->Shields()[0], 55.0f);
    ASSERT_NE(explosion->Light(), nullptr);
    EXPECT_EQ(CountLights(world_), lights + 1);
    // The light stays at the point the explosion was made at, while the square has moved 15
    // towards the eye.
    ExpectNear(explosion->Light()->position, {0, -100, 60});
    EXPECT_EQ(explosion->Light()->intensity, 3.0f);
    EXPECT_EQ(explosion->Light()->factor, 60.0f);
    EXPECT_EQ(explosion->Light()->radius, 240.0f);
    EXPECT_EQ(explosion->Light()->type, kLightCreated);
    // A hit of radius 30 at the gap of 30 is 15, a fiftieth of it per 100 ms.
    TheObjectManager->UpdateAll(100);
    EXPECT_NEAR(craft_->Shields()[0], 54.7f, 1e-4f);
    TheObjectManager->UpdateAll(100);
    EXPECT_NEAR(craft_->Shields()[0], 54.4f, 1e-4f);
    EXPECT_EQ(craft_->Shields()[1], 100.0f);
    // Ten frames at ten per second: gone after the second, with its light.
    TheObjectManager->UpdateAll(800);
    EXPECT_TRUE(TheObjectManager->Objects().empty());
    EXPECT_EQ(CountLights(world_), lights);
}

TEST_F(SpriteTest, ASpriteWithoutAPolygonStaysInactiveHarmlessAndGoesInTheNextPass) {
    const int lights = CountLights(world_);
    const int polygons = CountPolygons(world_);
    // A coordinate that is not a number leaves the sprite without a polygon. The creation blast,
    // 60 for this kind, is then left out too, so the shields stay full.
    const float nan = std::numeric_limits<float>::quiet_NaN();
    auto* lost = new HMissileExplosion(0, document_->NextObjectId(), nan, -100, 0);
    EXPECT_FALSE(lost->IsActive());
    EXPECT_EQ(lost->Polygon(), nullptr);
    EXPECT_EQ(lost->Show(), 0);
    EXPECT_EQ(CountPolygons(world_), polygons);
    EXPECT_EQ(craft_->Shields(), (Sectors{100, 100, 100, 100}));
    TheObjectManager->Add(lost);
    // 10 ms is far short of the animation's second, so the sprite goes because it is inactive, not
    // because its frames have run out.
    TheObjectManager->UpdateAll(10);
    EXPECT_TRUE(TheObjectManager->Objects().empty());
    // The light it was made with went with it.
    EXPECT_EQ(CountLights(world_), lights);
}

TEST_F(SpriteTest, ShowAndHideActOnce) {
    const int polygons = CountPolygons(world_);
    const int lights = CountLights(world_);
    GunFireMark mark(0, 1, 0, -100, 300);
    ASSERT_TRUE(mark.IsActive());
    const WorldPolygon* shown = mark.Polygon();
    // The constructor has already shown the mark, so this call reports success and keeps the same
    // polygon, without adding a second polygon or light.
    EXPECT_EQ(mark.Show(), 1);
    EXPECT_EQ(mark.Polygon(), shown);
    EXPECT_EQ(CountPolygons(world_), polygons + 1);
    EXPECT_EQ(CountLights(world_), lights + 1);
    EXPECT_EQ(mark.Hide(), 1);
    EXPECT_FALSE(mark.IsActive());
    EXPECT_EQ(CountPolygons(world_), polygons);
    EXPECT_EQ(CountLights(world_), lights);
    EXPECT_EQ(mark.Hide(), 1);
    // A peer's update moves the sprite but not its square.
    mark.SetPosition(1, 2, 3);
    float x, y, z;
    mark.GetPosition(&x, &y, &z);
    ExpectNear({x, y, z}, {1, 2, 3});
}

TEST_F(SpriteTest, WithoutARenderViewASpriteFacesTheEyeOfAViewNotYetMoved) {
    document_->SetActiveView(&view_, nullptr);
    SmallExplosion sprite(0, 1, 0, -100, 300);
    ASSERT_TRUE(sprite.IsActive());
    // Towards the origin by half its size.
    const Vec3 from{0, -100, 300};
    // The origin is about 316.2 units away and half of size 10 is 5, so the sprite ends near (0,
    // -98.4, 295.3).
    const float length = std::sqrt(Dot(from, from));
    ExpectNear(sprite.Position(), from - from * (5.0f / length));
}

}  // namespace
