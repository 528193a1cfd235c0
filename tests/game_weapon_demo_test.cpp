// Missiles in the demo world: one fired at a wall explodes at it and its blast hurts a craft near
// by; a peer's copy ends at the same wall without an explosion of its own.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <filesystem>

#include "engine/collision.h"
#include "engine/engine_data.h"
#include "engine/matrix.h"
#include "engine/memory_pool.h"
#include "engine/random.h"
#include "game/direct_player.h"
#include "game/game_document.h"
#include "game/missile_object.h"
#include "game/object_data.h"
#include "game/object_manager.h"
#include "game/sprite_object.h"
#include "demo_game_fixture.h"
#include "platform/clock.h"
#include "render/render_view.h"

namespace {

class DemoMissileTest : public DemoGameTest {
  protected:
    void SetUp() override {
        DemoGameTest::SetUp();
        if (HasFatalFailure()) return;
        // The wall straight ahead of the start.
        wall_ = start_ + Vec3{0, 0, 5000};
        ASSERT_EQ(RayCastWorld(document_->World(), start_.x, start_.y, start_.z, wall_.x, wall_.y,
                               wall_.z),
                  1);
        ASSERT_GT(wall_.z - start_.z, 100.0f);
        // The craft 45 units short of it, on the missile's path, watching.
        const Vec3 near = wall_ - Vec3{0, 0, 45};
        PlaceCraft(near);
        SetMatrixRow(view_.CameraMatrix, 3, -near);
    }

    Vec3 wall_{};
};

TEST_F(DemoMissileTest, AMissileExplodesAtTheWallAndItsBlastHurtsTheCraftNearBy) {
    const CMissileObject* missile = document_->CreateMissile(0, start_, {0, 0, 350});
    ASSERT_NE(missile, nullptr);
    RunUntilGone(missile);
    std::vector<const CGameObject*> explosions;
    for (const CGameObject* object : TheObjectManager->Objects()) {
        if (object->TypeId() == ID_HMEXPLOSION) explosions.push_back(object);
    }
    ASSERT_EQ(explosions.size(), 1u);
    const Vec3 at = static_cast<const CSpriteObject*>(explosions[0])->Position();
    // At the wall, moved half its size towards the eye.
    EXPECT_LT(Distance(at, wall_), 30.0f);
    EXPECT_LT(Shields(), 400.0f);
}

TEST_F(DemoMissileTest, APeersCopyEndsAtTheWallWithoutAnExplosion) {
    MissileDataMessage record;
    record.header = {ID_HMISSILE, 0, 0x4D000001, OBJECTDATA_CREATE};
    record.position = start_;
    record.velocity = {0, 0, 350};
    const CMissileObject* copy = document_->CreateMissileCopy(0x5555, record);
    ASSERT_NE(copy, nullptr);
    Vec3 last{};
    const auto& objects = TheObjectManager->Objects();
    for (int pass = 0; pass < 500 && !objects.empty(); ++pass) {
        last = copy->Position();
        TheObjectManager->UpdateAll(20);
    }
    EXPECT_TRUE(objects.empty());
    EXPECT_LT(Distance(last, wall_), 30.0f);
    EXPECT_EQ(Shields(), 400.0f);
}

}  // namespace
