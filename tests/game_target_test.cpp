// The targets: the lock's colours, sound and the homing missile it lets fire, the Tab order of
// the map, targets that leave the screen or the game, the marker's size and the screen's edge.
#include <algorithm>
#include <cstring>
#include <string>
#include <vector>

#include "engine/matrix.h"
#include "engine/palette.h"
#include "game/direct_player.h"
#include "game/missile_object.h"
#include "game/object_manager.h"
#include "game_weapon_fixture.h"

namespace {

using Heard = std::vector<std::string>;

constexpr int32_t kWidth = 320, kHeight = 240;

class TargetTest : public WeaponTest {
  protected:
    void SetUp() override {
        WeaponTest::SetUp();
        frame_.assign(size_t(kWidth) * kHeight, 0);
        renderView_.width = kWidth;
        renderView_.height = kHeight;
        renderView_.zoom = 1.0f;
        renderView_.projectionScale = 0.6f * kWidth;  // 192: a point 192 ahead moves 1 per unit
        renderView_.frameBuffer = frame_.data();
        renderView_.firstRow = frame_.data();
        renderView_.rowStride = kWidth;
        eye_ = MatrixRow(craft_->State().matrix, 3);
        PlaceEye(eye_);
        document_->SelectedPrimary() = kPrimaryHMissile;
    }
    // A point seen dx pixels right of and dy below the centre at depth 192.
    Vec3 Ahead(float dx, float dy = 0) const { return eye_ + Vec3{dx, dy, 192}; }
    void Update() {
        std::fill(frame_.begin(), frame_.end(), 0);
        document_->UpdateTargets();
    }
    size_t Pixels(int32_t colour) const {
        return size_t(std::count(frame_.begin(), frame_.end(), uint8_t(colour)));
    }
    std::vector<TargetKey> Keys() const { return document_->Targets().Keys(); }

    std::vector<uint8_t> frame_;
    Vec3 eye_{};
};

TEST_F(TargetTest, HoldingATargetTurnsItsMarkerRedLocksItOnceAndLetsTheHomingMissileFire) {
    const int32_t green = MatchColour(64, 255, 64), yellow = MatchColour(255, 255, 0),
                  red = MatchColour(255, 32, 32);
    ASSERT_NE(green, yellow);
    ASSERT_NE(yellow, red);
    struct Case {
        uint32_t held;  // ms since the lock began
        int32_t colour;
        int32_t locked;
        Heard heard;  // the update's and then a shot's
    };
    const Case cases[] = {
        {200, green, 0, {"notify"}},       {201, yellow, 0, {"notify"}},
        {250, yellow, 0, {"notify"}},      {300, yellow, 0, {"notify"}},
        {301, red, 1, {"lock", "launch"}},
    };
    const TargetKey key = PlayerTargetKey(0x6000);
    ASSERT_NE(AddPeer(0x6000, Ahead(0)), nullptr);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.held);
        document_->SelectedPrimary() = 0;
        Update();  // empties the map
        ASSERT_TRUE(Keys().empty());
        document_->SelectedPrimary() = kPrimaryHMissile;
        clock_.Advance(10000);  // past any earlier shot's cool-down
        const uint32_t start = platform::SystemTime();
        Update();
        ASSERT_EQ(document_->CurrentTarget(), key);
        EXPECT_EQ(document_->Targets().Find(key)->lockStart, start - 1);
        EXPECT_GT(Pixels(green), 0u);
        clock_.Set(start - 1 + c.held);
        Update();
        EXPECT_GT(Pixels(c.colour), 0u);
        EXPECT_EQ(document_->Targets().Find(key)->locked, c.locked);
        // One more frame: the lock sound is not played again.
        Update();
        const size_t missiles = Held<CMissileObject>(ID_HMISSILE).size();
        document_->FireWeapons();
        EXPECT_EQ(sounds_.Take(), c.heard);
        EXPECT_EQ(document_->LastFireTime(kPrimaryHMissile), platform::SystemTime());
        const auto held = Held<CMissileObject>(ID_HMISSILE);
        ASSERT_EQ(held.size(), missiles + (c.locked ? 1 : 0));
        if (c.locked) {
            const auto made = std::find_if(held.begin(), held.end(),
                                           [&](CMissileObject* m) { return m->Target() == key; });
            EXPECT_NE(made, held.end());
        }
    }
}

