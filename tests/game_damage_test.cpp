// A player's damage: the sector a hit lands on, the shields' deficits in the hull with the hit
// flash, death, the blasts' fall-off and push, timed and ranged damage, and fast motion.
#include <cmath>
#include <string>

#include "engine/matrix.h"
#include "game/direct_player.h"
#include "game/sound_events.h"
#include "game_player_fixture.h"

namespace {

using Sectors = std::array<float, 4>;  // front, right, back, left

class CountingSounds : public SoundEvents {
  public:
    void PlayPlayerDead() override { ++playerDead; }
    int playerDead = 0;
};

class DamageTest : public GamePlayerTest {
  protected:
    // The base set-up comes first because craft_ is taken from the document it prepares. The tests
    // write their points as plain coordinates, so the last check stops a test whose craft starts
    // at another height.
    void SetUp() override {
        GamePlayerTest::SetUp();
        SetSoundEvents(&sounds_);
        craft_ = document_->LocalPlayer();
        ASSERT_NE(craft_, nullptr);
        // The craft sits at (0, -100, 0) looking along +z with +x to its right.
        ASSERT_EQ(MatrixRow(craft_->State().matrix, 3).y, -100.0f);
    }
    // The sink is a member of this fixture and dies with it, so the global pointer is cleared
    // first.
    void TearDown() override {
        SetSoundEvents(nullptr);
        GamePlayerTest::TearDown();
    }
    // A point of the craft's level, at the distance and the angle from straight ahead (degrees,
    // positive to the right).
    static Vec3 Around(float distance, float degrees) {
        // Zero degrees is +z, so the sine gives x and the cosine z: 100 at 90 degrees is about
        // (100, -100, 0).
        const float a = degrees * 3.14159265f / 180.0f;
        return {distance * std::sin(a), -100.0f, distance * std::cos(a)};
    }

