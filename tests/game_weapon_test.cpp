// The player's weapons: the primary weapons' cool-downs and refusals on Space, the homing
// missile without a lock, the seeking salvo, the gun's two rays with their marks and sounds,
// and the target positions.
#include <cmath>
#include <string>
#include <vector>

#include "engine/matrix.h"
#include "game/direct_player.h"
#include "game/object_manager.h"
#include "game_weapon_fixture.h"

namespace {

using Heard = std::vector<std::string>;

class FireTest : public WeaponTest {
  protected:
    // Shields at zero and hull at 1 in each sector let a single damage of 100 at the craft's
    // centre kill it. The sounds heard so far are then dropped, so that a later check for silence
    // covers only what follows the death.
    void Kill() {
        craft_->Shields() = {0, 0, 0, 0};
        craft_->Hull() = {1, 1, 1, 1};
        craft_->ApplyDamage(0, -100, 0, 100);
        ASSERT_TRUE(craft_->IsDead());
        sounds_.Take();
    }
    size_t Count(uint16_t typeId) const { return Held<CGameObject>(typeId).size(); }
};

TEST_F(FireTest, EachSelectedWeaponFiresAgainstItsOwnCoolDown) {
    struct Press {
        uint32_t after;  // ms since the first press
        Heard heard;
        size_t missiles, seekers;  // made by the press
    };
    struct Case {
        const char* what;
        uint8_t selected;
        std::vector<Press> presses;
    };
    const Case cases[] = {
        {"the missile after 400 and 401 ms",
         kPrimaryMissile,
         {{0, {"launch"}, 1, 0}, {400, {"notify"}, 0, 0}, {401, {"launch"}, 1, 0}}},
        // No target can be locked yet: the homing missile is refused, its cool-down starts.
        {"missile and homing missile",
         kPrimaryMissile | kPrimaryHMissile,
         {{0, {"launch", "notify"}, 1, 0},
          {800, {"launch", "notify"}, 1, 0},
          {801, {"notify", "notify"}, 0, 0},
          {1202, {"launch", "notify"}, 1, 0}}},
        {"the seeking salvo",
         kPrimarySeekMissile,
         {{0, {"launch"}, 0, 3}, {2400, {"notify"}, 0, 0}, {2401, {"launch"}, 0, 3}}},
    };
    // The manager is not updated in this test, so no missile flies or ends between presses, and
    // the difference in the counts is exactly what one press made.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        document_->SelectedPrimary() = c.selected;
        // Well past any earlier shot.
        clock_.Advance(10000);
        // The start is read after the clock has moved on, as the press times count from it. 10000
        // ms is longer than the longest cool-down here, the salvo's 2400.
        const uint32_t start = platform::SystemTime();
        for (const Press& press : c.presses) {
            SCOPED_TRACE(press.after);
            clock_.Set(start + press.after);
            const size_t missiles = Count(ID_HMISSILE), seekers = Count(ID_SEEKMISSILE);
            document_->FireWeapons();
            EXPECT_EQ(sounds_.Take(), press.heard);
            EXPECT_EQ(Count(ID_HMISSILE) - missiles, press.missiles);
            EXPECT_EQ(Count(ID_SEEKMISSILE) - seekers, press.seekers);
        }
        // Traced for the homing missile: refused without a lock at 0, it starts its cool-down. At
        // 800 it is still cooling, and that refusal leaves the time alone. At 801 the cool-down is
        // over, the missing lock refuses it again, and the time becomes start + 801. The press at
        // 1202 falls within the new cool-down and changes nothing.
        if (c.selected & kPrimaryHMissile) {
            EXPECT_EQ(document_->LastFireTime(kPrimaryHMissile), start + 801);
        }
    }
}

