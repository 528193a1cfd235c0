// Sprites drawn in the demo world: a square the view looks at shows in the frame, wherever the
// BSP puts its fragments.
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <vector>

#include "engine/engine_data.h"
#include "engine/matrix.h"
#include "engine/memory_pool.h"
#include "game/game_document.h"
#include "game/sprite_object.h"
#include "game_world_fixture.h"
#include "platform/clock.h"
#include "render/render_frame.h"
#include "render/render_view.h"

namespace {

const bool headless = setenv("SDL_VIDEODRIVER", "dummy", 1) == 0;

class DemoSpriteTest : public ::testing::Test {
  protected:
    void SetUp() override {
        ASSERT_TRUE(headless);
        platform::SetTimeSource(&clock_);
        std::filesystem::copy_file(QUELLMARK_DEMO_WORLD, "WORLD.VLT");
        document_ = std::make_unique<CKelDoc>();
        ASSERT_TRUE(document_->OnNewDocument());
        view_.width = kWidth;
        view_.height = kHeight;
        view_.frameBuffer = view_.firstRow = frame_.data();
        view_.rowStride = kWidth;
        view_.projectionScale = 0.6f * kWidth;
        // The start, looking along +z.
        SetIdentity(view_.CameraMatrix);
        SetMatrixRow(view_.CameraMatrix, 3, {0, 100, 0});
        document_->SetActiveView(nullptr, &view_);
    }
    void TearDown() override {
        document_.reset();
        platform::SetTimeSource(nullptr);
        FreeEngineData();
        PoolShutdown();
    }
    // The pixels that differ from the frame drawn without the sprite.
    int Changed(const std::vector<uint8_t>& before) const {
        int n = 0;
        for (size_t i = 0; i < frame_.size(); ++i)
            n += frame_[i] != before[i];
        return n;
    }

    static constexpr int32_t kWidth = 320, kHeight = 240;
    ScratchDirectory directory_;
    platform::ManualClock clock_{100000};
    std::unique_ptr<CKelDoc> document_;
    std::vector<uint8_t> frame_ = std::vector<uint8_t>(kWidth * kHeight);
    RenderView view_;
};

TEST_F(DemoSpriteTest, AnExplosionAheadOfTheStartIsDrawn) {
    RenderFrame(document_->World(), view_);
    const std::vector<uint8_t> hangar = frame_;
    for (const float ahead : {50.0f, 120.0f}) {
        SCOPED_TRACE(ahead);
        SmallExplosion explosion(0, 1, 0, -100, ahead);
        ASSERT_TRUE(explosion.IsActive());
        RenderFrame(document_->World(), view_);
        // The first frame of the burst, small in the middle of its square.
        EXPECT_GT(Changed(hangar), 50);
        EXPECT_NE(frame_[kHeight / 2 * kWidth + kWidth / 2],
                  hangar[kHeight / 2 * kWidth + kWidth / 2]);
    }
    RenderFrame(document_->World(), view_);
    EXPECT_EQ(Changed(hangar), 0);
}

}  // namespace