TEST_F(TargetTest, TabWalksTheMapBucketByBucketNewestFirst) {
    FakeAliens aliens;
    // Buckets 0, 1 and 2 by (id / 16) mod 17.
    aliens.aliens = {{16, Ahead(-40)}, {272, Ahead(-20)}, {32, Ahead(20)}};
    TheAlienManager = &aliens;
    ASSERT_NE(AddPeer(0x6000, Ahead(40)), nullptr);
    ASSERT_NE(AddPeer(0x6010, Ahead(60)), nullptr);
    Update();
    const std::vector<TargetKey> order = {AlienTargetKey(272), PlayerTargetKey(0x6010),
                                          PlayerTargetKey(0x6000), AlienTargetKey(16),
                                          AlienTargetKey(32)};
    ASSERT_EQ(Keys(), order);
    EXPECT_EQ(document_->CurrentTarget(), order[0]);
    for (size_t i = 1; i <= order.size(); ++i) {
        document_->SelectNextTarget();
        const TargetKey current = order[i % order.size()];
        EXPECT_EQ(document_->CurrentTarget(), current);
        // The new target's lock starts with the next frame: a shot before it is refused.
        EXPECT_EQ(document_->Targets().Find(current)->lockStart, 0u);
        Update();
        EXPECT_NE(document_->Targets().Find(current)->lockStart, 0u);
    }
}

TEST_F(TargetTest, TargetsLeavingTheScreenOrTheGameLeaveTheMap) {
    FakeAliens aliens;
    aliens.aliens = {{16, Ahead(-40)}};
    TheAlienManager = &aliens;
    CDirectPlayer* peer = AddPeer(0x6000, Ahead(40));
    ASSERT_NE(peer, nullptr);
    Update();
    ASSERT_EQ(Keys(), (std::vector{PlayerTargetKey(0x6000), AlienTargetKey(16)}));
    document_->SelectNextTarget();
    ASSERT_EQ(document_->CurrentTarget(), AlienTargetKey(16));

    // The current target behind the craft: the first in map order takes its place.
    aliens.aliens[0].position = eye_ + Vec3{0, 0, -100};
    Update();
    EXPECT_EQ(Keys(), std::vector{PlayerTargetKey(0x6000)});
    EXPECT_EQ(document_->CurrentTarget(), PlayerTargetKey(0x6000));
    // With one entry Tab changes nothing.
    document_->SelectNextTarget();
    EXPECT_EQ(document_->CurrentTarget(), PlayerTargetKey(0x6000));

    // Both deleted between frames: the alien by its manager, the peer with its session.
    aliens.aliens[0].position = Ahead(-40);
    Update();
    ASSERT_EQ(Keys().size(), 2u);
    aliens.aliens.clear();
    delete peer;
    Update();
    EXPECT_TRUE(Keys().empty());
    EXPECT_EQ(document_->CurrentTarget(), 0u);
}

TEST_F(TargetTest, TheScreenTestIncludesTheRightAndBottomEdges) {
    struct Case {
        float dx, dy;
        int32_t on;
    };
    const Case cases[] = {
        {0, 0, 1},    {160, 0, 1}, {161, 0, 0}, {-160, 0, 1},
        {-161, 0, 0}, {0, 120, 1}, {0, 121, 0}, {0, -121, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::to_string(c.dx) + ", " + std::to_string(c.dy));
        const Vec3 p = Ahead(c.dx, c.dy);
        EXPECT_EQ(document_->IsOnScreen(p.x, p.y, p.z), c.on);
    }
    // Behind a wall of the room.
    const Vec3 outside = eye_ + Vec3{0, 0, 2 * kWeaponRoomHalf};
    EXPECT_EQ(document_->IsOnScreen(outside.x, outside.y, outside.z), 0);
}

TEST(TargetMarker, SizesFollowTheDistanceWithinTheirLimits) {
    struct Case {
        float distance;
        int32_t diamond, tick;
    };
    const Case cases[] = {{50, 80, 6},   {100, 80, 6},  {101, 79, 5}, {200, 40, 3},
                          {1000, 10, 3}, {5000, 10, 3}, {0, 80, 6}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.distance);
        const MarkerSize size = MarkerSizeAt(c.distance);
        EXPECT_EQ(size.diamond, c.diamond);
        EXPECT_EQ(size.tick, c.tick);
    }
}

}  // namespace