TEST_F(FireTest, TheLaunchersPlaceTheirMissilesOnTheCraftsAxes) {
    // The craft turned to look along +x, with +z on its left... its right is -z.
    float* m = craft_->State().matrix;
    SetMatrixRow(m, 0, {0, 0, -1});
    SetMatrixRow(m, 2, {1, 0, 0});
    MoveCraft({100, -100, 50});
    document_->SelectedPrimary() = kPrimaryMissile | kPrimarySeekMissile;
    document_->FireWeapons();
    const auto missiles = Held<CMissileObject>(ID_HMISSILE);
    ASSERT_EQ(missiles.size(), 1u);
    // From the craft at (100, -100, 50) the missile starts 22 along the forward row, now +x, and 8
    // along the middle row, which was left as +y. Its speed of 350 follows the forward row.
    const Vec3 p = missiles[0]->Position(), v = missiles[0]->Velocity();
    EXPECT_EQ(p.x, 122.0f);
    EXPECT_EQ(p.y, -92.0f);
    EXPECT_EQ(p.z, 50.0f);
    EXPECT_EQ(v.x, 350.0f);
    const auto seekers = Held<CMissileObject>(ID_SEEKMISSILE);
    ASSERT_EQ(seekers.size(), 3u);
    // The salvo fans out along the right row, here -z. Sides -1, 0 and 1 start at z = 65, 50 and
    // 35 and drift along z at 35, 0 and -35, so the outer two move away from the middle one.
    for (int i = 0; i < 3; ++i) {
        const float side = float(i - 1);
        EXPECT_FLOAT_EQ(seekers[size_t(i)]->Position().z, 50.0f - 15.0f * side);
        EXPECT_FLOAT_EQ(seekers[size_t(i)]->Velocity().z, -35.0f * side);
        EXPECT_FLOAT_EQ(seekers[size_t(i)]->Position().x, 122.0f);
    }
    // A ship's launch: 15 ahead without the near flag.
    const CMissileObject* launched =
        document_->LaunchHMissile(0, PlayerTargetKey(craft_->Id()), m, false);
    ASSERT_NE(launched, nullptr);
    EXPECT_EQ(launched->Position().x, 115.0f);
    EXPECT_EQ(launched->Target(), PlayerTargetKey(craft_->Id()));
}

TEST_F(FireTest, ADeadOrMissingPlayerFiresNothing) {
    document_->SelectedPrimary() = kPrimaryMissile | kPrimaryHMissile | kPrimarySeekMissile;
    Kill();
    // A dead player's press is ignored altogether: there is no refusal sound, and the last fire
    // time stays 0, so no cool-down starts.
    document_->FireWeapons();
    EXPECT_EQ(document_->FireGun(), 0);
    EXPECT_TRUE(sounds_.Take().empty());
    EXPECT_TRUE(TheObjectManager->Objects().empty());
    EXPECT_EQ(document_->LastFireTime(kPrimaryMissile), 0u);
    // This takes away the object craft_ points to, so craft_ must not be used in the rest of the
    // test.
    document_->DeleteLocalPlayer();
    document_->FireWeapons();
    EXPECT_EQ(document_->FireGun(), 0);
    EXPECT_TRUE(sounds_.Take().empty());
    EXPECT_TRUE(TheObjectManager->Objects().empty());
}

TEST_F(FireTest, BothRaysHitTheFirstWallAndLeaveMarks) {
    // Looking along +z at the wall 3000 ahead.
    ASSERT_EQ(document_->FireGun(), 1);
    EXPECT_EQ(sounds_.Take(), Heard{"guns"});
    const auto marks = Held<CSpriteObject>(ID_BULLETMARK);
    ASSERT_EQ(marks.size(), 2u);
    // A bullet mark of size 1.4 is shown 0.7 towards the eye, so it may lie slightly off the wall;
    // the tolerance of 1 covers that.
    for (const CSpriteObject* mark : marks) {
        EXPECT_NEAR(mark->Position().z, kWeaponRoomHalf, 1.0f);
        // Spread at most 0.02 of the way to the right and up.
        EXPECT_GE(mark->Position().y, -99.0f);
        // The rays start 1 above the craft's centre, at y = -99. The limit allows for a way of
        // 5000, giving -99 + 100 = 1, while at the wall, 3000 away, a spread of 0.02 reaches only
        // about -39.
        EXPECT_LE(mark->Position().y, -99.0f + 0.02f * 5000.0f);
    }
    EXPECT_LT(marks[0]->Position().x, marks[1]->Position().x);
}

TEST_F(FireTest, TwoMissesStillSoundAndAGunNotSelectedDoesNotFire) {
    // Outside the room, facing away from it.
    MoveCraft({0, -100, 3100});
    // The result says that the gun fired, not that it hit: both rays miss here and it is still 1.
    ASSERT_EQ(document_->FireGun(), 1);
    EXPECT_EQ(sounds_.Take(), Heard{"guns"});
    EXPECT_TRUE(TheObjectManager->Objects().empty());
    document_->SelectedSecondary() = 0;
    EXPECT_EQ(document_->FireGun(), 0);
    EXPECT_TRUE(sounds_.Take().empty());
}