    CountingSounds sounds_;
    CDirectPlayer* craft_ = nullptr;
};

TEST_F(DamageTest, WorkedCases) {
    enum class Kind { kHit, kBlast, kTimed, kShot };
    struct Case {
        std::string what;
        Sectors shieldsBefore;
        Kind kind;
        float distance, degrees;  // of the point from the craft's centre
        float amount;
        int32_t elapsed;  // of a timed blast
        Sectors shields;
        Sectors hull;
    };
    // An undamaged hull holds 200 a sector against the shields' 100; sound means unharmed here,
    // not audio.
    const Sectors full{100, 100, 100, 100}, sound{200, 200, 200, 200};
    // A blast loses half a point for each unit of gap, the distance less a radius of 15: from 65
    // the gap is 50 and 40 - 25 leaves 15, from 95 nothing is left, and within 15 the whole 40
    // lands. A timed blast scales that by elapsed / 5000, at most 1, so 1000 ms give 8 and 6000 ms
    // give 40. What a shield cannot take goes to the same sector's hull: 25 on a shield of 10
    // takes 15 from 200.
    const Case cases[] = {
        {"30 straight ahead", full, Kind::kHit, 100, 0, 30, 0, {70, 100, 100, 100}, sound},
        {"45 degrees is still the front",
         full,
         Kind::kHit,
         100,
         45,
         10,
         0,
         {90, 100, 100, 100},
         sound},
        {"46 degrees right", full, Kind::kHit, 100, 46, 10, 0, {100, 90, 100, 100}, sound},
        {"46 degrees left", full, Kind::kHit, 100, -46, 10, 0, {100, 100, 100, 90}, sound},
        {"behind", full, Kind::kHit, 100, 180, 10, 0, {100, 100, 90, 100}, sound},
        {"at the centre a quarter each", full, Kind::kHit, 0, 0, 40, 0, {90, 90, 90, 90}, sound},
        {"a shield at 10 hit for 25",
         {10, 100, 100, 100},
         Kind::kHit,
         100,
         0,
         25,
         0,
         {0, 100, 100, 100},
         {185, 200, 200, 200}},
        {"blast 40 at a gap of 50", full, Kind::kBlast, 65, 0, 40, 0, {85, 100, 100, 100}, sound},
        {"blast 40 at a gap of 80", full, Kind::kBlast, 95, 0, 40, 0, full, sound},
        {"blast 40 inside the radius",
         full,
         Kind::kBlast,
         10,
         0,
         40,
         0,
         {60, 100, 100, 100},
         sound},
        {"shot of 1.0 from 2000", full, Kind::kShot, 2000, 0, 1, 0, full, sound},
        {"shot of 1.0 from 800", full, Kind::kShot, 800, 0, 1, 0, {99.75f, 100, 100, 100}, sound},
        {"shot of 1.0 from 200", full, Kind::kShot, 200, 0, 1, 0, {99, 100, 100, 100}, sound},
        {"timed blast after 1000 ms",
         full,
         Kind::kTimed,
         10,
         0,
         40,
         1000,
         {92, 100, 100, 100},
         sound},
        {"timed blast after 6000 ms",
         full,
         Kind::kTimed,
         10,
         0,
         40,
         6000,
         {60, 100, 100, 100},
         sound},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        craft_->Shields() = c.shieldsBefore;
        craft_->Hull() = sound;
        // The hit on the shield at 10 starts a flash; ending it here keeps it from the cases that
        // follow, which expect none.
        document_->EndHitFlash();
        const Vec3 at = Around(c.distance, c.degrees);
        switch (c.kind) {
            case Kind::kHit:
                craft_->ApplyDamage(at.x, at.y, at.z, c.amount);
                break;
            case Kind::kBlast:
                craft_->ApplyBlastDamage(at.x, at.y, at.z, c.amount);
                break;
            case Kind::kTimed:
                craft_->ApplyTimedDamage(at.x, at.y, at.z, c.amount, c.elapsed);
                break;
            case Kind::kShot:
                craft_->ApplyRangedDamage(at.x, at.y, at.z, c.amount);
                break;
        }
        for (size_t i = 0; i < 4; ++i) {
            EXPECT_NEAR(craft_->Shields()[i], c.shields[i], 1e-4f) << "sector " << i;
            EXPECT_NEAR(craft_->Hull()[i], c.hull[i], 1e-4f) << "sector " << i;
        }
        // The flash comes only with a deficit.
        EXPECT_EQ(document_->HitFlash(), c.hull != sound);
        EXPECT_FALSE(craft_->IsDead());
    }
    EXPECT_EQ(sounds_.playerDead, 0);
}

TEST_F(DamageTest, TheHitFlashStartsNowAndTwoFailedHullsPlayOneDeathSound) {
    clock_.Advance(1234);
    // With the shields down the quarters go straight to the hull: 10 - 25 = -15 and 200 - 25 =
    // 175. A shield stops at 0, but a hull keeps its negative value.
    craft_->Shields() = {0, 0, 0, 0};
    craft_->Hull() = {10, 10, 200, 200};
    craft_->ApplyDamage(0, -100, 0, 100);  // 25 on every sector
    EXPECT_TRUE(document_->HitFlash());
    EXPECT_EQ(document_->HitFlashStart(), platform::SystemTime());
    EXPECT_EQ(craft_->Hull(), (Sectors{-15, -15, 175, 175}));
    EXPECT_TRUE(craft_->IsDead());
    EXPECT_EQ(sounds_.playerDead, 1);
    // A dead player stays dead and is not mourned twice.
    craft_->ApplyDamage(0, -100, 0, 100);
    EXPECT_EQ(sounds_.playerDead, 1);
}

TEST_F(DamageTest, AHullFailedOutsideASettlingKillsAtTheNextUpdate) {
    // Written straight into the left sector, the value passes through no damage call, so it is
    // left to the update to notice it. The second update finds the same hull and must not play the
    // sound again.
    craft_->Hull()[3] = -1;
    UpdateAfter(20);
    EXPECT_TRUE(craft_->IsDead());
    UpdateAfter(20);
    EXPECT_EQ(sounds_.playerDead, 1);
}

TEST_F(DamageTest, APeersCopyFlashesTheScreenAndDiesWithItsSound) {
    CDirectPlayer* peer = CDirectPlayer::AttachPlayerObject("peer", "", 0x1234);
    ASSERT_NE(peer, nullptr);
    document_->RegisterPlayer(peer);
    // The hit is straight ahead of the peer, which starts where the local craft stands: the shield
    // takes 5 of the 10 and the other 5 bring the front hull from 1 to -4.
    peer->Shields() = {5, 100, 100, 100};
    peer->Hull() = {1, 200, 200, 200};
    peer->ApplyDamage(0, -100, 100, 10);
    EXPECT_TRUE(document_->HitFlash());
    EXPECT_TRUE(peer->IsDead());
    EXPECT_EQ(sounds_.playerDead, 1);
    EXPECT_FALSE(craft_->IsDead());
}

TEST_F(DamageTest, OnlyTheLocalCraftIsPushedAndABlastAtItsCentrePushesAlongX) {
    // A blast at the centre has no direction, so (10, 0, 0) is used and the division by the
    // distance stays defined. The shields share the 40, while the push uses all of it.
    craft_->ApplyBlastDamage(0, -100, 0, 40);
    EXPECT_EQ(craft_->Shields(), (Sectors{90, 90, 90, 90}));
    // 40 squared over the made-up distance of 10, along (10, 0, 0).
    EXPECT_FLOAT_EQ(craft_->State().velocity[0], 1600.0f);
    EXPECT_EQ(craft_->State().velocity[1], 0.0f);
    EXPECT_EQ(craft_->State().velocity[2], 0.0f);

    // Away from the blast: 15 damage at a distance of 65.
    craft_->State().velocity[0] = 0;
    // The push uses the damage left after the fall-off, 40 - (65 - 15) / 2 = 15. The blast lies
    // behind, so the craft is driven along +z.
    craft_->ApplyBlastDamage(0, -100, -65, 40);
    EXPECT_FLOAT_EQ(craft_->State().velocity[2], 225.0f);  // 15 squared over 65, times 65

    CDirectPlayer* peer = CDirectPlayer::AttachPlayerObject("peer", "", 0x1234);
    ASSERT_NE(peer, nullptr);
    document_->RegisterPlayer(peer);
    peer->ApplyBlastDamage(0, -100, 0, 40);
    EXPECT_EQ(peer->Shields(), (Sectors{90, 90, 90, 90}));
    EXPECT_EQ(peer->State().velocity[0], 0.0f);
}

TEST_F(DamageTest, TheDocumentsBlastAndHitReachEveryPlayer) {
    CDirectPlayer* peer = CDirectPlayer::AttachPlayerObject("peer", "", 0x1234);
    ASSERT_NE(peer, nullptr);
    document_->RegisterPlayer(peer);
    // Element 14 is the z of the position row. The peer still faces +z, so the blast at 150 is
    // ahead of the craft, sector 0, and behind the peer, sector 2.
    peer->State().matrix[14] = 300;            // at (0, -100, 300)
    document_->ApplyBlast(0, -100, 150, 100);  // a gap of 135 from each: 32.5
    EXPECT_FLOAT_EQ(craft_->Shields()[0], 67.5f);
    EXPECT_FLOAT_EQ(peer->Shields()[2], 67.5f);
    // 500 ms of the 5000 give 3.25, so 67.5 goes down to 64.25.
    document_->ApplyHit(0, -100, 150, 100, 500);  // a tenth of that
    EXPECT_FLOAT_EQ(craft_->Shields()[0], 64.25f);
    EXPECT_FLOAT_EQ(peer->Shields()[2], 64.25f);
    EXPECT_EQ(peer->State().velocity[2], 0.0f);
}

TEST_F(DamageTest, MovingFastAtMoreThan50UnitsOr2RadiansPerSecondInAnyComponent) {
    struct Case {
        int component;
        bool spin;
        float value;
        bool fast;
    };
    // The limits themselves are not fast and the sign does not matter: 50 and -50 are slow, 50.01
    // and -50.5 are fast.
    const Case cases[] = {
        {0, false, 50.0f, false},  {0, false, 50.01f, true}, {1, false, -50.5f, true},
        {2, false, -50.0f, false}, {2, false, 51.0f, true},  {0, true, 2.0f, false},
        {0, true, 2.01f, true},    {1, true, -2.5f, true},   {2, true, -2.0f, false},
        {2, true, 2.1f, true},
    };
    EXPECT_FALSE(craft_->IsMovingFast());
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message()
                     << c.component << (c.spin ? " spin " : " speed ") << c.value);
        PlayerState& s = craft_->State();
        // Both vectors are cleared so that a component left by the case before cannot exceed a
        // limit.
        std::fill(std::begin(s.velocity), std::end(s.velocity), 0.0f);
        std::fill(std::begin(s.spin), std::end(s.spin), 0.0f);
        (c.spin ? s.spin : s.velocity)[c.component] = c.value;
        EXPECT_EQ(craft_->IsMovingFast(), c.fast);
    }
}

}  // namespace
