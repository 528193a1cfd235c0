// A single-player game on the demo world, headless, with a clock the test advances and a render
// view that has not moved; the craft at the start.
#pragma once

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <memory>

#include "engine/engine_data.h"
#include "engine/matrix.h"
#include "engine/memory_pool.h"
#include "engine/random.h"
#include "game/direct_player.h"
#include "game/game_document.h"
#include "game/object_manager.h"
#include "game_world_fixture.h"
#include "platform/clock.h"
#include "render/render_view.h"

// Starts a fresh demo game for each test and measures distances in it. SetUp installs the manual
// clock and the random seed before it creates the document, then takes the local player's craft,
// attaches the fixed view and places the craft. Tests move time by advancing clock_ together with
// object passes.
inline float Distance(Vec3 a, Vec3 b) {
    const Vec3 d = a - b;
    return std::sqrt(Dot(d, d));
}

class DemoGameTest : public ::testing::Test {
  protected:
    void SetUp() override {
        ASSERT_EQ(setenv("SDL_VIDEODRIVER", "dummy", 1), 0);
        platform::SetTimeSource(&clock_);
        SeedRandom(7);
        std::filesystem::copy_file(QUELLMARK_DEMO_WORLD, "WORLD.VLT");
        document_ = std::make_unique<CKelDoc>();
        ASSERT_TRUE(document_->OnNewDocument());
        craft_ = document_->LocalPlayer();
        ASSERT_NE(craft_, nullptr);
        document_->SetActiveView(nullptr, &view_);
        SetIdentity(view_.CameraMatrix);
        PlaceCraft(start_);
    }
    void TearDown() override {
        // The document goes first, while the clock and engine data are still in place; the clock
        // pointer is dropped before clock_ itself is destroyed.
        document_.reset();
        platform::SetTimeSource(nullptr);
        FreeEngineData();
        PoolShutdown();
    }
    void PlaceCraft(Vec3 at) { SetMatrixRow(craft_->State().matrix, 3, at); }
    float Shields() const {
        float sum = 0;
        for (const float s : craft_->Shields())
            sum += s;
        return sum;
    }
    // Object passes of 20 ms until the object is gone.
    void RunUntilGone(const CGameObject* object) {
        const auto& objects = TheObjectManager->Objects();
        for (int pass = 0; pass < 500; ++pass) {
            if (std::find(objects.begin(), objects.end(), object) == objects.end()) return;
            clock_.Advance(20);
            TheObjectManager->UpdateAll(20);
        }
        FAIL() << "the object lives on";
    }

    ScratchDirectory directory_;
    platform::ManualClock clock_{100000};
    std::unique_ptr<CKelDoc> document_;
    RenderView view_{};
    CDirectPlayer* craft_ = nullptr;
    const Vec3 start_{0, -100, 0};
};
