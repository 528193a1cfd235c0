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
#include "game_world_fixture.h"
#include "platform/clock.h"
#include "render/render_view.h"

namespace {

const bool headless = setenv("SDL_VIDEODRIVER", "dummy", 1) == 0;

float Distance(Vec3 a, Vec3 b) {
    const Vec3 d = a - b;
    return std::sqrt(Dot(d, d));
}

class DemoMissileTest : public ::testing::Test {
  protected:
    void SetUp() override {
        ASSERT_TRUE(headless);
        platform::SetTimeSource(&clock_);
        SeedRandom(7);
        std::filesystem::copy_file(QUELLMARK_DEMO_WORLD, "WORLD.VLT");
        document_ = std::make_unique<CKelDoc>();
        ASSERT_TRUE(document_->OnNewDocument());
        craft_ = document_->LocalPlayer();
        ASSERT_NE(craft_, nullptr);
        document_->SetActiveView(nullptr, &view_);
        // The wall straight ahead of the start.
        wall_ = start_ + Vec3{0, 0, 5000};
        ASSERT_EQ(RayCastWorld(document_->World(), start_.x, start_.y, start_.z, wall_.x, wall_.y,
                               wall_.z),
                  1);
        ASSERT_GT(wall_.z - start_.z, 100.0f);
        // The craft 45 units short of it, on the missile's path, watching.
        const Vec3 near = wall_ - Vec3{0, 0, 45};
        SetMatrixRow(craft_->State().matrix, 3, near);
        SetIdentity(view_.CameraMatrix);
        SetMatrixRow(view_.CameraMatrix, 3, -near);
    }
    void TearDown() override {
        document_.reset();
        platform::SetTimeSource(nullptr);
        FreeEngineData();
        PoolShutdown();
    }
    float Shields() const {
        float sum = 0;
        for (const float s : craft_->Shields())
            sum += s;
        return sum;
    }
    // Passes until the missile is gone.
    void Fly(const CMissileObject* missile) {
        const auto& objects = TheObjectManager->Objects();
        for (int pass = 0; pass < 500; ++pass) {
            if (std::find(objects.begin(), objects.end(), missile) == objects.end()) return;
            TheObjectManager->UpdateAll(20);
        }
        FAIL() << "the missile flew on";
    }

    ScratchDirectory directory_;
    platform::ManualClock clock_{100000};
    std::unique_ptr<CKelDoc> document_;
    RenderView view_{};
    CDirectPlayer* craft_ = nullptr;
    const Vec3 start_{0, -100, 0};
    Vec3 wall_{};
};

TEST_F(DemoMissileTest, AMissileExplodesAtTheWallAndItsBlastHurtsTheCraftNearBy) {
    const CMissileObject* missile = document_->CreateMissile(0, start_, {0, 0, 350});
    ASSERT_NE(missile, nullptr);
    Fly(missile);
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
