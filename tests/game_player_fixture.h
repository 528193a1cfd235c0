// A game document over a writer-made world of one large closed room, with an active view, a
// keyboard the test presses and a clock the test moves.
#pragma once

#include <gtest/gtest.h>

#include "game/document_view.h"
#include "game/game_document.h"
#include "game_world_fixture.h"
#include "platform/clock.h"
#include "platform/keyboard.h"
#include "render/render_view.h"

class ActiveView : public DocumentView {
  public:
    void AdvanceFrame() override {}
    bool EnemiesActive() const override { return true; }
    bool IsViewActive() const override { return active; }
    void ForceFullRepaint() override { ++repaints; }
    bool active = true;
    int repaints = 0;
};

// The room's inside spans -kRoomHalf..kRoomHalf on every axis.
inline constexpr float kRoomHalf = 400.0f;

WorldSpec ClosedRoom(float half);

class GamePlayerTest : public ::testing::Test {
  protected:
    void SetUp() override;
    void TearDown() override;
    // Writes WORLD.VLT: the world of MakeWorld, by default the closed room.
    virtual void WriteWorld();
    virtual GameWorld MakeWorld() const;

    // A fresh keyboard with the keys held down.
    void Hold(std::initializer_list<platform::Key> keys);
    void Release(platform::Key key) { keyboard_.KeyUp(key); }
    // The local player's update after the clock moved on.
    void UpdateAfter(uint32_t ms);

    ScratchDirectory directory_;
    platform::ManualClock clock_{100000};
    platform::Keyboard keyboard_;
    ActiveView view_;
    RenderView renderView_{};
    std::unique_ptr<CKelDoc> document_;
};
