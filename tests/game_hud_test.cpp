// The HUD: the shield bars and hull sectors, the weapon icons and the ready light, the radar's
// refresh, its dots for the aliens' heights and the missiles, and frames of every size.
#include <algorithm>
#include <cmath>
#include <string>
#include <vector>

#include "engine/matrix.h"
#include "engine/palette.h"
#include "game/direct_player.h"
#include "game/hud.h"
#include "game/hud_art.h"
#include "game/radar_ring.h"
#include "game_weapon_fixture.h"

namespace {

class HudTest : public WeaponTest {
  protected:
    void SetUp() override {
        WeaponTest::SetUp();
        // Looking along +z, so that the radar's up is +z and its right +x.
        float* m = craft_->State().matrix;
        SetIdentity(m);
        SetMatrixRow(m, 3, {0, -100, 0});
        document_->ToggleRadar();
    }
    // A frame of the size filled with 1, with guard bytes after it.
    void Frame(int32_t width, int32_t height) {
        width_ = width;
        height_ = height;
        frame_.assign(size_t(width) * size_t(height) + kGuard, 1);
    }
    void Draw() { document_->DrawHUD(frame_.data(), width_, height_); }
    int32_t At(int32_t x, int32_t y) const {
        return frame_[size_t(y) * size_t(width_) + size_t(x)];
    }
    int32_t Radar(int32_t row, int32_t column) const {
        return document_->RadarPicture()[size_t(row) * CKelDoc::kRadarSide + size_t(column)];
    }
    // The first pixel of the ship icon in the sector.
    static std::pair<int32_t, int32_t> IconPixel(uint8_t sector) {
        const auto at = std::find(kShipIcon.begin(), kShipIcon.end(), sector);
        const int32_t i = int32_t(at - kShipIcon.begin());
        return {i % kShipIconSide, i / kShipIconSide};
    }
    static std::pair<int32_t, int32_t> MaskPixel(int mask) {
        const auto& m = kHudMasks[size_t(mask)];
        const int32_t i =
            int32_t(std::find_if(m.begin(), m.end(), [](uint8_t b) { return b; }) - m.begin());
        return {i % kMaskSide, i / kMaskSide};
    }

    static constexpr size_t kGuard = 64;
    std::vector<uint8_t> frame_;
    int32_t width_ = 0, height_ = 0;
};

// A mask laid over a frame pixel by pixel, as DrawMask must lay it: set bytes take the colour
// where they fall inside the frame, everything else stays.
TEST(HudMaskTest, MasksCutToTheFrameAtEveryEdge) {
    constexpr int32_t kWidth = 40, kHeight = 30;
    const struct {
        int32_t maskWidth, maskHeight, x, y;
    } cases[] = {
        {26, 26, 3, 2},    {26, 26, -5, -7},  {26, 26, 20, 10},   {16, 16, 24, 14},
        {16, 16, 25, 0},   {16, 16, -1, 29},  {5, 3, 36, 28},     {33, 4, -8, 5},
        {48, 34, -4, -2},  {16, 16, 40, 0},   {16, 16, -16, 0},   {16, 16, 0, 30},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::to_string(c.maskWidth) + " at " + std::to_string(c.x) + ", " +
                     std::to_string(c.y));
        std::vector<uint8_t> mask(size_t(c.maskWidth) * size_t(c.maskHeight));
        for (size_t i = 0; i < mask.size(); ++i)
            mask[i] = uint8_t((i * 7 + i / 5) % 3 == 0 ? 0 : i % 4 + 1);
        std::vector<uint8_t> frame(size_t(kWidth) * kHeight + 64), expected;
        for (size_t i = 0; i < frame.size(); ++i)
            frame[i] = uint8_t(i * 13);
        expected = frame;
        for (int32_t row = 0; row < c.maskHeight; ++row) {
            for (int32_t column = 0; column < c.maskWidth; ++column) {
                const int32_t x = c.x + column, y = c.y + row;
                if (x < 0 || x >= kWidth || y < 0 || y >= kHeight) continue;
                if (mask[size_t(row) * size_t(c.maskWidth) + size_t(column)]) {
                    expected[size_t(y) * kWidth + size_t(x)] = 200;
                }
            }
        }
        DrawMask(frame.data(), kWidth, kHeight, mask.data(), c.maskWidth, c.maskHeight, c.x, c.y,
                 200);
        EXPECT_EQ(frame, expected);
    }
}

