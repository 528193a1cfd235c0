// Golden frames of the game view over the demo world, headless with a clock the test moves: the
// cockpit, the HUD in a few states, a locked marker, the muzzle flashes and the hit flash's red
// palette. They change only when what the view draws is meant to change.
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <memory>
#include <vector>

#include "app/game_view.h"
#include "engine/engine_data.h"
#include "engine/matrix.h"
#include "engine/memory_pool.h"
#include "engine/palette.h"
#include "engine/random.h"
#include "fake_aliens.h"
#include "game/direct_player.h"
#include "game/game_document.h"
#include "game_world_fixture.h"
#include "platform/app.h"
#include "platform/clock.h"

namespace {

const bool headless = setenv("SDL_VIDEODRIVER", "dummy", 1) == 0;

// FNV-1a of the frame and of the palette it is shown with.
uint64_t Hash(const std::vector<uint8_t>& pixels,
              const std::array<platform::Colour, 256>& palette) {
    uint64_t hash = 0xcbf29ce484222325ull;
    const auto add = [&](uint8_t byte) { hash = (hash ^ byte) * 0x100000001b3ull; };
    for (const uint8_t p : pixels)
        add(p);
    for (const platform::Colour& c : palette) {
        add(c.red);
        add(c.green);
        add(c.blue);
    }
    return hash;
}

class CockpitGoldenTest : public ::testing::Test {
  protected:
    void SetUp() override {
        ASSERT_TRUE(headless);
        platform::SetTimeSource(&clock_);
        std::filesystem::copy_file(QUELLMARK_DEMO_WORLD, "WORLD.VLT");
        SeedRandom(1);
        document_ = std::make_unique<CKelDoc>();
        view_ = std::make_unique<CKelView>(*document_, application_);
        ASSERT_TRUE(view_->OnCreate());
        ASSERT_TRUE(document_->OnNewDocument());
        view_->OnActivate(true);
    }
    void TearDown() override {
        TheAlienManager = nullptr;
        view_.reset();
        document_.reset();
        FreeEngineData();
        PoolShutdown();
        platform::SetTimeSource(nullptr);
    }
    uint64_t Frame(uint32_t after) {
        clock_.Advance(after);
        view_->AdvanceFrame();
        return Hash(view_->surface().pixels, application_.presenter().Palette());
    }
    bool Shows(int32_t colour, int32_t top, int32_t bottom) const {
        const auto& s = view_->surface();
        for (size_t i = size_t(top) * size_t(s.width); i < size_t(bottom) * size_t(s.width); ++i) {
            if (s.pixels[i] == colour) return true;
        }
        return false;
    }

    ScratchDirectory directory_;
    platform::ManualClock clock_{1000000};
    platform::Application application_;
    std::unique_ptr<CKelDoc> document_;
    std::unique_ptr<CKelView> view_;
    FakeAliens aliens_;
};

TEST_F(CockpitGoldenTest, TheCockpitAndHudInTheirStates) {
    std::vector<uint64_t> hashes;
    hashes.push_back(Frame(40));  // the cockpit alone
    CDirectPlayer* craft = document_->LocalPlayer();
    ASSERT_NE(craft, nullptr);
    craft->Shields() = {100, 50, 10, 0};
    craft->Hull() = {200, 50, 3, 200};
    view_->OnOptionsRadar();
    hashes.push_back(Frame(40));  // the HUD
    document_->FireWeapons();     // a missile: the radar's dot, the reloading mark
    hashes.push_back(Frame(100));
    // An alien ahead, held as the homing missile's target until it is locked.
    const float* m = craft->State().matrix;
    const LiveAlien alien{0x4D100000, MatrixRow(m, 3) + MatrixRow(m, 2) * 150.0f};
    aliens_.aliens = {alien};
    ASSERT_EQ(document_->IsOnScreen(alien.position.x, alien.position.y, alien.position.z),
              1);
    TheAlienManager = &aliens_;
    document_->SelectedPrimary() = kPrimaryHMissile;
    hashes.push_back(Frame(100));
    hashes.push_back(Frame(301));
    EXPECT_EQ(document_->CurrentTarget(), AlienTargetKey(alien.objectId));
    EXPECT_TRUE(Shows(MatchColour(255, 32, 32), 0, CKelView::kCockpitWorldRows));
    document_->SetKeyboard(&application_.keyboard());
    application_.keyboard().KeyDown(platform::Key::Ctrl, false);
    hashes.push_back(Frame(40));  // the muzzle flashes
    EXPECT_TRUE(view_->GunFired());
    application_.keyboard().KeyUp(platform::Key::Ctrl);
    document_->StartHitFlash(platform::SystemTime());
    hashes.push_back(Frame(40));  // the red palette
    EXPECT_TRUE(document_->HitFlash());

    const uint64_t golden[] = {
        0x5ec5b5e545999314ull, 0x70c7875042075773ull, 0xd8743a70db59f8bdull, 0x5b5263a2e5cd24cfull,
        0x22e91a314441e5dcull, 0xe4a6fc3e0603e216ull, 0x1e0f0bee429d7f1eull,
    };
    ASSERT_EQ(hashes.size(), std::size(golden));
    for (size_t i = 0; i < hashes.size(); ++i) {
        EXPECT_EQ(hashes[i], golden[i]) << i << ": 0x" << std::hex << hashes[i];
    }
}

}  // namespace