TEST_F(FireTest, APlayerInTheLineOfFireIsHurtOnlyByTheMarksBlasts) {
    FakeAliens aliens;
    struct Case {
        bool withAliens;
    };
    for (const Case c : {Case{false}, Case{true}}) {
        SCOPED_TRACE(c.withAliens);
        TheAlienManager = c.withAliens ? &aliens : nullptr;
        PlaceEye({0, -100, 0});
        // The peer's y of -99 is the height the rays start at, so they meet its ship near the
        // middle. Each case uses its own id, 0x4444 and then 0x4445.
        CDirectPlayer* peer = AddPeer(0x4444 + uint32_t(c.withAliens), {0, -99, 200});
        ASSERT_NE(peer, nullptr);
        // The four sectors are summed, 400 when full, so the check does not depend on which of
        // them the blasts reach.
        const auto shields = [&] {
            float sum = 0;
            for (const float s : peer->Shields())
                sum += s;
            return sum;
        };
        // As large as its ship's sphere, so that a mark on the sphere is within reach.
        peer->State().radius = CKelDoc::kShipCollisionRadius;
        ASSERT_EQ(document_->FireGun(), 1);
        const auto marks = Held<CSpriteObject>(ID_BULLETMARK);
        ASSERT_EQ(marks.size(), 2u);
        // Both on the ship's sphere in front of it, where the marks' timed blasts reach it.
        for (const CSpriteObject* mark : marks)
            EXPECT_NEAR(mark->Position().z, 200.0f - 16.0f, 2.0f);
        TheObjectManager->UpdateAll(30);
        EXPECT_LT(shields(), 400.0f);
        // With an alien manager present, each of the two rays reports the ship it struck, even
        // though that ship is a player's. Without one the shot still has to work, and there is
        // nobody to report to.
        if (c.withAliens) {
            ASSERT_EQ(aliens.hits.size(), 2u);
            for (const FakeAliens::Hit& hit : aliens.hits) {
                EXPECT_EQ(hit.instance, peer->ShipInstance());
                EXPECT_GE(hit.amount, 1.0f);
                EXPECT_LE(hit.amount, 1.2f);
            }
        }
        delete peer;
        // The marks of this case have to go, or the next case would count four instead of two. The
        // list is read afresh on each turn because Remove changes it.
        while (!TheObjectManager->Objects().empty())
            TheObjectManager->Remove(TheObjectManager->Objects().front());
    }
}

TEST_F(FireTest, TargetPositionsOfPlayersAndAliens) {
    AddPeer(0x6000, {10, 20, 30});
    struct Case {
        const char* what;
        TargetKey key;
        bool withAliens;
        int32_t found;
        Vec3 point;
    };
    const Case cases[] = {
        {"a peer", PlayerTargetKey(0x6000), false, 1, {10, 20, 30}},
        {"the local player", PlayerTargetKey(craft_->Id()), false, 1, {0, -100, 0}},
        {"an unknown player", PlayerTargetKey(0x6001), false, 0, {}},
        {"an alien without enemies", AlienTargetKey(0x4D000010), false, 0, {}},
        {"an alien", AlienTargetKey(0x4D000010), true, 1, {5, 6, 7}},
        {"an alien that is gone", AlienTargetKey(0x4D000011), true, 0, {}},
    };
    FakeAliens aliens;
    // Only this one alien exists, so the key ending in 11 stands for an alien that has gone. The
    // case without enemies leaves TheAlienManager null, and the lookup then has to return 0.
    aliens.aliens = {{0x4D000010, {5, 6, 7}}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        TheAlienManager = c.withAliens ? &aliens : nullptr;
        Vec3 p{-1, -1, -1};
        EXPECT_EQ(document_->GetTargetPosition(c.key, &p.x, &p.y, &p.z), c.found);
        // The point is compared only when a target was found; what p holds after a failed lookup
        // is left open.
        if (c.found) {
            EXPECT_EQ(p.x, c.point.x);
            EXPECT_EQ(p.y, c.point.y);
            EXPECT_EQ(p.z, c.point.z);
        }
    }
}

}  // namespace