TEST_F(HudTest, ShieldBarsHullSectorsAndWeaponIconsTakeTheirColoursAndPlaces) {
    const int32_t black = MatchColour(0, 0, 0), green = MatchColour(0, 224, 0),
                  red = MatchColour(255, 0, 0), yellow = MatchColour(224, 224, 0);
    struct Case {
        int32_t width, height;
        float shield;     // of every sector
        float hull;       // of every sector
        int32_t bars[3];  // outer, middle, inner
        int32_t hullColour;
        int32_t shift;
    };
    const Case cases[] = {
        {640, 480, 100, 200, {green, green, green}, green, 0},
        {640, 480, 50, 100, {black, yellow, green}, green, 0},
        {640, 480, 10, 99, {black, black, red}, yellow, 0},
        {320, 240, 100, 5, {green, green, green}, yellow, -221},
        {320, 240, 0, 4.9f, {black, black, black}, red, -221},
        {800, 600, 75, 150, {red, green, green}, green, 0},
    };
    // The top-left corner of each bar of shield sector 0, outer first.
    const int32_t barX[3] = {444, 440, 436}, barY[3] = {9, 12, 15};
    for (const Case& c : cases) {
        SCOPED_TRACE(std::to_string(c.width) + " shield " + std::to_string(c.shield) + " hull " +
                     std::to_string(c.hull));
        craft_->Shields() = {c.shield, c.shield, c.shield, c.shield};
        craft_->Hull() = {c.hull, c.hull, c.hull, c.hull};
        Frame(c.width, c.height);
        Draw();
        for (int j = 0; j < 3; ++j)
            EXPECT_EQ(At(barX[j] + c.shift, barY[j]), c.bars[j]) << j;
        for (uint8_t sector = 1; sector <= 4; ++sector) {
            const auto [x, y] = IconPixel(sector);
            EXPECT_EQ(At(443 + c.shift + x, 20 + y), c.hullColour) << int(sector);
        }
    }
    // The icon sits at (222, 20) in a frame 320 wide.
    EXPECT_EQ(443 - 221, 222);

    // Primary 1 selected, 2 available, 8 not; the gun selected, secondary 1 not available.
    Frame(640, 480);
    Draw();
    const auto [mx, my] = MaskPixel(0);
    const int32_t top = 480 - 24;
    EXPECT_EQ(At(24 + mx, top + my), MatchColour(32, 255, 32));
    EXPECT_EQ(At(48 + MaskPixel(1).first, top + MaskPixel(1).second), MatchColour(180, 16, 16));
    EXPECT_EQ(At(96 + MaskPixel(3).first, top + MaskPixel(3).second), MatchColour(64, 64, 64));
    EXPECT_EQ(At(124 + MaskPixel(4).first, top + MaskPixel(4).second), MatchColour(64, 64, 64));
    EXPECT_EQ(At(148 + MaskPixel(5).first, top + MaskPixel(5).second), MatchColour(32, 255, 32));
}

TEST_F(HudTest, TheReadyLightShowsTheCoolDownOfTheSelectedWeapons) {
    const auto [rx, ry] = MaskPixel(kReloadingMark);
    const auto [gx, gy] = MaskPixel(kReadyMark);
    Frame(640, 480);
    Draw();
    EXPECT_EQ(At(608 + gx, 16 + gy), MatchColour(32, 255, 32));
    document_->FireWeapons();  // the missile, 400 ms
    clock_.Advance(399);
    Frame(640, 480);
    Draw();
    EXPECT_EQ(At(608 + rx, 16 + ry), MatchColour(255, 32, 32));
    clock_.Advance(1);
    Frame(640, 480);
    Draw();
    EXPECT_EQ(At(608 + gx, 16 + gy), MatchColour(32, 255, 32));
}

TEST_F(HudTest, WithTheRadarOffNothingIsDrawn) {
    document_->ToggleRadar();
    Frame(640, 480);
    Draw();
    EXPECT_TRUE(std::all_of(frame_.begin(), frame_.end(), [](uint8_t b) { return b == 1; }));
}

