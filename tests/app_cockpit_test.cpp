// The view's cockpit: the pictures a world must hold, the full and partial redraws, the
// cockpit's frame parts over the world, and the cockpit over a frame that is not 640 x 480.
#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>
#include <memory>
#include <string>

#include "app/game_view.h"
#include "engine/engine_data.h"
#include "engine/memory_pool.h"
#include "engine/palette.h"
#include "engine/texture.h"
#include "engine/texture_cache.h"
#include "game/game_document.h"
#include "game_world_fixture.h"
#include "platform/app.h"
#include "platform/clock.h"
#include "tools/texture_writer.h"

namespace {

const bool headless = setenv("SDL_VIDEODRIVER", "dummy", 1) == 0;

class CockpitTest : public ::testing::Test {
  protected:
    void SetUp() override {
        ASSERT_TRUE(headless);
        platform::SetTimeSource(&clock_);
    }
    void Open(const GameWorld& world = {}) {
        WriteGameWorld("WORLD.VLT", world);
        document_ = std::make_unique<CKelDoc>();
        view_ = std::make_unique<CKelView>(*document_, application_);
        ASSERT_TRUE(view_->OnCreate());
    }
    void TearDown() override {
        view_.reset();
        document_.reset();
        FreeEngineData();
        PoolShutdown();
        platform::SetTimeSource(nullptr);
    }
    uint8_t Pixel(int32_t x, int32_t y) const {
        const FrameSurface& s = view_->surface();
        return s.pixels[size_t(y) * size_t(s.width) + size_t(x)];
    }
    // The cockpit picture's pixel, the colour key where it is transparent.
    uint8_t CockpitPixel(int32_t x, int32_t y) const {
        Texture* cockpit = view_->m_overlays[0];
        return MakeTextureResident(cockpit)[size_t(y) * size_t(cockpit->width) + size_t(x)];
    }

    ScratchDirectory directory_;
    platform::ManualClock clock_{100000};
    platform::Application application_;
    std::unique_ptr<CKelDoc> document_;
    std::unique_ptr<CKelView> view_;
};

TEST_F(CockpitTest, AWorldWithoutAPictureEndsTheProgramWithItsText) {
    struct Case {
        const char* missing;
        const char* text;
    };
    const Case cases[] = {
        {"cockpit.bmp", "Error loading COCKPIT.BMP"},
        {"hands4.bmp", "Error loading HANDS\\?\\?\\.BMP"},
        {"lfire.bmp", "Error loading LFIRE.BMP"},
        {"rfire.bmp", "Error loading RFIRE.BMP"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.missing);
        GameWorld world;
        std::erase(world.overlayTextures, c.missing);
        WriteGameWorld("WORLD.VLT", world);
        EXPECT_EXIT(
            {
                CKelDoc document;
                CKelView view(document, application_);
            },
            ::testing::ExitedWithCode(1), std::string("Kel \\(stop\\): ") + c.text + " \\[OK\\]");
    }
}

TEST_F(CockpitTest, ABitmapFileKeepsItsOwnSize) {
    // Not in the archive: the file, 80 x 48, not a power of two on either side.
    BmpPicture picture;
    picture.width = 80;
    picture.height = 48;
    picture.colours = {{255, 0, 255}, {250, 200, 60}};
    picture.pixels.assign(80 * 48, 1);
    std::ofstream("cockpit.bmp", std::ios::binary) << BmpFileBytes(picture);
    GameWorld world;
    std::erase(world.overlayTextures, "cockpit.bmp");
    Open(world);
    ASSERT_NE(view_->m_overlays[0], nullptr);
    EXPECT_EQ(view_->m_overlays[0]->width, 80);
    EXPECT_EQ(view_->m_overlays[0]->height, 48);
    view_->AdvanceFrame();
    EXPECT_EQ(Pixel(79, 47), CockpitPixel(79, 47));
}

TEST_F(CockpitTest, TheCockpitIsDrawnWholeAfterAResetAndItsOpaquePartsLieOverTheWorld) {
    Open();
    const uint8_t key = uint8_t(MatchColour(255, 0, 255));
    EXPECT_EQ(view_->CockpitPose(), 0);
    view_->AdvanceFrame();
    EXPECT_EQ(view_->CockpitPose(), 5);
    // The picture's opaque pixels over the world's rows, its keyed pixels show the world.
    int opaque = 0, keyed = 0;
    for (int32_t y = 0; y < 32; ++y) {
        for (int32_t x = 0; x < 32; ++x) {
            if (CockpitPixel(x, y) == key) {
                keyed += Pixel(x, y) != key;
            } else {
                opaque += 1;
                EXPECT_EQ(Pixel(x, y), CockpitPixel(x, y));
            }
        }
    }
    EXPECT_GT(opaque, 0);
    EXPECT_GT(keyed, 0);

    // A hand pose leaves the picture alone; the neutral pose restores only the panel's centre.
    document_->SetHandPose(4);
    view_->AdvanceFrame();
    EXPECT_EQ(view_->CockpitPose(), 4);
    document_->SetHandPose(5);
    view_->AdvanceFrame();
    EXPECT_EQ(view_->CockpitPose(), 5);

    // Off: nothing is drawn and the next switch-on draws it whole.
    view_->m_bCockpit = 0;
    view_->AdvanceFrame();
    EXPECT_EQ(view_->CockpitPose(), 0);
    view_->m_bCockpit = 1;
    view_->AdvanceFrame();
    EXPECT_EQ(view_->CockpitPose(), 5);
    // The radar switch redraws it too.
    view_->OnOptionsRadar();
    EXPECT_EQ(view_->CockpitPose(), 0);
    EXPECT_TRUE(document_->RadarShown());
}

TEST_F(CockpitTest, TheCockpitOverASmallerFrameIsCutToIt) {
    Open();
    view_->m_bCockpit = 0;
    view_->OnSize({320, 240}, false);
    ASSERT_EQ(view_->surface().width, 320);
    // Switched on in a window whose size handler keeps the frame.
    view_->m_bCockpit = 1;
    view_->OnOptionsRadar();
    view_->AdvanceFrame();
    EXPECT_EQ(Pixel(8, 0), CockpitPixel(8, 0));
    EXPECT_EQ(view_->surface().pixels.size(), size_t(320 * 240));
}

TEST_F(CockpitTest, RadarZoomStaysWithinItsBoundsAndOnlyWhileTheRadarIsOn) {
    Open();
    view_->OnOptionsRadarZoomIn();
    EXPECT_FLOAT_EQ(document_->RadarScale(), 0.03f);
    view_->OnOptionsRadar();
    int steps = 0;
    while (document_->RadarScale() < 0.3f && steps < 100) {
        view_->OnOptionsRadarZoomIn();
        ++steps;
    }
    EXPECT_EQ(steps, 22);
    view_->OnOptionsRadarZoomIn();
    EXPECT_EQ(document_->RadarScale(), 0.3f);
    while (document_->RadarScale() > 0.03f)
        view_->OnOptionsRadarZoomOut();
    for (steps = 0; document_->RadarScale() > 0.0002f && steps < 200; ++steps) {
        view_->OnOptionsRadarZoomOut();
    }
    EXPECT_GT(steps, 40);
    EXPECT_EQ(document_->RadarScale(), 0.0002f);
}

}  // namespace