TEST_F(HudTest, TheRadarRefreshesEvery80MsAndColoursAliensByHeight) {
    FakeAliens aliens;
    // 500 ahead: 15 radar pixels above the centre; 100 above (q = 3), 50 above (q = 1), 100 below.
    aliens.aliens = {{16, {0, -200, 500}}, {32, {300, -150, 0}}, {48, {-300, 0, 0}}};
    TheAlienManager = &aliens;
    Frame(640, 480);
    Draw();
    EXPECT_EQ(Radar(50 - 15, 50), MatchColour(255, 255, 0));
    EXPECT_EQ(Radar(50 - 15, 49), MatchColour(210, 210, 0));
    EXPECT_EQ(Radar(50, 50 + 9), MatchColour(0, 255, 0));
    EXPECT_EQ(Radar(50, 50 - 9), MatchColour(200, 200, 200));
    // Copied with its corner at (640 - 108, 480 - 108).
    EXPECT_EQ(At(532 + 50, 372 + 35), MatchColour(255, 255, 0));

    // Moved, but 50 ms later the picture is kept, though still copied.
    aliens.aliens[0].position = {0, -200, 1000};
    clock_.Advance(50);
    Frame(640, 480);
    Draw();
    EXPECT_EQ(Radar(35, 50), MatchColour(255, 255, 0));
    EXPECT_EQ(At(532 + 50, 372 + 35), MatchColour(255, 255, 0));
    // 31 ms more: the old dot fades one shade, the new one is drawn.
    clock_.Advance(31);
    Draw();
    EXPECT_EQ(Radar(35, 50), MatchColour(210, 210, 0));
    EXPECT_EQ(Radar(20, 50), MatchColour(255, 255, 0));
    // Far outside the radar: no dot, and no overflow on the way.
    aliens.aliens = {{16, {1e30f, -100, 1e30f}}};
    clock_.Advance(81);
    Draw();
}

TEST_F(HudTest, FramesOfEverySizeAreWrittenOnlyInside) {
    FakeAliens aliens;
    aliens.aliens = {{16, {0, -100, 300}}};
    TheAlienManager = &aliens;
    const std::pair<int32_t, int32_t> sizes[] = {{16, 10},   {24, 16},   {56, 40},
                                                 {112, 112}, {320, 240}, {496, 60}};
    for (const auto& [w, h] : sizes) {
        SCOPED_TRACE(std::to_string(w) + " x " + std::to_string(h));
        Frame(w, h);
        clock_.Advance(100);
        Draw();
        EXPECT_TRUE(
            std::all_of(frame_.end() - kGuard, frame_.end(), [](uint8_t b) { return b == 1; }));
    }
}

}  // namespace

namespace {

TEST(RadarRing, GrowsIntoViewAndStartsAgainOnceItHasLeft) {
    struct Case {
        const char* what;
        float tx, ty;
    };
    const Case cases[] = {
        {"at the centre", 0, 0},
        {"inside", 10, -20},
        {"outside, right", 200, 51},
        {"outside, on a diagonal", 57.3f, 57.1f},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        std::vector<uint8_t> radar(100 * 100, 0);
        float radius = 5.0f;
        const bool outside = std::abs(c.tx) >= 50 || std::abs(c.ty) >= 50;
        int32_t first = DrawRadarRing(radar.data(), 100, 100, c.tx, c.ty, radius, 7);
        if (outside) {
            // Too small to reach the radar: the radius jumps to the nearest corner.
            EXPECT_EQ(first, 0);
            const float dx = std::abs(c.tx) - 50, dy = std::abs(c.ty) - 50;
            EXPECT_FLOAT_EQ(radius, std::max(5.0f, std::sqrt(dx * dx + dy * dy)));
        } else {
            EXPECT_GT(first, 0);
            EXPECT_FLOAT_EQ(radius, 7.0f);
        }
        // From then on it shows every refresh until it has left the radar, then starts again.
        int shown = 0;
        bool restarted = false;
        for (int refresh = 0; refresh < 200 && !restarted; ++refresh) {
            const float before = radius;
            if (DrawRadarRing(radar.data(), 100, 100, c.tx, c.ty, radius, 7) > 0) {
                ++shown;
                EXPECT_FLOAT_EQ(radius, before + 2.0f);
            } else {
                restarted = true;
            }
        }
        EXPECT_GT(shown, 10);
        EXPECT_TRUE(restarted);
        EXPECT_GT(std::count(radar.begin(), radar.end(), 7), 0);
    }
}

}  // namespace
